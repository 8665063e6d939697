// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Where start-up looks for the kernel's parallel ports. Tests point it at a tree of
// their own and turn direct I/O off.
struct PortEnvironment {
  std::string parportSysDir = "/proc/sys/dev/parport";
  std::string deviceDir = "/dev";
  bool directIoPermitted = true;
};

// A parallel port the kernel knows (an entry of /proc/sys/dev/parport).
struct KernelPort {
  std::string name;   // parport1
  std::string device; // /dev/parport1
  // The base address, then the second (ECP) range where the port has one.
  std::vector<unsigned long> baseAddresses;
  std::string modes;                // as the kernel lists them: PCSPP,TRISTATE,EPP
  std::vector<std::string> holders; // drivers registered on it, such as lp

  unsigned long Base() const { return baseAddresses.empty() ? 0 : baseAddresses.front(); }
};

// Who may use a device node, as start-up's report and bairo-script ports tell it.
struct DeviceAccess {
  bool exists = false;
  bool permitted = false;         // this process may read and write it
  std::string group;              // its group's name, or number
  std::string mode;               // "0660"
  bool groupMayReadWrite = false; // joining the group would help
};
DeviceAccess AccessOfDevice(const std::string& device);

// Every port the kernel knows, in the kernel's order (parport0, parport1, ..., parport10).
std::vector<KernelPort> ListKernelPorts(const PortEnvironment& environment);

// Which port the programs use: the user's port setting.
struct PortChoice {
  enum class Kind {
    Automatic, // the port at DATA_PORT, else the simulated port
    Device,    // a ppdev device named by its path
    Address,   // the port the kernel lists at a base address
    Simulated,
  };
  Kind kind = Kind::Automatic;
  std::string device;
  std::uint16_t address = CParallelPort::DATA_PORT;
};

// What a port setting may say, in words.
inline constexpr std::string_view PORT_CHOICES =
    "a device (/dev/parport1), a base address in hex (0x278, 0xd010), simulated, or auto";

// "auto", "simulated", an absolute device path, or a base address "0x1" to "0xffff".
std::optional<PortChoice> ParsePortChoice(std::string_view text);

// The port a choice names, when the kernel knows it; nothing is opened.
std::optional<KernelPort> ChosenKernelPort(const std::vector<KernelPort>& ports, const PortChoice& choice);

// "0x378".
std::string HexAddress(unsigned long address);

struct PortSelection {
  std::unique_ptr<IPortBackend> backend;
  // One line for standard error: the way in use with its device and address and, where a
  // real port could not be used, why, in words a user can act on.
  std::string report;
};

// A port the user chose that cannot be used; the message says why.
class PortChoiceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// With the automatic choice: ppdev, else direct I/O where the kernel knows a port at
// DATA_PORT and the process already holds the I/O right, else the simulated port logging
// to simulatedLog. A port chosen by device or address is used the same way, but never
// replaced by another: when it cannot be used, PortChoiceError is thrown.
PortSelection SelectPortBackend(const PortEnvironment& environment, const PortChoice& choice,
                                std::FILE* simulatedLog);
