// SPDX-License-Identifier: MIT
#include "port/parallel/parallel.h"

#include "jsontext/jsontext.h"
#include "port/deviceaccess.h"

namespace {

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : separator) + item;
  return text;
}

std::vector<std::string> AddressesOf(const KernelPort& port) {
  std::vector<std::string> addresses;
  for (const unsigned long address : port.baseAddresses)
    addresses.push_back(HexAddress(address));
  return addresses;
}

// Whether this user may open the device, and if not, why.
std::string AccessOf(const std::string& device) {
  const DeviceAccess access = AccessOfDevice(device);
  if (!access.exists)
    return "no device node (load the ppdev module)";
  if (access.permitted)
    return "";
  return "no permission (group " + access.group + ", mode " + access.mode + ")";
}

// What the programs do with a parallel setting, given the port it picks if any.
std::string Outcome(std::string_view setting, const ParallelSetting& choice, const std::optional<KernelPort>& chosen) {
  if (chosen)
    return "the programs use " + chosen->device;
  if (!choice.device.empty())
    return "the programs use " + choice.device + ", which the kernel does not list";
  if (setting == "auto")
    return "no port at " + HexAddress(FIRST_PORT_ADDRESS) + ": the simulated port is used";
  return "no port at " + HexAddress(choice.address) + ": the programs will refuse to start";
}

} // namespace

KindListing ListParallelPorts(const PortEnvironment& environment, std::string_view setting) {
  const std::optional<ParallelSetting> choice =
      setting == "auto" ? ParallelSetting{{}, FIRST_PORT_ADDRESS} : ParseParallelSetting(setting);
  const std::vector<KernelPort> ports = ListKernelPorts(environment);
  const std::optional<KernelPort> chosen = choice ? ChosenKernelPort(ports, *choice) : std::nullopt;
  KindListing listing;
  listing.noneLine = "no parallel port known to the kernel (load the parport_pc module, and ppdev)";
  for (const KernelPort& port : ports) {
    const std::string access = AccessOf(port.device);
    const bool used = chosen && chosen->name == port.name;
    listing.lines.push_back(port.device + "  " + Joined(AddressesOf(port), ",") + "  modes " +
                            (port.modes.empty() ? "-" : port.modes) + "  held by " +
                            (port.holders.empty() ? "none" : Joined(port.holders, ",")) + "  " +
                            (access.empty() ? "may open" : access) + (used ? "  <- used" : ""));
    std::vector<std::string> addresses;
    for (const std::string& address : AddressesOf(port))
      addresses.push_back(JsonString(address));
    std::vector<std::string> holders;
    for (const std::string& holder : port.holders)
      holders.push_back(JsonString(holder));
    listing.jsonObjects.push_back("{\"device\": " + JsonString(port.device) + ", \"addresses\": [" +
                                  Joined(addresses, ", ") + "], \"modes\": " + JsonString(port.modes) +
                                  ", \"drivers\": [" + Joined(holders, ", ") + "], \"accessible\": " +
                                  (access.empty() ? "true" : "false") + ", \"why\": " + JsonString(access) +
                                  ", \"used\": " + (used ? "true" : "false") + "}");
  }
  if (choice)
    listing.outcome = Outcome(setting, *choice, chosen);
  return listing;
}
