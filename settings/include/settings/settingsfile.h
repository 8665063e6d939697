// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A key of the settings file and the value it is to have.
using SettingChange = std::pair<std::string, std::string>;

// The settings file's text with each changed key set to its value: a key's lines in the
// [General] group (or before any group, or under an empty "[]": wherever the settings read
// it) get the new value, a key the file lacks is added at the end of that group (a
// [General] group is begun in a file with none); every other line, comments and unknown
// keys included, stays as it was, byte for byte. The file's line ending (CR LF or LF) and
// a byte-order mark at its start are kept.
std::string EditSettingsText(std::string_view text, const std::vector<SettingChange>& changes);

// Edits the settings file at path, as EditSettingsText does, and writes it safely, as
// ReplaceFileContents does. From the read to the write it holds a lock on path + ".lock",
// so that saves by several programs at once take turns and none is lost. A file that does not
// exist yet is made, with its folder. Throws FileError (reading or writing), SettingError
// for a file too large to be a settings file.
void WriteSettingsFile(const std::string& path, const std::vector<SettingChange>& changes);

// Puts text in the settings file's place, safely and under the same lock.
void WriteSettingsFileText(const std::string& path, std::string_view text);
