// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// Where start-up looks for the kernel's parallel ports. Tests point it at a tree of
// their own and turn direct I/O off.
struct PortEnvironment {
  std::string parportSysDir = "/proc/sys/dev/parport";
  std::string deviceDir = "/dev";
  bool directIoPermitted = true;
};

struct PortSelection {
  std::unique_ptr<IPortBackend> backend;
  // One line for standard error: the way in use and, where a real port could not be
  // used, why, in words a user can act on.
  std::string report;
};

// The kernel's name ("parport0") of the port whose base address is DATA_PORT, if any.
std::optional<std::string> FindPortAtDataAddress(const std::string& parportSysDir);

// ppdev, else direct I/O where the kernel knows a port at 0x378 and the process already
// holds the I/O right, else the simulated port logging to simulatedLog.
PortSelection SelectPortBackend(const PortEnvironment& environment, std::FILE* simulatedLog);

// The programs' start-up: selects the backend and prints its report on standard error.
CParallelPort OpenParallelPort();
