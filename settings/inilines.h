// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// One line of the settings file as QSettings writes an INI file, read by the settings and
// by the file's edit alike.
struct IniLine {
  enum class Kind {
    Blank,
    Comment,    // ';' or '#' first
    Group,      // "[name]"
    Entry,      // "key=value"
    NotAGroup,  // '[' without the closing ']'
    NotAnEntry, // text without '='
  };
  Kind kind = Kind::Blank;
  std::string_view name;  // the group's or the key's, without the blanks around it
  std::string_view value; // an entry's, without the blanks around it and its double quotes
  std::string_view text;  // the whole line without the blanks around it
};

IniLine ReadIniLine(std::string_view line);

// Whether the keys under a group of this name are settings: those of [General], and those
// before any group or under an empty "[]", which stand where [General] would.
bool IsGeneralGroup(std::string_view name);
