// SPDX-License-Identifier: MIT
#include "port/selection/selection.h"

#include "port/invert.h"
#include "port/parallel/parallel.h"

#include <cerrno>

namespace {

// A kind with OpenWith is opened through it and gets values; one with Open alone never sees them.
// The inversion is wrapped around the opened backend, so the kinds themselves know nothing of it.
std::unique_ptr<IPortBackend> Open(const OutputKind& kind, std::string_view setting, std::uint8_t invert,
                                   const KindSettingValues& values = {}) {
  std::unique_ptr<IPortBackend> backend = kind.OpenWith ? kind.OpenWith(setting, values) : kind.Open(setting);
  // The simulated port's log shows what the program wrote, the byte before any device.
  if (backend->IsSimulated())
    return backend;
  return WithInvertedLines(std::move(backend), invert);
}

} // namespace

OutputSelection SelectOutput(std::string_view setting, std::uint8_t invert, OutputKinds kinds,
                             const KindSettingValues& values) {
  OutputSelection selection;
  if (setting != AUTOMATIC_OUTPUT) {
    const OutputKind* kind = KindOfSetting(setting, kinds);
    if (!kind)
      throw OutputError(OutputError::Reason::Absent, EINVAL, std::string(setting));
    selection.backend = Open(*kind, setting, invert, values);
    return selection;
  }
  selection.automatic = true;
  const std::string firstPort = FirstPortSetting();
  try {
    // Where kinds holds no kind for the address, the throw below lands in this function's own
    // handler, so auto goes on as if the port were absent.
    if (const OutputKind* parallel = KindOfSetting(firstPort, kinds)) {
      selection.backend = Open(*parallel, firstPort, invert);
      return selection;
    }
    throw OutputError(OutputError::Reason::Absent, ENODEV, firstPort);
  } catch (const OutputError& error) {
    if (error.reason() != OutputError::Reason::Absent)
      throw;
    // Copied out, because the caught error ends with the handler and is needed after it.
    selection.firstPortAbsent = error;
  }
  const OutputKind* simulated = KindOfSetting(SIMULATED_OUTPUT, kinds);
  // With no simulated kind in the list either, the caller gets the first port's failure.
  if (!simulated)
    throw *selection.firstPortAbsent;
  selection.backend = Open(*simulated, SIMULATED_OUTPUT, invert);
  // Listed only on this path: a chosen output or a working first port costs no search of the other
  // kinds.
  selection.found = ListOutputs(kinds, values);
  return selection;
}

std::string FirstPortSetting() { return HexAddress(FIRST_PORT_ADDRESS); }

std::vector<FoundOutput> ListOutputs(OutputKinds kinds, const KindSettingValues& values) {
  std::vector<FoundOutput> found;
  for (const OutputKind* kind : kinds) {
    std::vector<FoundOutput> ofKind = kind->ListWith ? kind->ListWith(values) : kind->List();
    // Grouped by kind, in the order of kinds.
    found.insert(found.end(), std::make_move_iterator(ofKind.begin()), std::make_move_iterator(ofKind.end()));
  }
  return found;
}
