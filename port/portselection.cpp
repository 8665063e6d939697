// SPDX-License-Identifier: MIT
#include "port/portselection.h"

#include "backends.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// parport2 before parport10.
unsigned long PortNumber(const std::string& name) {
  unsigned long number = 0;
  std::from_chars(name.data() + std::strlen("parport"), name.data() + name.size(), number);
  return number;
}

std::string ReadLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Two names of one device node, such as a udev link and /dev/parportN.
bool SameCharacterDevice(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

} // namespace

std::vector<KernelPort> ListKernelPorts(const PortEnvironment& environment) {
  std::vector<KernelPort> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(environment.parportSysDir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("parport", 0) != 0 || name.size() == std::strlen("parport"))
      continue;
    KernelPort port;
    port.name = name;
    port.device = (fs::path(environment.deviceDir) / name).string();
    // base-addr holds "base<TAB>base_hi"; base_hi is 0 where the port has no ECP range.
    std::ifstream baseAddress(entry.path() / "base-addr");
    for (unsigned long address = 0; baseAddress >> address;)
      if (address != 0 || port.baseAddresses.empty())
        port.baseAddresses.push_back(address);
    if (port.baseAddresses.empty())
      continue;
    port.modes = ReadLine(entry.path() / "modes");
    // Each driver registered on the port has a folder under devices/; "active" is a file
    // naming the one that holds it this moment.
    for (const auto& device : fs::directory_iterator(entry.path() / "devices", error))
      if (device.is_directory(error))
        port.holders.push_back(device.path().filename().string());
    std::sort(port.holders.begin(), port.holders.end());
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const KernelPort& a, const KernelPort& b) {
    return PortNumber(a.name) != PortNumber(b.name) ? PortNumber(a.name) < PortNumber(b.name)
                                                    : a.name < b.name;
  });
  return ports;
}

std::optional<PortChoice> ParsePortChoice(std::string_view text) {
  PortChoice choice;
  if (text == "auto")
    return choice;
  if (text == "simulated") {
    choice.kind = PortChoice::Kind::Simulated;
    return choice;
  }
  if (text.size() > 1 && text[0] == '/') {
    choice.kind = PortChoice::Kind::Device;
    choice.device = std::string(text);
    return choice;
  }
  if (text.size() > 2 && text.size() <= 6 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
    unsigned address = 0;
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), address, 16);
    if (error == std::errc() && end == text.data() + text.size() && address > 0 && address <= 0xFFFF) {
      choice.kind = PortChoice::Kind::Address;
      choice.address = static_cast<std::uint16_t>(address);
      return choice;
    }
  }
  return std::nullopt;
}

std::optional<KernelPort> ChosenKernelPort(const std::vector<KernelPort>& ports, const PortChoice& choice) {
  if (choice.kind == PortChoice::Kind::Simulated)
    return std::nullopt;
  for (const KernelPort& port : ports) {
    if (choice.kind == PortChoice::Kind::Device) {
      if (port.device == choice.device || SameCharacterDevice(port.device, choice.device))
        return port;
    } else if (port.Base() == choice.address) {
      return port;
    }
  }
  return std::nullopt;
}

DeviceAccess AccessOfDevice(const std::string& device) {
  DeviceAccess access;
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0)
    return access;
  access.exists = true;
  access.permitted = ::access(device.c_str(), R_OK | W_OK) == 0;
  const group* owner = ::getgrgid(status.st_gid);
  access.group = owner ? owner->gr_name : std::to_string(status.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  access.mode = mode;
  // Group root is no group to join.
  access.groupMayReadWrite = (status.st_mode & 060) == 060 && status.st_gid != 0;
  return access;
}

