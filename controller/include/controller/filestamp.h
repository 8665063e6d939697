// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// Which file a name leads to (symbolic links followed) and how it stood at one moment:
// enough to tell, before a save, whether the file is the one last loaded or saved and
// whether anyone changed it since.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNanoseconds = 0;
  long long changedNanoseconds = 0;

  bool IsSameFile(const FileStamp& other) const { return device == other.device && inode == other.inode; }
  bool operator==(const FileStamp&) const = default;
};

// Empty when nothing is there (or the name cannot be looked up).
std::optional<FileStamp> FileStampOf(const std::string& path);
