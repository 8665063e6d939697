// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A DMX512 universe's levels, channel 1 first.
inline constexpr unsigned DMX_CHANNELS = 512;
using DmxLevels = std::array<std::uint8_t, DMX_CHANNELS>;

// How the byte a program writes becomes DMX levels: by default each data line D0...D7 is
// one channel from the first on, at the on-level for a 1 and 0 for a 0; with the byte
// mode the byte is the level of the first channel alone (a dimmer).
struct DmxMap {
  enum class Mode { Lines, Byte };
  unsigned firstChannel = 1; // 1 to 512
  Mode mode = Mode::Lines;
  std::uint8_t onLevel = 255;

  // How many of D0...D7 reach a channel: channels past 512 are none.
  unsigned Outputs() const noexcept;
  // How many channels from the first on the byte sets: one in byte mode.
  unsigned Channels() const noexcept;
  // Puts the byte on the channels it drives; the others keep their levels.
  void Put(std::uint8_t byte, DmxLevels& levels) const noexcept;
  // "universe U, channel C", and how the byte is put, as a DMX output names itself.
  std::string Identity(unsigned universe) const;
};

// A whole number in decimal from low to high, as the DMX kinds' settings write them.
std::optional<unsigned> ParseDmxNumber(std::string_view text, unsigned low, unsigned high);
// "1" to "512".
std::optional<unsigned> ParseDmxChannel(std::string_view text);
// The settings dmx-mode and dmx-level, which the DMX kinds share.
std::span<const KindSetting> DmxSettings();
// The map of a kind's setting's first channel and the values of DmxSettings().
DmxMap DmxMapOf(unsigned firstChannel, const KindSettingValues& values);
