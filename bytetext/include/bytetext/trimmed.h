// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// text without the blanks at its start and end: by default spaces only, as between the
// items of a setting's list ("D0 = 2s, D1=5s").
constexpr std::string_view Trimmed(std::string_view text, std::string_view blanks = " ") {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
