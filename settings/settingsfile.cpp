// SPDX-License-Identifier: MIT
#include "settings/settingsfile.h"

#include "files/filecontents.h"
#include "files/fileerror.h"
#include "inilines.h"
#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// One line of the file without its line break, and whether it had one.
struct Line {
  std::string_view text;
  bool broken = false;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back({text, false});
      break;
    }
    lines.push_back({text.substr(0, end), true});
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The line ending the keys a file lacks are added with: its first line's.
std::string_view LineEndOf(const std::vector<Line>& lines) {
  const bool crlf = !lines.empty() && lines.front().broken && lines.front().text.ends_with('\r');
  return crlf ? "\r\n" : "\n";
}

const std::string* NewValue(const std::vector<SettingChange>& changes, std::string_view key) {
  for (const auto& [changedKey, value] : changes)
    if (changedKey == key)
      return &value;
  return nullptr;
}

// An entry's line with another value: the key's own spelling, the spaces around it and a
// CR at the end stay.
std::string WithNewValue(std::string_view line, std::string_view value) {
  const std::size_t valueAt = line.find_first_not_of(" \t", line.find('=') + 1);
  const std::string_view cr = line.ends_with('\r') ? "\r" : "";
  return std::string(line.substr(0, std::min(valueAt, line.size()))).append(value).append(cr);
}

// The file's lines with the new values put in, and what adding the keys it lacks needs.
struct ValuesReplaced {
  std::vector<std::string> lines; // each with its line break, as it was
  std::vector<bool> found;        // for each change: whether the general group has its key
  // The general group's last line that is not blank (of the lines before any group where
  // the file has no [General]): the keys the file lacks go after it.
  std::optional<std::size_t> lastOfGeneral;
};

// Puts each changed key's value in every line of the general group that has the key;
// every other line stays as it was.
ValuesReplaced ReplaceGeneralValues(const std::vector<Line>& lines,
                                    const std::vector<SettingChange>& changes) {
  ValuesReplaced edit{{}, std::vector<bool>(changes.size(), false), std::nullopt};
  bool inGeneral = true;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const Line& line = lines[at];
    const IniLine read = ReadIniLine(line.text);
    if (read.kind == IniLine::Kind::Group)
      inGeneral = IsGeneralGroup(read.name);
    if (inGeneral && read.kind != IniLine::Kind::Blank)
      edit.lastOfGeneral = at;
    const bool entry = inGeneral && read.kind == IniLine::Kind::Entry;
    const std::string* value = entry ? NewValue(changes, read.name) : nullptr;
    edit.lines.push_back(value ? WithNewValue(line.text, *value) : std::string(line.text));
    if (line.broken)
      edit.lines.back() += '\n';
    if (value)
      for (std::size_t change = 0; change < changes.size(); ++change)
        edit.found[change] = edit.found[change] || changes[change].first == read.name;
  }
  return edit;
}

// The lines with each changed key the general group lacks added at the group's end, or
// under a [General] begun at the file's end where it has no such group.
std::vector<std::string> WithLackingKeysAdded(ValuesReplaced edit, const std::vector<SettingChange>& changes,
                                              std::string_view lineEnd) {
  std::vector<std::string> added;
  for (std::size_t change = 0; change < changes.size(); ++change)
    if (!edit.found[change])
      added.push_back(changes[change].first + "=" + changes[change].second + std::string(lineEnd));
  if (added.empty())
    return std::move(edit.lines);
  if (!edit.lastOfGeneral) // Keys after another group would belong to it.
    added.insert(added.begin(), "[General]" + std::string(lineEnd));
  const std::size_t insertAt = edit.lastOfGeneral ? *edit.lastOfGeneral + 1 : edit.lines.size();
  // A last line without a break gets one where lines follow it now.
  if (insertAt > 0 && !edit.lines[insertAt - 1].ends_with('\n'))
    edit.lines[insertAt - 1] += lineEnd;
  edit.lines.insert(edit.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
  return std::move(edit.lines);
}

// Held from reading the settings file to putting its new text in place, so that two
// programs saving at once do not lose one's change. The lock is on a file beside it: the
// settings file itself is replaced by a new one, which a lock on the old would not cover.
// Where no file can be made beside it (a folder the user may not write), the settings file
// is written in place and keeps its identity, and the lock is on the file itself.
class SettingsFileLock {
public:
  explicit SettingsFileLock(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
      std::error_code ignored; // a folder that cannot be made is reported by the save
      std::filesystem::create_directories(folder, ignored);
    }
    m_lock =
        FileDescriptor(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_lock.IsOpen())
      m_lock = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // Without either there is nothing to share: the save says why it cannot be made.
    while (m_lock.IsOpen() && ::flock(m_lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

private:
  FileDescriptor m_lock;
};

} // namespace

std::string EditSettingsText(std::string_view text, const std::vector<SettingChange>& changes) {
  std::string edited;
  if (text.starts_with(BYTE_ORDER_MARK)) {
    edited = BYTE_ORDER_MARK;
    text.remove_prefix(BYTE_ORDER_MARK.size());
  }
  const std::vector<Line> lines = SplitLines(text);
  for (const std::string& line :
       WithLackingKeysAdded(ReplaceGeneralValues(lines, changes), changes, LineEndOf(lines)))
    edited += line;
  return edited;
}

void WriteSettingsFileText(const std::string& path, std::string_view text) {
  const SettingsFileLock lock(path);
  ReplaceFileContents(path, text);
}

void WriteSettingsFile(const std::string& path, const std::vector<SettingChange>& changes) {
  const SettingsFileLock lock(path);
  std::string text;
  try {
    text = ReadAll(OpenForReading(path, MAX_SETTINGS_FILE_SIZE), path, MAX_SETTINGS_FILE_SIZE);
  } catch (const FileError& error) {
    if (error.kind() != FileError::Kind::NotFound)
      throw;
    if (const auto folder = std::filesystem::path(path).parent_path(); !folder.empty())
      std::filesystem::create_directories(folder);
  }
  ReplaceFileContents(path, EditSettingsText(text, changes));
}
