// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"

#include <string>
#include <variant>
#include <vector>

// The folder of scripts a station plays by name (mqtt-scripts). A file is read only
// through the folder's own descriptor, by a plain name (IsPlainScriptName), never
// through a link, and only when it is a regular file of at most MAX_SCRIPT_FILE_SIZE.
class ScriptsFolder {
public:
  // Throws std::runtime_error, in words for a user, when the folder cannot be opened.
  explicit ScriptsFolder(const std::string& path);

  // The plain names of the regular files in it, sorted.
  std::vector<std::string> Scripts() const;
  // Whether name is one of them now.
  bool Has(const std::string& name) const;

  // The file's bytes, or why it was not read (in English, the name quoted by the caller).
  struct Refusal {
    std::string why;
  };
  std::variant<std::string, Refusal> Read(const std::string& name) const;

  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
  FileDescriptor m_folder;
};
