// SPDX-License-Identifier: MIT
#include "port/portselection.h"

#include "port/backends.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

std::optional<std::string> FindPortAtDataAddress(const std::string& parportSysDir) {
  std::error_code error;
  std::optional<std::string> found;
  for (const auto& entry : fs::directory_iterator(parportSysDir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("parport", 0) != 0)
      continue;
    // base-addr holds "base<TAB>base_hi"; only the first number matters here.
    std::ifstream baseAddress(entry.path() / "base-addr");
    long base = -1;
    if (baseAddress >> base && base == CParallelPort::DATA_PORT && (!found || name < *found))
      found = name;
  }
  return found;
}

namespace {

std::string GroupOwning(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return "lp";
  const group* owner = ::getgrgid(status.st_gid);
  return owner ? owner->gr_name : std::to_string(status.st_gid);
}

std::string PpdevFailure(const PpdevBackend::Error& error, const std::string& device) {
  const int code = error.code().value();
  if (error.stage == PpdevBackend::Stage::Claim && (code == ENXIO || code == EBUSY))
    return device + " is held by another driver; unload it (rmmod lp)";
  if (code == ENOENT || code == ENODEV || code == ENXIO)
    return device + " is missing; load the ppdev module (modprobe ppdev)";
  if (code == EACCES || code == EPERM)
    return "no permission on " + device + "; join the group that owns it (" + GroupOwning(device) + ")";
  return std::string(error.what()) + ": " + std::strerror(code);
}

} // namespace

PortSelection SelectPortBackend(const PortEnvironment& environment, std::FILE* simulatedLog) {
  std::string reason;
  if (const auto name = FindPortAtDataAddress(environment.parportSysDir)) {
    const std::string device = (fs::path(environment.deviceDir) / *name).string();
    try {
      return {std::make_unique<PpdevBackend>(device), "port: ppdev " + device + " at 0x378"};
    } catch (const PpdevBackend::Error& error) {
      reason = PpdevFailure(error, device);
    }
    // Direct I/O only where the kernel says a port is there, and never by asking for
    // a privilege the process does not already hold.
    if (!environment.directIoPermitted) {
      reason += "; direct I/O not permitted here";
    } else if (!DirectIoBackend::ProcessHoldsIoRight()) {
      reason += "; direct I/O needs CAP_SYS_RAWIO, which this process lacks";
    } else {
      try {
        return {std::make_unique<DirectIoBackend>(), "port: direct I/O at 0x378 (" + reason + ")"};
      } catch (const std::system_error& error) {
        reason += "; direct I/O refused (" + std::string(std::strerror(error.code().value())) +
                  ", kernel lockdown?)";
      }
    }
  } else {
    reason = "no parallel port at 0x378 known to the kernel; load the parport_pc module, "
             "and ppdev for access without root";
  }
  return {std::make_unique<SimulatedBackend>(simulatedLog),
          "port: simulated, writes logged on standard output (" + reason + ")"};
}

CParallelPort OpenParallelPort() {
  PortSelection selection = SelectPortBackend(PortEnvironment{}, stdout);
  std::fprintf(stderr, "%s\n", selection.report.c_str());
  return CParallelPort(std::move(selection.backend));
}