std::string HexAddress(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

namespace {

// Joining the device's group helps only where the group may read and write it.
std::string HowToGetAccess(const std::string& device) {
  const DeviceAccess access = AccessOfDevice(device);
  if (!access.exists)
    return "join the group that owns it (lp)";
  if (access.groupMayReadWrite)
    return "join the group that owns it (" + access.group + ")";
  return "its group " + access.group + " may not read and write it (mode " + access.mode +
         "); have it given to group lp with mode 0660 (as Debian's udev rules do), then join group lp";
}

std::string PpdevFailure(const PpdevBackend::Error& error, const std::string& device) {
  const int code = error.code().value();
  if (error.stage == PpdevBackend::Stage::Claim && (code == ENXIO || code == EBUSY))
    return device + " is held by another driver; unload it (rmmod lp)";
  if (code == ENOENT || code == ENODEV || code == ENXIO)
    return device + " is missing; load the ppdev module (modprobe ppdev)";
  if (code == EACCES || code == EPERM)
    return "no permission on " + device + "; " + HowToGetAccess(device);
  return error.what(); // names the device and the system's reason
}

std::string Describe(const KernelPort& port) {
  return port.Base() ? port.device + " at " + HexAddress(port.Base()) : port.device;
}

// The ports the kernel knows, and how to choose one, for a user whose port is not where
// it was looked for (a PCIe card, say).
std::string OtherPortsHint(const std::vector<KernelPort>& ports) {
  if (ports.empty())
    return "; load the parport_pc module, and ppdev for access without root";
  std::string hint = "; the kernel knows ";
  for (std::size_t at = 0; at < ports.size(); ++at)
    hint += (at ? ", " : "") + Describe(ports[at]);
  const std::string example = HexAddress(ports.front().Base());
  return hint + "; choose one with --port " + example + " (or its device), BAIRO_PORT=" + example +
         ", or port=" + example + " in ~/.config/bairo/bairo.conf";
}

// ppdev on the port's device, else direct I/O at its address where the process already
// holds the right. The backend, or null with the reasons in reason.
std::unique_ptr<IPortBackend> OpenKernelPort(const PortEnvironment& environment, const KernelPort& port,
                                             std::string& report, std::string& reason) {
  try {
    auto backend = std::make_unique<PpdevBackend>(port.device);
    report = "port: ppdev " + Describe(port);
    return backend;
  } catch (const PpdevBackend::Error& error) {
    reason = PpdevFailure(error, port.device);
  }
  // Direct I/O only where the kernel says a port is there, and never by asking for
  // a privilege the process does not already hold.
  if (!environment.directIoPermitted) {
    reason += "; direct I/O not permitted here";
  } else if (!DirectIoBackend::ProcessHoldsIoRight()) {
    reason += "; direct I/O needs CAP_SYS_RAWIO, which this process lacks";
  } else if (port.Base() == 0 || port.Base() > 0xFFFF) {
    reason += "; direct I/O needs a port the kernel lists at an I/O address";
  } else {
    try {
      auto backend = std::make_unique<DirectIoBackend>(static_cast<std::uint16_t>(port.Base()));
      report = "port: direct I/O at " + HexAddress(port.Base()) + " (" + port.name + "; " + reason + ")";
      return backend;
    } catch (const std::system_error& error) {
      reason +=
          "; direct I/O refused (" + std::string(std::strerror(error.code().value())) + ", kernel lockdown?)";
    }
  }
  return nullptr;
}

} // namespace

PortSelection SelectPortBackend(const PortEnvironment& environment, const PortChoice& choice,
                                std::FILE* simulatedLog) {
  const std::vector<KernelPort> ports = ListKernelPorts(environment);
  const std::optional<KernelPort> chosen = ChosenKernelPort(ports, choice);
  std::string report;
  std::string reason;
  switch (choice.kind) {
  case PortChoice::Kind::Simulated:
    return {std::make_unique<SimulatedBackend>(simulatedLog),
            "port: simulated, writes logged on standard output (chosen by the port setting)"};
  case PortChoice::Kind::Device: {
    // The device named is the one opened, even where a udev rule named it otherwise than
    // the kernel's port; the kernel's entry, where it matches, gives the address.
    KernelPort port =
        chosen.value_or(KernelPort{fs::path(choice.device).filename().string(), {}, {}, {}, {}});
    port.device = choice.device;
    if (auto backend = OpenKernelPort(environment, port, report, reason))
      return {std::move(backend), report};
    throw PortChoiceError(reason + (chosen ? "" : OtherPortsHint(ports)));
  }
  case PortChoice::Kind::Address:
    if (!chosen)
      throw PortChoiceError("no parallel port at " + HexAddress(choice.address) + " known to the kernel" +
                            OtherPortsHint(ports) +
                            " (for a card the driver does not find, load parport_pc " +
                            "with io=" + HexAddress(choice.address) + " irq=none)");
    if (auto backend = OpenKernelPort(environment, *chosen, report, reason))
      return {std::move(backend), report};
    throw PortChoiceError(reason);
  case PortChoice::Kind::Automatic:
    break;
  }
  if (chosen) {
    if (auto backend = OpenKernelPort(environment, *chosen, report, reason))
      return {std::move(backend), report};
  } else {
    reason = "no parallel port at 0x378 known to the kernel" + OtherPortsHint(ports);
  }
  return {std::make_unique<SimulatedBackend>(simulatedLog),
          "port: simulated, writes logged on standard output (" + reason + ")"};
}
