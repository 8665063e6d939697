// SPDX-License-Identifier: MIT
#pragma once

#include "settings/settings.h"

#include <QDialog>
#include <QString>
#include <string>

class QLabel;
class QPlainTextEdit;

// The settings file's text, open to be mended, when a line of it cannot be used (an
// unknown key or group, a line cut off, a value not accepted): that line is marked and said
// in words. 保存 checks the text as the programs read the file and writes it only when
// every line can be used; else it marks the line at fault and stays. It comes before the
// outputs are opened: no program drives them with a setting it cannot read.
class CSettingsFileWindow final : public QDialog {
public:
  // text: the file's bytes; error: what is wrong on which of its lines.
  CSettingsFileWindow(QWidget* parent, std::string path, const std::string& text, const SettingError& error);

  QPlainTextEdit* Editor() const { return m_editor; }
  // What is wrong, in words.
  QString Message() const;
  // The line marked, from 1; 0 for none.
  int MarkedLine() const { return m_markedLine; }
  // The text as it would be written: the file's own line ends.
  std::string Text() const;

  // 保存: checks, writes and closes, or says what is wrong and stays.
  void accept() override;

private:
  void ShowError(const SettingError& error);

  std::string m_path;
  bool m_crlf = false;
  QLabel* m_message = nullptr;
  QPlainTextEdit* m_editor = nullptr;
  int m_markedLine = 0;
};
