// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The byte a value puts on the eight lines: its low 8 bits.
constexpr std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

// A byte as the simulated port's log, the traces, the charts and the lamp panel show it:
// "0x05". Made without the heap, so that a signal handler can make it too.
constexpr std::array<char, 4> ByteDigits(std::uint8_t byte) {
  constexpr char DIGITS[] = "0123456789abcdef";
  return {'0', 'x', DIGITS[byte >> 4], DIGITS[byte & 0xF]};
}

inline std::string ByteText(std::uint8_t byte) {
  const auto digits = ByteDigits(byte);
  return std::string(digits.begin(), digits.end());
}
