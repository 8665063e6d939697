// SPDX-License-Identifier: MIT
#include "shell/settingsfilewindow.h"

#include "files/fileerror.h"
#include "framework/errorwords.h"
#include "settings/programsettings.h"
#include "settings/settingsfile.h"
#include "shell/settingwords.h"
#include "windowsettings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

// Lets the user mend a settings file that could not be read, and writes it back. The constructor
// shows the text with CRLF turned into LF and passes the error to ShowError, which puts its words
// above the editor and marks its line. On Save, accept takes Text(), checks its size and its
// settings, and writes it; an error in the settings goes back through ShowError and the window
// stays open. The dialog is therefore accepted only after the text has passed the check and been
// written.
CSettingsFileWindow::CSettingsFileWindow(QWidget* parent, std::string path, const std::string& text,
                                         const SettingError& error)
    : QDialog(parent), m_path(std::move(path)), m_crlf(text.find("\r\n") != std::string::npos) {
  setWindowTitle(QString::fromUtf8("設定ﾌｧｲﾙ"));
  auto* layout = new QVBoxLayout(this);
  m_message = new QLabel(this);
  m_message->setWordWrap(true);
  m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_message);
  auto* fileLine = new QLabel(QString::fromUtf8("設定ﾌｧｲﾙ: %1").arg(QString::fromStdString(m_path)), this);
  fileLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(fileLine);
  m_editor = new QPlainTextEdit(this);
  m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  QString shown = QString::fromUtf8(text);
  if (m_crlf)
    shown.replace(QString::fromUtf8("\r\n"), QString::fromUtf8("\n"));
  m_editor->setPlainText(shown);
  layout->addWidget(m_editor, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Save)->setText(QString::fromUtf8("保存(&S)"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsFileWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsFileWindow::reject);
  layout->addWidget(buttons);
  resize(640, 420);
  ShowError(error);
}

QString CSettingsFileWindow::Message() const { return m_message->text(); }

// The editor gives lines ending in LF, so a file that came with CRLF gets it back here. The result
// is the text as it will be written, which is why accept measures and checks this one.
std::string CSettingsFileWindow::Text() const {
  QString text = m_editor->toPlainText();
  if (m_crlf)
    text.replace(QString::fromUtf8("\n"), QString::fromUtf8("\r\n"));
  return text.toStdString();
}

void CSettingsFileWindow::ShowError(const SettingError& error) {
  const QByteArray program = QApplication::applicationName().toUtf8();
  m_message->setText(SettingErrorWords(error, program.constData()) +
                     QString::fromUtf8("\n\n下の設定ﾌｧｲﾙを直して「保存」を押すと、ﾌﾟﾛｸﾞﾗﾑが始まります。"
                                       "直すまでﾎﾟｰﾄには何も書き込みません。"));
  m_markedLine = error.facts().source.line;
  const QTextBlock block = m_editor->document()->findBlockByNumber(m_markedLine - 1);
  QList<QTextEdit::ExtraSelection> marks;
  if (block.isValid()) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(block);
    mark.format.setBackground(QColor(255, 220, 220));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks << mark;
    m_editor->setTextCursor(QTextCursor(block));
    m_editor->centerCursor();
  }
  // Set outside the test above, so an empty list takes away the mark of an earlier error.
  m_editor->setExtraSelections(marks);
  m_editor->setFocus();
}

void CSettingsFileWindow::accept() {
  const std::string text = Text();
  // The size is in bytes with the line ends in place. MendSettingsFile reads with the same limit,
  // so a longer file could not be opened here again.
  if (text.size() > MAX_SETTINGS_FILE_SIZE) {
    QMessageBox::warning(
        this, windowTitle(),
        QString::fromUtf8("設定ﾌｧｲﾙが大きすぎます (上限 %1 KB)。").arg(MAX_SETTINGS_FILE_SIZE / 1024));
    return;
  }
  try {
    // Checked before writing, so text that still has an error never replaces the file. The error
    // may be on another line than the first one, and ShowError moves the mark there.
    CheckSettingsText(WindowProgramSettings(), text, m_path);
  } catch (const SettingError& error) {
    ShowError(error);
    return;
  }
  try {
    WriteSettingsFileText(m_path, text);
  } catch (const FileError& error) {
    QMessageBox::warning(this, windowTitle(),
                         QString::fromUtf8("設定ﾌｧｲﾙ %1 に書けません (%2)。何も変わっていません。")
                             .arg(QString::fromStdString(m_path), SystemErrorWords(error.errorNumber())));
    return;
  }
  QDialog::accept();
}
