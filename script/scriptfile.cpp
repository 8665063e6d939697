// SPDX-License-Identifier: MIT
#include "script/scriptfile.h"

#include "files/filecontents.h"

CScriptFile::CScriptFile(const std::string& path)
    : m_path(path), m_fd(OpenForReading(path, MAX_SCRIPT_FILE_SIZE)) {}

void CScriptFile::Close() { (void)m_fd.Close(); }

std::string CScriptFile::ReadScriptText() { return ScriptTextFromFileBytes(ReadFileBytes()); }

std::string CScriptFile::ReadFileBytes() { return ReadAll(m_fd, m_path, MAX_SCRIPT_FILE_SIZE); }

std::string LoadScriptText(const std::string& path) {
  CScriptFile file(path);
  return file.ReadScriptText();
}

std::string LoadScriptFileBytes(const std::string& path) {
  CScriptFile file(path);
  return file.ReadFileBytes();
}

void SaveScriptText(const std::string& path, std::string_view scriptText) {
  ReplaceFileContents(path, FileBytesFromScriptText(scriptText));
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
