// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <functional>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// The system calls the kernel sees while work runs: counted by tracing a child process
// that does it, whatever the libraries in between do. The child inherits the caller's
// open devices. -1 where the process may not be traced.
inline long SystemCallsOf(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      ::_exit(1);
    ::raise(SIGSTOP);
    work();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long calls = 0;
  bool entering = true;
  while (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 && ::waitpid(child, &status, 0) == child &&
         WIFSTOPPED(status)) {
    if (WSTOPSIG(status) != (SIGTRAP | 0x80))
      continue;
    calls += entering ? 1 : 0;
    entering = !entering;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? calls : -1;
}

// The system calls of one call of work, from count calls of it beside none: what the
// child's start and end cost on their own drops out.
inline double SystemCallsPerCall(const std::function<void()>& work, long count) {
  const long none = SystemCallsOf([] {});
  const long some = SystemCallsOf([&] {
    for (long call = 0; call < count; ++call)
      work();
  });
  return none < 0 || some < 0 ? -1.0 : static_cast<double>(some - none) / static_cast<double>(count);
}
