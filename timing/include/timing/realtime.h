// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

// Real-time scheduling for a run thread, and the process's memory locked so that a run
// never waits for a page to be read back in: what the process may have, as facts.

// The SCHED_FIFO priority a run thread asks for: above every normally scheduled task,
// below the kernel's interrupt threads (50) on a real-time kernel.
inline constexpr int RUN_THREAD_PRIORITY = 20;

struct RealtimeFacts {
  // The priority a run thread gets; none when it is refused.
  std::optional<int> priority;
  // errno of the refusal (EPERM: neither RLIMIT_RTPRIO nor CAP_SYS_NICE allows it).
  int refusal = 0;
  // RLIMIT_RTPRIO's soft limit; none for unlimited.
  std::optional<std::uint64_t> priorityLimit;

  enum class Locked {
    All,          // what is mapped now and what will be
    WhatIsMapped, // now; later mappings could fail at the limit if they were locked too
    Nothing,
  };
  Locked locked = Locked::Nothing;
  // errno of mlockall, or ENOMEM when the process maps more than the limit allows.
  int lockRefusal = 0;
  // RLIMIT_MEMLOCK's soft limit in bytes; none for unlimited.
  std::optional<std::uint64_t> lockLimit;
  // What the process maps, in bytes, when it was too much to lock.
  std::uint64_t mappedBytes = 0;
};

// Finds the priority a run thread will get (asks for it on the calling thread and goes
// back to what it had) and locks the process's memory within RLIMIT_MEMLOCK: all of it,
// now and to come, where the limit does not bind (unlimited, or CAP_IPC_LOCK); else what
// is mapped now, when that fits under the limit; else nothing.
RealtimeFacts PrepareRealtime();
