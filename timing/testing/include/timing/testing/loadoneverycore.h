// SPDX-License-Identifier: MIT
#pragma once

// Test and benchmark support: a busy thread on every core while it lives, for waits
// measured on a machine that has no processor to spare.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class LoadOnEveryCore {
public:
  // wanted: false for none, so that a table of cases can have it both ways.
  explicit LoadOnEveryCore(bool wanted = true) {
    if (!wanted)
      return;
    for (unsigned core = 0; core < Cores(); ++core)
      m_threads.emplace_back([this] {
        std::atomic<std::uint64_t> turns{0};
        while (!m_stop.load(std::memory_order_relaxed))
          turns.fetch_add(1, std::memory_order_relaxed);
      });
  }
  ~LoadOnEveryCore() {
    m_stop = true;
    for (std::thread& thread : m_threads)
      thread.join();
  }
  LoadOnEveryCore(const LoadOnEveryCore&) = delete;
  LoadOnEveryCore& operator=(const LoadOnEveryCore&) = delete;

  static unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};
