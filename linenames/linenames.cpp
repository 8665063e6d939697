// SPDX-License-Identifier: MIT
#include "linenames/linenames.h"

#include <algorithm>

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// Valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) and no control
// characters: a name goes into JSON, MQTT and window labels as it is.
bool IsNameText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20 || lead == 0x7f)
      return false;
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || at + length > text.size())
      return false;
    unsigned code = length == 1 ? lead : lead & (0x7fu >> length);
    for (std::size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[at + next]);
      if ((byte & 0xc0) != 0x80)
        return false;
      code = (code << 6) | (byte & 0x3fu);
    }
    constexpr unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
        (code >= 0x80 && code < 0xa0))
      return false;
    at += length;
  }
  return true;
}

} // namespace

std::optional<LineNames> ParseLineNames(std::string_view text) {
  LineNames names;
  if (Trimmed(text).empty())
    return names;
  for (std::size_t line = 0; line < names.size(); ++line) {
    const std::size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (line == names.size() - 1))
      return std::nullopt;
    const std::string_view name = Trimmed(text.substr(0, comma));
    if (name.empty() || name.size() > MAX_LINE_NAME_BYTES || !IsNameText(name))
      return std::nullopt;
    if (name != "-")
      names[line] = std::string(name);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return names;
}

std::string LineName(const LineNames& names, int line) {
  const std::string& name = names.at(static_cast<std::size_t>(line));
  return name.empty() ? std::string{'D', static_cast<char>('0' + line)} : name;
}

bool HasLineNames(const LineNames& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& name) { return !name.empty(); });
}
