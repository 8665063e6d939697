// SPDX-License-Identifier: MIT
#include "inilines.h"

#include "bytetext/trimmed.h"

namespace {

std::string_view TrimBlanks(std::string_view text) { return Trimmed(text, " \t\r\n"); }

} // namespace

IniLine ReadIniLine(std::string_view line) {
  IniLine read;
  read.text = TrimBlanks(line);
  const std::string_view text = read.text;
  if (text.empty())
    return read;
  if (text[0] == ';' || text[0] == '#') {
    read.kind = IniLine::Kind::Comment;
  } else if (text.front() == '[') {
    read.kind = text.back() == ']' ? IniLine::Kind::Group : IniLine::Kind::NotAGroup;
    if (read.kind == IniLine::Kind::Group)
      read.name = TrimBlanks(text.substr(1, text.size() - 2));
  } else if (const auto equals = text.find('='); equals == std::string_view::npos) {
    read.kind = IniLine::Kind::NotAnEntry;
  } else {
    read.kind = IniLine::Kind::Entry;
    read.name = TrimBlanks(text.substr(0, equals));
    read.value = TrimBlanks(text.substr(equals + 1));
    if (read.value.size() >= 2 && read.value.front() == '"' && read.value.back() == '"')
      read.value = read.value.substr(1, read.value.size() - 2);
  }
  return read;
}

bool IsGeneralGroup(std::string_view name) { return name.empty() || name == "General"; }
