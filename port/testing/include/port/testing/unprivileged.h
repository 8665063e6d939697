// SPDX-License-Identifier: MIT
#pragma once

// Test support for checks of permissions, which a test run as root cannot see: runs work
// in a child process as the unprivileged user nobody (65534), and gives back the child's
// exit status (100 when the privileges could not be dropped) and the text work put in
// output.

#include "files/filedescriptor.h"

#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct UnprivilegedRun {
  int status = -1;
  std::string output;
};

inline UnprivilegedRun RunAsUnprivilegedUser(const std::function<int(std::string& output)>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    return {};
  FileDescriptor readEnd(pipeEnds[0]);
  FileDescriptor writeEnd(pipeEnds[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    (void)readEnd.Close();
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(100);
    std::string output;
    const int status = work(output);
    (void)!::write(writeEnd.Get(), output.data(), output.size());
    ::_exit(status);
  }
  (void)writeEnd.Close();
  UnprivilegedRun run;
  char buffer[512];
  for (ssize_t got; (got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 101;
  return run;
}
