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

const std::string* NewValue(const std::vector<SettingChange>& changes, std::string_view key) {
  for (const auto& [changedKey, value] : changes)
    if (changedKey == key)
      return &value;
  return nullptr;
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
  const bool crlf = !lines.empty() && lines.front().broken && lines.front().text.ends_with('\r');
  const std::string lineEnd = crlf ? "\r\n" : "\n";

  // Where the keys the file lacks go: after the last line of the [General] group (or of
  // the lines before any group, which belong to it) that is not blank.
  std::optional<std::size_t> lastOfGeneral;
  bool inGeneral = true;
  std::vector<bool> written(changes.size(), false);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string_view line = lines[at].text;
    const IniLine read = ReadIniLine(line);
    if (read.kind == IniLine::Kind::Group) {
      inGeneral = IsGeneralGroup(read.name);
      if (inGeneral)
        lastOfGeneral = at;
      out.emplace_back(line);
      continue;
    }
    if (inGeneral && read.kind != IniLine::Kind::Blank)
      lastOfGeneral = at;
    const bool entry = inGeneral && read.kind == IniLine::Kind::Entry;
    const std::string* value = entry ? NewValue(changes, read.name) : nullptr;
    if (!value) {
      out.emplace_back(line);
      continue;
    }
    // The key's own spelling and the spaces around it stay; the value is the new one.
    const std::size_t valueAt = line.find_first_not_of(" \t", line.find('=') + 1);
    const std::string_view cr = line.ends_with('\r') ? "\r" : "";
    out.push_back(std::string(line.substr(0, std::min(valueAt, line.size()))) + *value + std::string(cr));
    for (std::size_t change = 0; change < changes.size(); ++change)
      if (changes[change].first == read.name)
        written[change] = true;
  }

  std::vector<std::string> added;
  for (std::size_t change = 0; change < changes.size(); ++change)
    if (!written[change])
      added.push_back(changes[change].first + "=" + changes[change].second + lineEnd);
  std::size_t insertAt = out.size();
  if (!added.empty()) {
    if (lastOfGeneral)
      insertAt = *lastOfGeneral + 1;
    else // Keys after another group would belong to it: [General] is begun at the end.
      added.insert(added.begin(), "[General]" + lineEnd);
  }
  for (std::size_t at = 0; at < out.size(); ++at) {
    if (at == insertAt)
      for (const std::string& line : added)
        edited += line;
    edited += out[at];
    // A last line without a break gets one where lines follow it now.
    if (lines[at].broken || (!added.empty() && at + 1 == insertAt))
      edited += lines[at].broken ? "\n" : lineEnd;
  }
  if (insertAt == out.size())
    for (const std::string& line : added)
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
