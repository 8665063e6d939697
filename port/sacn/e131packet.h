// SPDX-License-Identifier: MIT
#pragma once

#include "port/dmx/dmxmap.h"

#include <array>
#include <cstdint>
#include <string_view>

// One E1.31 (sACN) data packet of a full universe: the root layer, the framing layer and
// the DMP layer with start code 0 and 512 levels.
inline constexpr std::size_t E131_PACKET_SIZE = 638;
inline constexpr std::uint16_t E131_PORT = 5568;
inline constexpr std::uint8_t E131_DEFAULT_PRIORITY = 100;
using E131Packet = std::array<std::uint8_t, E131_PACKET_SIZE>;
using E131Cid = std::array<std::uint8_t, 16>;

struct E131Frame {
  E131Cid cid{};
  std::string_view sourceName; // at most 63 bytes are sent
  std::uint16_t universe = 1;
  std::uint8_t priority = E131_DEFAULT_PRIORITY;
  std::uint8_t sequence = 0;
  bool terminated = false; // the stream's last packets
};

void BuildE131Packet(const E131Frame& frame, const DmxLevels& levels, E131Packet& packet) noexcept;

// Where a universe's multicast group is: 239.255.H.L for universe H*256+L, as a host-order
// IPv4 address.
constexpr std::uint32_t E131MulticastGroup(std::uint16_t universe) noexcept {
  return (239u << 24) | (255u << 16) | universe;
}
