// SPDX-License-Identifier: MIT
#include "port/parallel/parallel.h"

#include "backends.h"
#include "port/deviceaccess.h"
#include "port/deviceholder.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    // Each device registered on the port has a folder under devices/ (lp, or ppdevN for
    // a program that claimed it through ppdev); "active" is a file naming the one that
    // holds it this moment.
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

std::optional<ParallelSetting> ParseParallelSetting(std::string_view text) {
  ParallelSetting setting;
  if (text.size() > 1 && text[0] == '/') {
    setting.device = std::string(text);
    return setting;
  }
  if (text.size() > 2 && text.size() <= 6 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
    unsigned address = 0;
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), address, 16);
    if (error == std::errc() && end == text.data() + text.size() && address > 0 && address <= 0xFFFF) {
      setting.address = static_cast<std::uint16_t>(address);
      return setting;
    }
  }
  return std::nullopt;
}

std::optional<KernelPort> ChosenKernelPort(const std::vector<KernelPort>& ports,
                                           const ParallelSetting& setting) {
  for (const KernelPort& port : ports) {
    if (!setting.device.empty()) {
      if (port.device == setting.device || SameCharacterDevice(port.device, setting.device))
        return port;
    } else if (port.Base() == setting.address) {
      return port;
    }
  }
  return std::nullopt;
}

std::string HexAddress(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

namespace {

// Who holds a port whose exclusive claim was refused: the printer driver, or a program
// through ppdev (named where this process may see it), as the kernel lists them.
std::string HolderOf(const PortEnvironment& environment, const KernelPort& port) {
  std::string holder;
  for (const std::string& device : port.holders) {
    std::string name = device;
    struct stat node {};
    if (device.rfind("ppdev", 0) == 0) {
      name = ::stat(port.device.c_str(), &node) == 0 ? HolderOfDevice(node.st_rdev, environment.procDir) : "";
      if (name.empty())
        name = "another program through ppdev";
    }
    holder += (holder.empty() ? "" : ", ") + name;
  }
  return holder;
}

OutputError PpdevFailure(const PortEnvironment& environment, const PpdevBackend::Error& error,
                         const KernelPort& port) {
  const int code = error.code().value();
  using Reason = OutputError::Reason;
  if (error.stage == PpdevBackend::Stage::Claim && (code == ENXIO || code == EBUSY)) {
    // The kernel's list is read again now: it names who registered since start-up began.
    KernelPort now = port;
    for (const KernelPort& listed : ListKernelPorts(environment))
      if (listed.name == port.name)
        now.holders = listed.holders;
    return OutputError(Reason::Busy, code, port.device, HolderOf(environment, now));
  }
  if (code == ENOENT || code == ENODEV || code == ENXIO)
    return OutputError(Reason::Absent, code, port.device);
  if (code == EACCES || code == EPERM)
    return OutputError(Reason::Refused, code, port.device);
  return OutputError(Reason::Failed, code, port.device);
}

} // namespace

std::unique_ptr<IPortBackend> OpenParallelOutput(const PortEnvironment& environment, std::string_view text) {
  const std::optional<ParallelSetting> setting = ParseParallelSetting(text);
  if (!setting)
    throw OutputError(OutputError::Reason::Absent, EINVAL, std::string(text));
  const std::optional<KernelPort> chosen = ChosenKernelPort(ListKernelPorts(environment), *setting);
  if (!chosen && setting->device.empty())
    throw OutputError(OutputError::Reason::Absent, ENODEV, HexAddress(setting->address));
  // The device named is the one opened, even where a udev rule named it otherwise than
  // the kernel's port; the kernel's entry, where it matches, gives the address.
  KernelPort port =
      chosen.value_or(KernelPort{fs::path(setting->device).filename().string(), {}, {}, {}, {}});
  if (!setting->device.empty())
    port.device = setting->device;
  try {
    return std::make_unique<PpdevBackend>(port.device, port);
  } catch (const PpdevBackend::Error& error) {
    const OutputError failure = PpdevFailure(environment, error, port);
    // Direct I/O only where ppdev is missing or refused, never on a port someone holds;
    // only where the kernel says a port is there; and never by asking for a privilege
    // the process does not already hold.
    const bool directIo = failure.reason() != OutputError::Reason::Busy && environment.directIoPermitted &&
                          port.Base() != 0 && port.Base() <= 0xFFFF && DirectIoBackend::ProcessHoldsIoRight();
    if (!directIo)
      throw failure;
    try {
      return std::make_unique<DirectIoBackend>(static_cast<std::uint16_t>(port.Base()), port);
    } catch (const std::system_error&) {
      throw failure;
    }
  }
}

std::vector<FoundOutput> ListParallelOutputs(const PortEnvironment& environment) {
  std::vector<FoundOutput> found;
  for (const KernelPort& port : ListKernelPorts(environment)) {
    FoundOutput output;
    output.setting = HexAddress(port.Base());
    output.facts.kind = &ParallelOutputKind();
    output.facts.through = "ppdev";
    output.facts.device = port.device;
    output.facts.identity = port.name;
    output.facts.address = port.Base();
    const DeviceAccess access = AccessOfDevice(port.device);
    output.mayOpen = access.permitted;
    output.refusal = access.exists ? (access.permitted ? 0 : EACCES) : ENOENT;
    found.push_back(std::move(output));
  }
  return found;
}

const OutputKind& ParallelOutputKind() {
  static const OutputKind kind{
      .scheme = "parallel",
      .syntax = "a device (/dev/parport1), a base address in hex (0x278, 0xd010)",
      .Parses = [](std::string_view setting) { return ParseParallelSetting(setting).has_value(); },
      .Open = [](std::string_view setting) { return OpenParallelOutput(PortEnvironment{}, setting); },
      .List = [] { return ListParallelOutputs(PortEnvironment{}); },
      .advice = {.name = "parallel port",
                 .japaneseName = "ﾊﾟﾗﾚﾙﾎﾟｰﾄ",
                 .modules = "parport_pc ppdev",
                 .group = "lp",
                 .nodeModule = "ppdev",
                 .addressModule = "parport_pc",
                 .rival = "lp",
                 .rivalRole = "printer driver",
                 .japaneseRivalRole = "ﾌﾟﾘﾝﾀｰﾄﾞﾗｲﾊﾞｰ"},
      .help = "  A PCIe or other parallel card at another address is chosen by its base address\n"
              "  (bairo-script ports lists them) or its device.\n",
      .japaneseSyntax = "ﾃﾞﾊﾞｲｽ (/dev/parport1) または 16進のﾍﾞｰｽｱﾄﾞﾚｽ (0x278、0xd010)",
      .listingHelp =
          "  Every parallel port the kernel knows: its device, base address(es), the modes the\n"
          "  kernel reports and the drivers registered on it, such as lp. A card the kernel\n"
          "  does not list: 'lspci -v' gives its I/O ranges (I/O ports at d010 is base address\n"
          "  0xd010), /proc/ioports the ranges a driver holds (d010-d017 : parport1). Load the\n"
          "  driver for it with\n"
          "    sudo modprobe parport_pc io=0xd010 irq=none\n"
          "  and make that last across restarts with the line\n"
          "    options parport_pc io=0xd010 irq=none\n"
          "  in a file in /etc/modprobe.d/ and the lines parport_pc and ppdev in a file in\n"
          "  /etc/modules-load.d/. Then choose it: --port 0xd010, BAIRO_PORT or port= in the\n"
          "  settings file.\n",
      .Listing = [](std::string_view setting) { return ListParallelPorts(PortEnvironment{}, setting); },
  };
  return kind;
}
