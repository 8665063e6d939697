// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The user's names of the eight data lines, D0 first; an empty one: the line has none.
using LineNames = std::array<std::string, 8>;

// The longest name, in bytes of UTF-8.
inline constexpr std::size_t MAX_LINE_NAME_BYTES = 32;

// The line-names setting: eight names separated by commas, D0 first, "-" for a line
// without one; the spaces around each are dropped. A name is valid UTF-8 without control
// characters, at most MAX_LINE_NAME_BYTES. Empty text: no names. Nothing for any other text.
std::optional<LineNames> ParseLineNames(std::string_view text);

// The line's name, else its own ("D3").
std::string LineName(const LineNames& names, int line);

bool HasLineNames(const LineNames& names);
