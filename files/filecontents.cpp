// SPDX-License-Identifier: MIT
#include "files/filecontents.h"

#include "files/fileerror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one lookup.
constexpr int MAX_LINKS_FOLLOWED = 40;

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

// Refuses the link unless the kernel's protected_symlinks would follow it: outside a
// sticky world-writable folder, or owned by the folder's owner or by us.
void RejectUntrustedLink(const std::string& path, const fs::path& link, const struct stat& linkStatus,
                         const fs::path& folder) {
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0)
    throw OpenError(path, errno);
  const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
  if (shared && linkStatus.st_uid != folderStatus.st_uid && linkStatus.st_uid != ::geteuid())
    throw FileError::UntrustedLink(path, link.string(), linkStatus.st_uid);
}

std::string LinkText(const std::string& path, const fs::path& link) {
  std::vector<char> text(PATH_MAX);
  const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
  if (length < 0)
    throw OpenError(path, errno);
  if (static_cast<std::size_t>(length) == text.size())
    throw OpenError(path, ENAMETOOLONG);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

// The name the path leads to with no symbolic link left in it, each link on the way
// checked by RejectUntrustedLink. From a name that cannot be looked further into
// (missing, in a folder we may not search, a file taken for a folder) the rest is left as
// given, for the open that follows to report.
fs::path FollowLinks(const std::string& path) {
  // Components still to walk, the next one last.
  std::vector<std::string> pending;
  const auto push = [&pending](const fs::path& name) {
    std::vector<std::string> parts;
    for (const fs::path& part : name)
      parts.push_back(part.string());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  fs::path walked = fs::path(path).is_absolute() ? fs::path("/") : fs::path();
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part.empty() || part == "." || part == "/")
      continue;
    if (part == "..") {
      // What was walked holds no links, so its parent is the folder above.
      walked = walked.empty() || walked.filename() == ".." ? walked / ".." : walked.parent_path();
      continue;
    }
    const fs::path candidate = walked / part;
    struct stat status {};
    const bool found = ::lstat(candidate.c_str(), &status) == 0;
    if (!found || (!S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode) && !pending.empty())) {
      // Missing, or a file taken for a folder: the rest as given, for the open to refuse.
      walked = candidate;
      for (auto rest = pending.rbegin(); rest != pending.rend(); ++rest)
        walked /= *rest;
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      walked = candidate;
      continue;
    }
    if (++linksFollowed > MAX_LINKS_FOLLOWED)
      throw OpenError(path, ELOOP);
    RejectUntrustedLink(path, candidate, status, walked.empty() ? fs::path(".") : walked);
    const fs::path target = LinkText(path, candidate);
    if (target.is_absolute())
      walked = "/";
    push(target);
  }
  // "name/" must still be a folder.
  if (path.back() == '/' && walked != "/")
    walked += "/";
  return walked.empty() ? fs::path(".") : walked;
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

// Writes all of data at offset, or returns the errno of the failure.
int WriteAllAt(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return 0;
}

// The first length bytes of the file (fewer where it is shorter), or nullopt when they
// cannot be read.
std::optional<std::string> ReadFirstBytes(int fd, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t read = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR)
      continue;
    if (read < 0)
      return std::nullopt;
    if (read == 0)
      break;
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(got);
  return bytes;
}

