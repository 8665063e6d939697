// SPDX-License-Identifier: MIT
#include "linenames/linenames.h"

#include "bytetext/trimmed.h"
#include "bytetext/utf8.h"

#include <algorithm>

namespace {

// Valid UTF-8 and no control characters (C0, DEL or C1): a name goes into JSON, MQTT and
// window labels as it is.
bool IsNameText(std::string_view text) {
  while (!text.empty()) {
    const Utf8Character character = FirstUtf8Character(text);
    if (character.length == 0 || character.codePoint < 0x20 ||
        (character.codePoint >= 0x7f && character.codePoint < 0xa0))
      return false;
    text.remove_prefix(character.length);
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
