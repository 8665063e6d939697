// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"

#include <optional>
#include <string_view>

// A universe of the Open Lighting Architecture's daemon olad, and through it every USB DMX
// interface and network protocol set up there: "ola:UNIVERSE[:CHANNEL]".
struct OlaSetting {
  unsigned universe = 1;
  unsigned channel = 1; // the first channel the byte drives
};
std::optional<OlaSetting> ParseOlaSetting(std::string_view setting);

const OutputKind& OlaOutputKind();
