// SPDX-License-Identifier: MIT
#include "port/dmx/dmxmap.h"

#include <algorithm>
#include <charconv>

namespace {

// Made when the program is built, so that a kind copying them while it is made, before this
// file's own objects, copies them whole.
constexpr KindSetting SETTINGS[] = {
    {"dmx-mode", "lines",
     "lines (D0-D7 each a channel from the output's first) or byte (the byte is one channel's level)",
     [](std::string_view value) { return value == "lines" || value == "byte"; }},
    {"dmx-level", "255", "the level of a channel whose line is 1, from 1 to 255, with dmx-mode lines",
     [](std::string_view value) { return ParseDmxNumber(value, 1, 255).has_value(); }},
};

} // namespace

std::optional<unsigned> ParseDmxNumber(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

unsigned DmxMap::Outputs() const noexcept {
  if (mode == Mode::Byte)
    return 8;
  return std::min(8u, DMX_CHANNELS + 1 - firstChannel);
}

unsigned DmxMap::Channels() const noexcept { return mode == Mode::Byte ? 1 : Outputs(); }

void DmxMap::Put(std::uint8_t byte, DmxLevels& levels) const noexcept {
  if (mode == Mode::Byte) {
    levels[firstChannel - 1] = byte;
    return;
  }
  for (unsigned line = 0; line < Outputs(); ++line)
    levels[firstChannel - 1 + line] = (byte >> line) & 1 ? onLevel : 0;
}

std::string DmxMap::Identity(unsigned universe) const {
  return "universe " + std::to_string(universe) + ", channel " + std::to_string(firstChannel) +
         (mode == Mode::Byte ? ", the byte as its level" : "");
}

std::optional<unsigned> ParseDmxChannel(std::string_view text) { return ParseDmxNumber(text, 1, DMX_CHANNELS); }

std::span<const KindSetting> DmxSettings() { return SETTINGS; }

DmxMap DmxMapOf(unsigned firstChannel, const KindSettingValues& values) {
  DmxMap map;
  map.firstChannel = firstChannel;
  map.mode = KindSettingValue(values, SETTINGS[0]) == "byte" ? DmxMap::Mode::Byte : DmxMap::Mode::Lines;
  map.onLevel = static_cast<std::uint8_t>(ParseDmxNumber(KindSettingValue(values, SETTINGS[1]), 1, 255).value_or(255));
  return map;
}
