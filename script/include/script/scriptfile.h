// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"
#include "files/fileerror.h"

#include <cstddef>
#include <string>
#include <string_view>

// The largest script file that is read: far above any script a person writes, and
// small enough that a wrong name (a log, an image) is refused at once.
inline constexpr std::size_t MAX_SCRIPT_FILE_SIZE = 1024 * 1024;

// A script file open for reading, in text mode. It stays open until it is closed or
// destroyed, so a command can hold it for as long as it works on its text. Only a
// regular file of at most MAX_SCRIPT_FILE_SIZE bytes is read, as OpenForReading opens
// it.
class CScriptFile {
public:
  // Throws FileError when the file cannot be opened.
  explicit CScriptFile(const std::string& path);
  CScriptFile(const CScriptFile&) = delete;
  CScriptFile& operator=(const CScriptFile&) = delete;

  // Every line of the file, each followed by CR LF. Throws FileError on a read error.
  std::string ReadScriptText();
  // The file's bytes as they are, for a walk that reads them in place.
  std::string ReadFileBytes();
  void Close();

private:
  std::string m_path;
  FileDescriptor m_fd;
};

// Opens, reads and closes.
std::string LoadScriptText(const std::string& path);
std::string LoadScriptFileBytes(const std::string& path);

// Replaces the file's content with the text, as ReplaceFileContents does. Throws
// FileError.
void SaveScriptText(const std::string& path, std::string_view scriptText);

// The text-mode rules, on their own. Reading: CR LF is one LF, lines end at LF, and each
// line joins the text followed by CR LF.
std::string ScriptTextFromFileBytes(std::string_view fileBytes);
// Writing: a CR LF pair and a lone LF are both written as CR LF, so a loaded file saves
// back byte for byte.
std::string FileBytesFromScriptText(std::string_view scriptText);
