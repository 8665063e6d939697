// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"

#include <stdexcept>
#include <string>
#include <string_view>

// A file (a script, or a chart written out) that could not be opened, read or written.
// Carries the path as typed and the reason, for the dialogs and bairo-script to show.
class FileError : public std::runtime_error {
public:
  enum class Kind {
    NoName,
    NotFound,
    IsDirectory,
    NotRegularFile, // a device, a pipe, a socket
    TooLarge,
    AccessDenied,
    OpenFailed,
    ReadFailed,
    WriteFailed
  };

  FileError(Kind kind, std::string path, int errorNumber);

  Kind kind() const { return m_kind; }
  const std::string& path() const { return m_path; }
  int errorNumber() const { return m_errorNumber; }

private:
  Kind m_kind;
  std::string m_path;
  int m_errorNumber;
};

// The largest script file that is read: far above any script a person writes, and
// small enough that a wrong name (a log, an image) is refused at once.
inline constexpr std::size_t MAX_SCRIPT_FILE_SIZE = 1024 * 1024;

// A script file open for reading, in text mode. It stays open until it is closed or
// destroyed, so a command can hold it for as long as it works on its text. Only a
// regular file of at most MAX_SCRIPT_FILE_SIZE bytes is read: a folder, a pipe or a
// device is refused without being opened, and nothing waits on a pipe put in its place
// while it is opened.
class CScriptFile {
public:
  // Throws FileError when the file cannot be opened.
  explicit CScriptFile(const std::string& path);
  CScriptFile(const CScriptFile&) = delete;
  CScriptFile& operator=(const CScriptFile&) = delete;

  // Every line of the file, each followed by CR LF. Throws FileError on a read error.
  std::string ReadScriptText();
  void Close();

private:
  std::string m_path;
  FileDescriptor m_fd;
};

// Opens, reads and closes.
std::string LoadScriptText(const std::string& path);

// Replaces the file's content with the text. Where the folder allows it and the file has
// one name and an owner the process can keep, the new content is written beside the file
// and put in its place only when all of it is on disk, so a failed save leaves the old
// file whole. Otherwise (another user's file in a shared folder, a file with hard links
// or an access control list, a folder the user may not write) the file is written in
// place, keeping its owner, mode, access control list and links. Symbolic links are
// followed; a loop of them, a device or a pipe is refused. Throws FileError.
void SaveScriptText(const std::string& path, std::string_view scriptText);

// The same replacement for bytes written as they are (no text-mode translation).
void ReplaceFileContents(const std::string& path, std::string_view bytes);

// The text-mode rules, on their own. Reading: CR LF is one LF, lines end at LF, and each
// line joins the text followed by CR LF.
std::string ScriptTextFromFileBytes(std::string_view fileBytes);
// Writing: a CR LF pair and a lone LF are both written as CR LF, so a loaded file saves
// back byte for byte.
std::string FileBytesFromScriptText(std::string_view scriptText);
