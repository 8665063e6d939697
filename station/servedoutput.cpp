// SPDX-License-Identifier: MIT
#include "stationimpl.h"

#include <utility>

#include <sys/stat.h>

void CStation::Impl::OutputFailed(const std::string& what, const OutputError& error) {
  if (!openOutput) {
    RefuseOutputFailure(what, error);
    return;
  }
  const std::lock_guard lock(goneMutex);
  goneInRun = error.what();
}

void CStation::Impl::LoseOutput(const std::string& why) {
  EndRun();
  port->SetObserver(nullptr);
  port = nullptr;
  ownedPort.reset();
  missing = why;
  log("the output is missing: " + why + "; trying again");
  PublishAvailability();
}

bool CStation::Impl::OpenOutput(bool atStart) {
  try {
    ownedPort.emplace(openOutput());
  } catch (const StationOutputMissing& error) {
    const bool absent = error.Reason() == OutputError::Reason::Absent || error.Reason() == OutputError::Reason::Gone;
    if (atStart && !absent)
      throw;
    if (missing != error.what()) {
      missing = error.what();
      log("the output is missing: " + *missing + "; trying again");
      PublishAvailability();
    }
    return false;
  }
  port = &*ownedPort;
  outputDevice = port->Facts().device;
  port->SetObserver(this);
  std::optional<std::uint8_t> held = state.Current();
  const std::optional<std::uint8_t> shown = port->Facts().shownAtOpen;
  if (!held && shown)
    state.Write(*shown);
  // An output that cannot tell what it shows (a serial relay board, GPIO lines, a DMX
  // universe, direct I/O, the simulation) is set to 0 when first opened, so that the
  // state published from the first moment is what the lines show.
  if (!held && !shown)
    held = 0;
  // Sent whole: the broker may have been told of another byte meanwhile.
  state.SendWhole();
  if (held) {
    try {
      port->Write(*held);
    } catch (const OutputError& error) {
      missing.reset();
      LoseOutput(error.what());
      return false;
    }
  }
  if (missing)
    log("the output is back: " + port->Description());
  missing.reset();
  PublishAvailability();
  SendState();
  return true;
}

void CStation::Impl::WatchOutput() {
  if (!openOutput)
    return;
  std::optional<std::string> gone;
  {
    const std::lock_guard lock(goneMutex);
    gone = std::exchange(goneInRun, std::nullopt);
  }
  if (gone && port)
    LoseOutput(*gone);
  const auto now = std::chrono::steady_clock::now();
  if (now < outputCheckDue)
    return;
  outputCheckDue = now + OUTPUT_RETRY;
  struct stat node {};
  if (port && !outputDevice.empty() && ::stat(outputDevice.c_str(), &node) != 0 && errno == ENOENT)
    LoseOutput(outputDevice + " is gone");
  else if (!port)
    OpenOutput(false);
}
