// SPDX-License-Identifier: MIT
#include "settings/realtimereport.h"

#include <cerrno>
#include <cstring>

namespace {

std::string Mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

std::string Scheduling(const RealtimeFacts& facts) {
  if (facts.priority)
    return "the run thread gets SCHED_FIFO priority " + std::to_string(*facts.priority);
  if (facts.refusal == EPERM && facts.priorityLimit && *facts.priorityLimit == 0)
    return "SCHED_FIFO refused (RLIMIT_RTPRIO is 0 and the process lacks CAP_SYS_NICE: raise rtprio for "
           "the user in /etc/security/limits.d/, or give the program CAP_SYS_NICE), normal scheduling";
  return std::string("SCHED_FIFO refused (") + std::strerror(facts.refusal) + "), normal scheduling";
}

std::string Memory(const RealtimeFacts& facts) {
  switch (facts.locked) {
  case RealtimeFacts::Locked::All:
    return "memory locked";
  case RealtimeFacts::Locked::WhatIsMapped:
    return "the memory mapped now locked (RLIMIT_MEMLOCK " + Mebibytes(facts.lockLimit.value_or(0)) +
           "; what is allocated later is not)";
  case RealtimeFacts::Locked::Nothing:
    break;
  }
  if (facts.lockRefusal == ENOMEM && facts.lockLimit)
    return "memory not locked: the process maps " + Mebibytes(facts.mappedBytes) +
           ", over RLIMIT_MEMLOCK's " + Mebibytes(*facts.lockLimit);
  return std::string("memory not locked (") + std::strerror(facts.lockRefusal) + ")";
}

} // namespace

std::string RealtimeReport(const std::optional<RealtimeFacts>& facts) {
  if (!facts)
    return "realtime: not used with the busy spin, which spins through every wait and would be stopped by "
           "the kernel's real-time throttling; give the delay unit a length (--delay-unit 1ms)";
  return "realtime: " + Scheduling(*facts) + "; " + Memory(*facts);
}
