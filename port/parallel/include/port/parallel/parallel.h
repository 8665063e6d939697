// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"
#include "port/parallel/kernelport.h"
#include "port/parallelport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the parallel ports are looked for. Tests point it at a tree of their own and turn
// direct I/O off.
struct PortEnvironment {
  std::string parportSysDir = "/proc/sys/dev/parport";
  std::string deviceDir = "/dev";
  bool directIoPermitted = true;
  std::string procDir = "/proc"; // where the processes holding a device are found
};

// Every port the kernel knows, in the kernel's order (parport0, parport1, ..., parport10).
std::vector<KernelPort> ListKernelPorts(const PortEnvironment& environment);

// A parallel port setting: an absolute device path, or a base address "0x1" to "0xffff".
struct ParallelSetting {
  std::string device;        // empty when chosen by address
  std::uint16_t address = 0; // 0 when chosen by device
};
std::optional<ParallelSetting> ParseParallelSetting(std::string_view setting);

// The port a setting names, when the kernel knows it; nothing is opened.
std::optional<KernelPort> ChosenKernelPort(const std::vector<KernelPort>& ports,
                                           const ParallelSetting& setting);

// "0x378".
std::string HexAddress(unsigned long address);

// Opens the port a setting names: ppdev on its device, else direct I/O at its address
// where ppdev is missing or refused and the process already holds the I/O right. A port
// that exists but is held (by lp, or by another program through ppdev) is never written
// another way. Throws OutputError: Absent (no such port or device), Busy (with the holder),
// Refused, Failed.
std::unique_ptr<IPortBackend> OpenParallelOutput(const PortEnvironment& environment,
                                                 std::string_view setting);

// The ports the kernel knows, each with the setting that chooses it.
std::vector<FoundOutput> ListParallelOutputs(const PortEnvironment& environment);

// The ports the kernel knows as `bairo-script ports` shows them, and what the programs do
// with the setting (auto or a parallel port's; another kind's has no outcome here).
KindListing ListParallelPorts(const PortEnvironment& environment, std::string_view setting);

// The parallel ports in the table of kinds, on the machine's own kernel.
const OutputKind& ParallelOutputKind();
