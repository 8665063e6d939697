// SPDX-License-Identifier: MIT
#include "files/fileerror.h"

#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::string UserNameOf(uid_t user) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {};
  return found->pw_name;
}

} // namespace

FileError::FileError(Kind kind, std::string path, int errorNumber)
    : FileError(Facts{.kind = kind, .path = std::move(path), .errorNumber = errorNumber}) {}

FileError FileError::TooLarge(std::string path, std::uintmax_t sizeLimit) {
  return FileError(Facts{.kind = Kind::TooLarge, .path = std::move(path), .sizeLimit = sizeLimit});
}

FileError FileError::UntrustedLink(std::string path, std::string link, uid_t owner) {
  return FileError(Facts{.kind = Kind::UntrustedLink,
                         .path = std::move(path),
                         .errorNumber = EACCES,
                         .link = std::move(link),
                         .linkOwner = owner,
                         .linkOwnerName = UserNameOf(owner)});
}

FileError::FileError(Facts facts) : std::runtime_error(Describe(facts)), m_facts(std::move(facts)) {}

std::string FileError::Describe(const Facts& facts) {
  std::string text;
  switch (facts.kind) {
  case Kind::NoName:
    return "no file name given";
  case Kind::NotFound:
    text = "no such file";
    break;
  case Kind::FolderMissing:
    text = "no such folder";
    break;
  case Kind::IsDirectory:
    text = "is a directory";
    break;
  case Kind::NotRegularFile:
    return facts.path + ": not a regular file (a device, pipe or socket)";
  case Kind::TooLarge:
    return facts.path + ": larger than " + std::to_string(facts.sizeLimit / 1024) + " KiB, the most read";
  case Kind::UntrustedLink: {
    const std::string owner = facts.linkOwnerName.empty()
                                  ? "user " + std::to_string(facts.linkOwner)
                                  : facts.linkOwnerName + " (" + std::to_string(facts.linkOwner) + ")";
    return facts.path + ": the link " + facts.link + " is not followed: it belongs to " + owner +
           ", who owns neither its shared folder nor this process";
  }
  case Kind::AccessDenied:
    text = "permission denied";
    break;
  case Kind::OpenFailed:
    text = "cannot open";
    break;
  case Kind::ReadFailed:
    text = "read error";
    break;
  case Kind::WriteFailed:
    text = "write error";
    break;
  }
  if (facts.errorNumber != 0)
    text += std::string(" (") + std::strerror(facts.errorNumber) + ")";
  return facts.path + ": " + text;
}
