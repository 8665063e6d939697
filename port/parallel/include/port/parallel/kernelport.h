// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The data register of the first parallel port (LPT1), the one the programs were made for.
inline constexpr std::uint16_t FIRST_PORT_ADDRESS = 0x378;

// A parallel port the kernel knows (an entry of /proc/sys/dev/parport).
struct KernelPort {
  std::string name;   // parport1
  std::string device; // /dev/parport1
  // The base address, then the second (ECP) range where the port has one.
  std::vector<unsigned long> baseAddresses;
  std::string modes;                // as the kernel lists them: PCSPP,TRISTATE,EPP
  std::vector<std::string> holders; // devices registered on it: lp, or ppdev0 for a ppdev user

  unsigned long Base() const { return baseAddresses.empty() ? 0 : baseAddresses.front(); }
};
