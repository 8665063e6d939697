// SPDX-License-Identifier: MIT
#include "timing/realtime.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::optional<std::uint64_t> SoftLimit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// A field of /proc/self/status, after its name; empty when it is missing.
std::string StatusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(name.size() + 1);
  return {};
}

// The process's mapped size, as the kernel weighs it against RLIMIT_MEMLOCK.
std::uint64_t MappedBytes() {
  const std::string kilobytes = StatusField("VmSize");
  return kilobytes.empty() ? 0 : std::stoull(kilobytes) * 1024;
}

bool HasLockCapability() {
  constexpr unsigned CAP_IPC_LOCK_BIT = 14;
  const std::string effective = StatusField("CapEff");
  return !effective.empty() && ((std::stoull(effective, nullptr, 16) >> CAP_IPC_LOCK_BIT) & 1) != 0;
}

} // namespace

RealtimeFacts PrepareRealtime() {
  RealtimeFacts facts;
  facts.priorityLimit = SoftLimit(RLIMIT_RTPRIO);
  int priority = RUN_THREAD_PRIORITY;
  // Without CAP_SYS_NICE the limit is the most a thread may ask for.
  if (facts.priorityLimit && *facts.priorityLimit > 0)
    priority = static_cast<int>(std::min<std::uint64_t>(*facts.priorityLimit, RUN_THREAD_PRIORITY));
  int policy = 0;
  sched_param saved{};
  ::pthread_getschedparam(::pthread_self(), &policy, &saved);
  sched_param wanted{};
  wanted.sched_priority = priority;
  facts.refusal = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &wanted);
  if (facts.refusal == 0) {
    facts.priority = priority;
    ::pthread_setschedparam(::pthread_self(), policy, &saved);
  }

  facts.lockLimit = SoftLimit(RLIMIT_MEMLOCK);
  facts.mappedBytes = MappedBytes();
  if (!facts.lockLimit || HasLockCapability()) {
    if (::mlockall(MCL_CURRENT | MCL_FUTURE) == 0)
      facts.locked = RealtimeFacts::Locked::All;
  } else if (facts.mappedBytes <= *facts.lockLimit) {
    if (::mlockall(MCL_CURRENT) == 0)
      facts.locked = RealtimeFacts::Locked::WhatIsMapped;
  } else {
    errno = ENOMEM;
  }
  if (facts.locked == RealtimeFacts::Locked::Nothing)
    facts.lockRefusal = errno;
  return facts;
}
