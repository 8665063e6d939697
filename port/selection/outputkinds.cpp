// SPDX-License-Identifier: MIT
#include "port/selection/outputkinds.h"

#include "port/gpio/gpiooutput.h"
#include "port/hidrelay/hidrelayoutput.h"
#include "port/ola/olaoutput.h"
#include "port/parallel/parallel.h"
#include "port/sacn/sacnoutput.h"
#include "port/serialrelay/serialrelayoutput.h"
#include "port/simulated/simulated.h"

// Keeps the table of output kinds and finds the kind a setting belongs to by asking each in table
// order, so the first whose Parses accepts it wins.
OutputKinds AllOutputKinds() {
  // Static, since the returned span only points at this array.
  static const OutputKind* const kinds[] = {
      &ParallelOutputKind(),
      &SimulatedOutputKind(),
      &GpioOutputKind(),
      &SerialRelayOutputKind(),
      &HidRelayOutputKind(),
      &SacnOutputKind(),
      &OlaOutputKind(),
  };
  return kinds;
}

const OutputKind* KindOfSetting(std::string_view setting, OutputKinds kinds) {
  for (const OutputKind* kind : kinds)
    if (kind->Parses(setting))
      return kind;
  return nullptr;
}

const OutputKind* KindOpenedBy(std::string_view setting, OutputKinds kinds) {
  // The first port's address stands in for auto before any lookup, whether or not such a port
  // exists.
  return KindOfSetting(setting == "auto" ? HexAddress(FIRST_PORT_ADDRESS) : setting, kinds);
}

bool IsOutputSetting(std::string_view setting) { return setting == "auto" || KindOfSetting(setting); }
