// SPDX-License-Identifier: MIT
#pragma once

// For the plain measuring programs, which take rounds by turns so that a busy spell of
// the machine falls on each side alike, and compare the rounds' medians.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The time of one write, from a round of `writes` of them: write is given the low byte
// of each write's number, so that every write differs from the one before.
inline double NanosecondsPerWrite(long writes, const std::function<void(std::uint8_t)>& write) {
  const auto start = std::chrono::steady_clock::now();
  for (long at = 0; at < writes; ++at)
    write(static_cast<std::uint8_t>(at));
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(writes);
}
