// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A universe sent as E1.31 (sACN) by the program itself: "sacn:[HOST][:UNIVERSE[:CHANNEL]]".
struct SacnSetting {
  std::string host;           // empty: the universe's multicast group
  std::uint16_t universe = 1; // 1 to 63999
  unsigned channel = 1;       // the first channel the byte drives
};
std::optional<SacnSetting> ParseSacnSetting(std::string_view setting);

// Where a universe's source id (CID) is kept, one file per universe: the settings folder's
// sacn/ ($XDG_CONFIG_HOME/bairo/sacn, else ~/.config/bairo/sacn); empty when there is none.
std::string SacnCidFolder();

const OutputKind& SacnOutputKind();