// Rewrites the file itself: owner, mode, access control list and hard links stay. A failed
// save leaves the old content: the room for the new one is reserved before a byte of it is
// written, and the old bytes it covers are kept to be put back should a write fail anyway
// (a filesystem that reserves nothing, copy-on-write, a quota, a size limit).
void WriteInPlace(const std::string& path, const fs::path& target, std::string_view bytes) {
  // O_NOFOLLOW: a link put in the file's place since it was looked at is not followed.
  constexpr int flags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor fd(::open(target.c_str(), O_RDWR | flags));
  // A file we may write but not read: only the reserving guards it.
  if (!fd.IsOpen() && errno == EACCES)
    fd = FileDescriptor(::open(target.c_str(), O_WRONLY | flags));
  if (!fd.IsOpen())
    throw OpenError(path, errno);
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0)
    throw FileError(FileError::Kind::WriteFailed, path, errno);
  const auto newSize = static_cast<off_t>(bytes.size());
  // KEEP_SIZE: the file stays as it is until the new bytes are written. A filesystem that
  // cannot reserve says so, and the kept bytes are all there is.
  if (newSize > 0 && ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    throw FileError(FileError::Kind::WriteFailed, path, errno);
  const std::optional<std::string> kept =
      ReadFirstBytes(fd.Get(), std::min(bytes.size(), static_cast<std::size_t>(status.st_size)));

  int error = WriteAllAt(fd.Get(), bytes, 0);
  if (error == 0 && ::ftruncate(fd.Get(), newSize) != 0)
    error = errno;
  if (error == 0 && ::fsync(fd.Get()) != 0)
    error = errno;
  if (error != 0 && kept) {
    // The old bytes go where they were, in room the file already had.
    if (WriteAllAt(fd.Get(), *kept, 0) == 0 && ::ftruncate(fd.Get(), status.st_size) == 0)
      (void)::fsync(fd.Get());
  }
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

// Why a file of this kind and size is not read, if it is not.
std::optional<FileError> RefusalOf(const std::string& path, const struct stat& status,
                                   std::uintmax_t sizeLimit) {
  if (S_ISDIR(status.st_mode))
    return FileError(FileError::Kind::IsDirectory, path, EISDIR);
  if (!S_ISREG(status.st_mode))
    return FileError(FileError::Kind::NotRegularFile, path, 0);
  if (static_cast<std::uintmax_t>(status.st_size) > sizeLimit)
    return FileError::TooLarge(path, sizeLimit);
  return std::nullopt;
}

} // namespace

FileDescriptor OpenForReading(const std::string& path, std::uintmax_t sizeLimit) {
  RejectEmptyName(path);
  const fs::path target = FollowLinks(path);
  // A device or a pipe is refused before it is opened: opening one can have effects of
  // its own (a serial line's modem lines, a tape's rewind).
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0)
    throw OpenError(path, errno);
  if (auto refusal = RefusalOf(path, status, sizeLimit))
    throw *refusal;
  // O_NONBLOCK still, and a second look at what was opened: the name may have been given
  // to a pipe in between, and opening a pipe would wait for a writer for ever.
  FileDescriptor file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.IsOpen())
    throw OpenError(path, errno);
  if (::fstat(file.Get(), &status) != 0)
    throw FileError(FileError::Kind::OpenFailed, path, errno);
  if (auto refusal = RefusalOf(path, status, sizeLimit))
    throw *refusal;
  return file;
}

std::string ReadAll(const FileDescriptor& file, const std::string& path, std::uintmax_t sizeLimit) {
  std::string bytes;
  // A regular file is read straight into a string of its size, without copies or growth;
  // what it has beyond that size (it grew meanwhile), or a file of no known size, is read
  // on below piece by piece.
  struct stat status {};
  if (::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<std::uintmax_t>(status.st_size) <= sizeLimit) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(file.Get(), bytes.data() + filled, bytes.size() - filled);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        throw FileError(FileError::Kind::ReadFailed, path, errno);
      }
      if (got == 0)
        break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled < bytes.size()) {
      bytes.resize(filled);
      return bytes;
    }
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw FileError(FileError::Kind::ReadFailed, path, errno);
    }
    if (got == 0)
      return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > sizeLimit)
      throw FileError::TooLarge(path, sizeLimit);
  }
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
  RejectEmptyName(path);
  const fs::path target = FollowLinks(path);

  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno == ENOTDIR)
    throw FileError(FileError::Kind::FolderMissing, path, errno);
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
  if (!fd.IsOpen() && (errno == ENOENT || errno == ENOTDIR))
    throw FileError(FileError::Kind::FolderMissing, path, errno);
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
    error = WriteAllAt(fd.Get(), bytes, 0);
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
