// SPDX-License-Identifier: MIT
#include "e131packet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t ROOT_AT = 16;     // after the preamble, postamble and packet identifier
constexpr std::size_t FRAMING_AT = 38;  // after the root layer's vector and CID
constexpr std::size_t DMP_AT = 115;     // after the framing layer
constexpr std::size_t SOURCE_NAME_SIZE = 64;

void Put16(E131Packet& packet, std::size_t at, std::uint16_t value) noexcept {
  packet[at] = static_cast<std::uint8_t>(value >> 8);
  packet[at + 1] = static_cast<std::uint8_t>(value);
}

void Put32(E131Packet& packet, std::size_t at, std::uint32_t value) noexcept {
  Put16(packet, at, static_cast<std::uint16_t>(value >> 16));
  Put16(packet, at + 2, static_cast<std::uint16_t>(value));
}

// A layer's flags (0x7) and its length from where it starts to the packet's end.
void PutFlagsAndLength(E131Packet& packet, std::size_t at) noexcept {
  Put16(packet, at, static_cast<std::uint16_t>(0x7000 | (E131_PACKET_SIZE - at)));
}

} // namespace

void BuildE131Packet(const E131Frame& frame, const DmxLevels& levels, E131Packet& packet) noexcept {
  packet.fill(0);
  constexpr char identifier[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  Put16(packet, 0, 0x0010); // preamble size
  std::memcpy(packet.data() + 4, identifier, sizeof identifier);
  PutFlagsAndLength(packet, ROOT_AT);
  Put32(packet, ROOT_AT + 2, 0x00000004); // VECTOR_ROOT_E131_DATA
  std::copy(frame.cid.begin(), frame.cid.end(), packet.begin() + ROOT_AT + 6);

  PutFlagsAndLength(packet, FRAMING_AT);
  Put32(packet, FRAMING_AT + 2, 0x00000002); // VECTOR_E131_DATA_PACKET
  const std::size_t nameLength = std::min(frame.sourceName.size(), SOURCE_NAME_SIZE - 1);
  std::memcpy(packet.data() + FRAMING_AT + 6, frame.sourceName.data(), nameLength);
  std::size_t at = FRAMING_AT + 6 + SOURCE_NAME_SIZE;
  packet[at++] = frame.priority;
  Put16(packet, at, 0); // no synchronization universe
  at += 2;
  packet[at++] = frame.sequence;
  packet[at++] = frame.terminated ? 0x40 : 0x00; // options: Stream_Terminated
  Put16(packet, at, frame.universe);

  PutFlagsAndLength(packet, DMP_AT);
  packet[DMP_AT + 2] = 0x02; // VECTOR_DMP_SET_PROPERTY
  packet[DMP_AT + 3] = 0xa1; // address and data type
  Put16(packet, DMP_AT + 4, 0x0000); // first property address
  Put16(packet, DMP_AT + 6, 0x0001); // address increment
  Put16(packet, DMP_AT + 8, DMX_CHANNELS + 1);
  packet[DMP_AT + 10] = 0x00; // start code
  std::copy(levels.begin(), levels.end(), packet.begin() + DMP_AT + 11);
}
