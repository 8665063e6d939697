// SPDX-License-Identifier: MIT
#include "inilines.h"

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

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
