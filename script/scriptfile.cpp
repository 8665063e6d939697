// SPDX-License-Identifier: MIT
#include "script/scriptfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Describe(FileError::Kind kind, const std::string& path, int errorNumber) {
  std::string text;
  switch (kind) {
  case FileError::Kind::NoName:
    return "no file name given";
  case FileError::Kind::NotFound:
    text = "no such file";
    break;
  case FileError::Kind::IsDirectory:
    text = "is a directory";
    break;
  case FileError::Kind::NotRegularFile:
    return path + ": not a regular file (a device, pipe or socket)";
  case FileError::Kind::TooLarge:
    return path + ": larger than a script file can be (" + std::to_string(MAX_SCRIPT_FILE_SIZE / 1024) +
           " KiB)";
  case FileError::Kind::AccessDenied:
    text = "permission denied";
    break;
  case FileError::Kind::OpenFailed:
    text = "cannot open";
    break;
  case FileError::Kind::ReadFailed:
    text = "read error";
    break;
  case FileError::Kind::WriteFailed:
    text = "write error";
    break;
  }
  if (errorNumber != 0)
    text += std::string(" (") + std::strerror(errorNumber) + ")";
  return path + ": " + text;
}

FileError OpenError(const std::string& path, int errorNumber) {
  switch (errorNumber) {
  case ENOENT:
  case ENOTDIR:
    return {FileError::Kind::NotFound, path, errorNumber};
  case EISDIR:
    return {FileError::Kind::IsDirectory, path, errorNumber};
  case EACCES:
  case EPERM:
  case EROFS:
  case ETXTBSY:
    return {FileError::Kind::AccessDenied, path, errorNumber};
  default:
    return {FileError::Kind::OpenFailed, path, errorNumber};
  }
}

void RejectEmptyName(const std::string& path) {
  if (path.empty())
    throw FileError(FileError::Kind::NoName, path, 0);
}

// Writes all of data, or returns the errno of the failure.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A symbolic link is followed to the file it names, so that a save replaces the target
// and keeps the link. A loop of links is an error, as the system's own lookup says.
fs::path ResolveLinks(const std::string& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error)))
      return target;
    const fs::path next = fs::read_symlink(target, error);
    if (error)
      throw OpenError(path, error.value());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  throw OpenError(path, ELOOP);
}

FileDescriptor CreateUniqueBeside(const fs::path& target, fs::path& created) {
  static std::atomic<unsigned> serial{0};
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: "." + string trips GCC 12's -Wrestrict at -O3.
    std::string name = ".";
    name.append(target.filename().string());
    name.append(".save-");
    name.append(std::to_string(::getpid()));
    name.append("-");
    name.append(std::to_string(serial++));
    created = directory / name;
    // 0666 under the umask: a new file gets the mode any new file would.
    FileDescriptor fd(::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.IsOpen() || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return FileDescriptor();
}

// Rewrites the file itself: owner, mode, access control list and hard links stay.
void WriteInPlace(const std::string& path, const fs::path& target, std::string_view bytes) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen())
    throw OpenError(path, errno);
  int error = WriteAll(fd.Get(), bytes);
  if (error == 0 && ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0)
    error = errno;
  if (error == 0 && ::fsync(fd.Get()) != 0)
    error = errno;
  if (const int closeError = fd.Close(); error == 0)
    error = closeError;
  if (error != 0)
    throw FileError(FileError::Kind::WriteFailed, path, error);
}

bool HasAccessControlList(const fs::path& target) {
  return ::getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// Whether a new file put in the place of the existing one would be the same to everyone
// else: the folder lets us, the file has no other name, and its owner, group and access
// control list would stay.
bool CanReplace(const fs::path& target, const struct stat& existing) {
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (::access(directory.c_str(), W_OK | X_OK) != 0 || existing.st_nlink != 1 || HasAccessControlList(target))
    return false;
  // A file of another user, or of a group we are not in, could not keep its owner.
  if (::geteuid() != 0 && existing.st_uid != ::geteuid())
    return false;
  if (::geteuid() != 0 && existing.st_gid != ::getegid()) {
    const int groups = ::getgroups(0, nullptr);
    std::vector<gid_t> ids(static_cast<std::size_t>(std::max(groups, 0)));
    if (groups < 0 || ::getgroups(groups, ids.data()) < 0 ||
        std::find(ids.begin(), ids.end(), existing.st_gid) == ids.end())
      return false;
  }
  return true;
}

// Why a file of this kind and size is not read as a script, if it is not.
std::optional<FileError> RefusalOf(const std::string& path, const struct stat& status) {
  if (S_ISDIR(status.st_mode))
    return FileError(FileError::Kind::IsDirectory, path, EISDIR);
  if (!S_ISREG(status.st_mode))
    return FileError(FileError::Kind::NotRegularFile, path, 0);
  if (static_cast<std::uintmax_t>(status.st_size) > MAX_SCRIPT_FILE_SIZE)
    return FileError(FileError::Kind::TooLarge, path, 0);
  return std::nullopt;
}

} // namespace

