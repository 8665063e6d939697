// SPDX-License-Identifier: MIT
#include "scriptsfolder.h"

#include "script/scriptfile.h"
#include "station/stationprotocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

// Holds one directory open and lists, checks and reads scripts relative to its descriptor, so
// renaming or replacing the path later does not switch folders. Scripts and Has look at names
// only, while Read judges the file it has opened, so a name Has accepted can still be refused.
// Failing to open throws here; later failures give an empty list, false or a Refusal.
ScriptsFolder::ScriptsFolder(const std::string& path)
    : m_path(path), m_folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!m_folder.IsOpen())
    throw std::runtime_error("cannot open the scripts folder " + path + ": " + std::strerror(errno));
}

std::vector<std::string> ScriptsFolder::Scripts() const {
  std::vector<std::string> names;
  // A descriptor of its own for the listing: closedir closes it.
  const int listed = ::openat(m_folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0)
    return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listed), &::closedir);
  // A failed fdopendir does not take over the descriptor, so it is closed by hand.
  if (!folder) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(folder.get()))
    if (IsPlainScriptName(entry->d_name) && Has(entry->d_name))
      names.emplace_back(entry->d_name);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

bool ScriptsFolder::Has(const std::string& name) const {
  struct stat file {};
  return IsPlainScriptName(name) && ::fstatat(m_folder.Get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(file.st_mode);
}

std::variant<std::string, ScriptsFolder::Refusal> ScriptsFolder::Read(const std::string& name) const {
  if (!IsPlainScriptName(name))
    return Refusal{"not a plain file name of the scripts folder"};
  // Not through a link, and without waiting on a pipe or a device's open.
  const FileDescriptor file(
      ::openat(m_folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen())
    return Refusal{errno == ELOOP    ? "a link, not a script of the scripts folder"
                   : errno == ENOENT ? "no such script in the scripts folder"
                                     : std::string("cannot open it: ") + std::strerror(errno)};
  struct stat facts {};
  // Asked of the open descriptor, not the name, so the file checked is the one read even if the
  // name is replaced meanwhile.
  if (::fstat(file.Get(), &facts) != 0 || !S_ISREG(facts.st_mode))
    return Refusal{"not a regular file"};
  if (static_cast<unsigned long long>(facts.st_size) > MAX_SCRIPT_FILE_SIZE)
    return Refusal{"more than the " + std::to_string(MAX_SCRIPT_FILE_SIZE) + " bytes a script may have"};
  // Read to its end, however it changed since: never more than one byte past the limit.
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() <= MAX_SCRIPT_FILE_SIZE) {
    // The extra byte tells a file at the limit from a longer one: with a limit of 10, reading
    // stops at 11 bytes and the check below refuses. The loop condition keeps the request at 1 or
    // more, so a result of 0 means end of file.
    const ssize_t got = ::read(file.Get(), chunk, std::min(sizeof chunk, MAX_SCRIPT_FILE_SIZE + 1 - bytes.size()));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Refusal{std::string("cannot read it: ") + std::strerror(errno)};
    if (got == 0)
      break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (bytes.size() > MAX_SCRIPT_FILE_SIZE)
    return Refusal{"more than the " + std::to_string(MAX_SCRIPT_FILE_SIZE) + " bytes a script may have"};
  return bytes;
}
