// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>

// A file (a script, the settings file, a chart written out) that could not be opened,
// read or written. Carries the facts: the path as given, what went wrong and the system's
// reason, and for some kinds what was in the way. what() gives them in English for the
// terminal; the windows word the same facts in their own language.
class FileError : public std::runtime_error {
public:
  enum class Kind {
    NoName,
    NotFound,
    IsDirectory,
    NotRegularFile, // a device, a pipe, a socket
    TooLarge,
    UntrustedLink, // a link in a shared folder planted by someone else
    AccessDenied,
    OpenFailed,
    ReadFailed,
    WriteFailed,
    FolderMissing, // a save into a folder that is not there (or is a file)
  };

  FileError(Kind kind, std::string path, int errorNumber);
  // A file larger than sizeLimit bytes, the most that is read of it.
  static FileError TooLarge(std::string path, std::uintmax_t sizeLimit);
  // The symbolic link at link, on the way to path, was not followed: it lies in a sticky
  // folder every user may write, and its owner is neither the folder's nor this process's.
  static FileError UntrustedLink(std::string path, std::string link, uid_t owner);

  Kind kind() const { return m_facts.kind; }
  const std::string& path() const { return m_facts.path; }
  int errorNumber() const { return m_facts.errorNumber; }
  std::uintmax_t sizeLimit() const { return m_facts.sizeLimit; }
  const std::string& link() const { return m_facts.link; }
  uid_t linkOwner() const { return m_facts.linkOwner; }
  // The owner's user name, empty when the number has no account.
  const std::string& linkOwnerName() const { return m_facts.linkOwnerName; }

private:
  struct Facts {
    Kind kind;
    std::string path = {};
    int errorNumber = 0;
    std::uintmax_t sizeLimit = 0;
    std::string link = {};
    uid_t linkOwner = 0;
    std::string linkOwnerName = {};
  };
  explicit FileError(Facts facts);
  static std::string Describe(const Facts& facts);

  Facts m_facts;
};