FileError::FileError(Kind kind, std::string path, int errorNumber)
    : std::runtime_error(Describe(kind, path, errorNumber)), m_kind(kind), m_path(std::move(path)),
      m_errorNumber(errorNumber) {}

CScriptFile::CScriptFile(const std::string& path) : m_path(path) {
  RejectEmptyName(path);
  // A device or a pipe is refused before it is opened: opening one can have effects of
  // its own (a serial line's modem lines, a tape's rewind).
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    throw OpenError(path, errno);
  if (auto refusal = RefusalOf(path, status))
    throw *refusal;
  // O_NONBLOCK still, and a second look at what was opened: the name may have been given
  // to a pipe in between, and opening a pipe would wait for a writer for ever.
  m_fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!m_fd.IsOpen())
    throw OpenError(path, errno);
  if (::fstat(m_fd.Get(), &status) != 0)
    throw FileError(FileError::Kind::OpenFailed, path, errno);
  if (auto refusal = RefusalOf(path, status))
    throw *refusal;
}

void CScriptFile::Close() { (void)m_fd.Close(); }

std::string CScriptFile::ReadScriptText() {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(m_fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw FileError(FileError::Kind::ReadFailed, m_path, errno);
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // A file that grew after it was opened is held to the same limit.
    if (bytes.size() > MAX_SCRIPT_FILE_SIZE)
      throw FileError(FileError::Kind::TooLarge, m_path, 0);
  }
  return ScriptTextFromFileBytes(bytes);
}

std::string LoadScriptText(const std::string& path) {
  CScriptFile file(path);
  return file.ReadScriptText();
}

void SaveScriptText(const std::string& path, std::string_view scriptText) {
  ReplaceFileContents(path, FileBytesFromScriptText(scriptText));
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
  RejectEmptyName(path);
  const fs::path target = ResolveLinks(path);

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT)
    throw OpenError(path, errno);
  if (exists && S_ISDIR(existing.st_mode))
    throw FileError(FileError::Kind::IsDirectory, path, EISDIR);
  if (exists && !S_ISREG(existing.st_mode))
    throw FileError(FileError::Kind::NotRegularFile, path, 0);
  // The file itself must be writable: replacing it must not get round its permissions.
  if (exists && ::access(target.c_str(), W_OK) != 0)
    throw OpenError(path, errno);
  if (exists && !CanReplace(target, existing))
    return WriteInPlace(path, target, bytes);

  fs::path temporary;
  FileDescriptor fd = CreateUniqueBeside(target, temporary);
  if (!fd.IsOpen())
    throw OpenError(path, errno);
  int error = 0;
  if (exists) {
    // Keep the file's mode, and its owner where the process may.
    if (::fchmod(fd.Get(), existing.st_mode & 07777) != 0)
      error = errno;
    (void)!::fchown(fd.Get(), existing.st_uid, existing.st_gid);
  }
  if (error == 0)
    error = WriteAll(fd.Get(), bytes);
  if (error == 0 && ::fsync(fd.Get()) != 0)
    error = errno;
  if (const int closeError = fd.Close(); error == 0)
    error = closeError;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw FileError(FileError::Kind::WriteFailed, path, error);
  }
}

std::string ScriptTextFromFileBytes(std::string_view fileBytes) {
  std::string text;
  text.reserve(fileBytes.size() + fileBytes.size() / 8 + 2);
  bool lineOpen = false;
  for (std::size_t at = 0; at < fileBytes.size(); ++at) {
    const char c = fileBytes[at];
    if (c == '\r' && at + 1 < fileBytes.size() && fileBytes[at + 1] == '\n')
      continue; // CR LF reads as LF
    if (c == '\n') {
      text += "\r\n";
      lineOpen = false;
      continue;
    }
    text += c;
    lineOpen = true;
  }
  if (lineOpen)
    text += "\r\n"; // a last line without LF is still a line
  return text;
}

std::string FileBytesFromScriptText(std::string_view scriptText) {
  std::string bytes;
  bytes.reserve(scriptText.size() + scriptText.size() / 8);
  for (std::size_t at = 0; at < scriptText.size(); ++at) {
    const char c = scriptText[at];
    if (c == '\r' && at + 1 < scriptText.size() && scriptText[at + 1] == '\n') {
      bytes += "\r\n";
      ++at;
    } else if (c == '\n') {
      bytes += "\r\n";
    } else {
      bytes += c;
    }
  }
  return bytes;
}
