// SPDX-License-Identifier: MIT
#pragma once

// Test support: how many file descriptors the process has open, to show that an error
// path closes what it opened.

#include <filesystem>
#include <iterator>

inline long OpenDescriptorCount() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  // The listing's own descriptor is counted every time alike.
  return static_cast<long>(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
}
