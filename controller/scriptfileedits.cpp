// SPDX-License-Identifier: MIT
// The controller's script file: loaded from the path box, the chooser or a drop, saved back,
// and the questions asked before unsaved edits or another file would be lost.
#include "controller/controllerdialog.h"

#include "fileerror.h"
#include "files/homefolder.h"
#include "framework/boxtext.h"
#include "script/scriptfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>

namespace {

// The file a name typed in the path box leads to, named in full for the questions
// before a save; empty for an empty box.
std::string FullPathOf(const std::string& typed) {
  if (typed.empty())
    return {};
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(ExpandHome(typed), error);
  return error ? ExpandHome(typed) : full.string();
}

// Where the example scripts are: installed beside the program, else in the source tree.
QString ExamplesFolder() {
  const QString installed = QCoreApplication::applicationDirPath() + "/" + BAIRO_EXAMPLES_FROM_PROGRAM;
  if (QFileInfo(installed).isDir())
    return QDir::cleanPath(installed);
  return QString::fromUtf8(BAIRO_EXAMPLES_IN_TREE);
}

} // namespace

QString CControllerDialog::UnsavedEditsQuestion(const std::string& fileName) {
  const QString edited = QString::fromUtf8("ｽｸﾘﾌﾟﾄの変更が保存されていません。");
  if (fileName.empty())
    return edited + QString::fromUtf8("保存しますか?");
  return edited + QString::fromUtf8("%1 に保存しますか?").arg(BoxTextFromBytes(fileName));
}

bool CControllerDialog::ConfirmUnsavedEdits() {
  // The boxes are read without copying them into the members: a cancel copies nothing.
  if (BytesFromBoxText(ScriptBox()->toPlainText()) == m_savedScriptText)
    return true;
  const std::string fileName = FullPathOf(BytesFromBoxText(PathBox()->text()));
  QMessageBox question(QMessageBox::Question, QCoreApplication::applicationName(),
                       UnsavedEditsQuestion(fileName),
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  question.button(QMessageBox::Save)->setText(QString::fromUtf8("保存する"));
  question.button(QMessageBox::Discard)->setText(QString::fromUtf8("保存しない"));
  question.button(QMessageBox::Cancel)->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
  question.setDefaultButton(QMessageBox::Save);
  switch (question.exec()) {
  case QMessageBox::Save:
    UpdateData(true);
    return SaveScript();
  case QMessageBox::Discard:
    return true;
  default:
    return false;
  }
}

void CControllerDialog::OnSave() {
  UpdateData(true);
  SaveScript();
}

bool CControllerDialog::SaveScript() {
  const std::string path = ExpandHome(m_fileName);
  if (!ConfirmOverwrite(path))
    return false;
  try {
    SaveScriptText(path, m_scriptText);
    RememberSavedFile(path);
    return true;
  } catch (const FileError& error) {
    ReportFileError(this, error);
    return false;
  }
}

QString CControllerDialog::OverwriteQuestion(const std::string& fileName, OverwriteReason reason) {
  const QString why = reason == OverwriteReason::ChangedSince
                          ? QString::fromUtf8("%1 は、読み込んだか保存した後に変更されています。")
                          : QString::fromUtf8("%1 は既に存在します。");
  return why.arg(BoxTextFromBytes(fileName)) + QString::fromUtf8("上書きしますか?");
}

bool CControllerDialog::ConfirmOverwrite(const std::string& path) {
  const std::optional<FileStamp> onDisk = FileStampOf(path);
  if (!onDisk || onDisk == m_savedFile)
    return true;
  // The same file, or another put under the same name since: changed, to the user.
  const std::string fullPath = FullPathOf(path);
  const OverwriteReason reason = (m_savedFile && m_savedFile->IsSameFile(*onDisk)) || fullPath == m_savedPath
                                     ? OverwriteReason::ChangedSince
                                     : OverwriteReason::NotTheFileLoaded;
  QMessageBox question(QMessageBox::Warning, QCoreApplication::applicationName(),
                       OverwriteQuestion(fullPath, reason), QMessageBox::Yes | QMessageBox::Cancel, this);
  question.button(QMessageBox::Yes)->setText(QString::fromUtf8("上書きする"));
  question.button(QMessageBox::Cancel)->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
  question.setDefaultButton(QMessageBox::Cancel);
  return question.exec() == QMessageBox::Yes;
}

void CControllerDialog::RememberSavedFile(const std::string& path) {
  m_savedScriptText = m_scriptText;
  m_savedPath = FullPathOf(path);
  m_savedFile = FileStampOf(path);
}

void CControllerDialog::TakeLoadedText(std::string scriptText, const std::string& path) {
  m_scriptText = std::move(scriptText);
  RememberSavedFile(path);
  UpdateData(false);
}

void CControllerDialog::LoadFile(const std::string& fileName) {
  PathBox()->setText(BoxTextFromBytes(fileName));
  UpdateData(true);
  try {
    const std::string path = ExpandHome(m_fileName);
    TakeLoadedText(LoadScriptText(path), path);
  } catch (const FileError& error) {
    ReportFileError(this, error);
  }
}

QString CControllerDialog::ChooserStartFolder() const {
  const std::string typed = BytesFromBoxText(PathBox()->text());
  if (!typed.empty()) {
    const QFileInfo file(QString::fromStdString(FullPathOf(typed)));
    if (file.dir().exists())
      return file.path();
  }
  return ExamplesFolder();
}

QString CControllerDialog::ChooseScriptFile(const QString& startFolder) {
  QFileDialog chooser(this, QString::fromUtf8("ｽｸﾘﾌﾟﾄを開く"), startFolder);
  chooser.setFileMode(QFileDialog::ExistingFile);
  // Qt sizes the chooser's size, type and date columns for English texts: the Japanese
  // ones (907 バイト, 平文テキストドキュメント, 2027/01/04 17:21) were cut. Each folder's
  // listing widens them to what its headings and cells need; the names take the rest.
  auto* view = chooser.findChild<QTreeView*>();
  auto* model = chooser.findChild<QFileSystemModel*>();
  if (view && model)
    connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
      QHeaderView& header = *view->header();
      int others = 0;
      for (int column = 1; column < header.count(); ++column) {
        view->resizeColumnToContents(column);
        others += header.isSectionHidden(column) ? 0 : header.sectionSize(column);
      }
      view->resizeColumnToContents(0);
      header.resizeSection(0, std::max(header.sectionSize(0), view->viewport()->width() - others));
    });
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
    return {};
  return chooser.selectedFiles().constFirst();
}

void CControllerDialog::OnChooseFile() {
  const QString chosen = ChooseScriptFile(ChooserStartFolder());
  if (chosen.isEmpty() || !ConfirmUnsavedEdits())
    return;
  LoadFile(BytesFromBoxText(chosen));
}

bool CControllerDialog::TakeDroppedFile(QDropEvent* drop) {
  const QList<QUrl> urls = drop->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) {
    QMessageBox refusal(QMessageBox::Warning, QCoreApplication::applicationName(),
                        QString::fromUtf8("このｺﾝﾋﾟｭｰﾀｰのﾌｧｲﾙだけを指定できます。\n%1")
                            .arg(urls.isEmpty() ? QString() : urls.first().toDisplayString()),
                        QMessageBox::Ok, this);
    refusal.exec();
    return false;
  }
  PathBox()->setText(urls.first().toLocalFile());
  return true;
}

bool CControllerDialog::eventFilter(QObject* watched, QEvent* event) {
  // A dragged file goes into the path box wherever it is dropped; nothing of it is
  // pasted into either box.
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (!drag->mimeData()->hasUrls())
      break;
    drag->acceptProposedAction();
    return true;
  }
  case QEvent::Drop: {
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasUrls())
      break;
    if (TakeDroppedFile(drop))
      drop->acceptProposedAction();
    else
      drop->ignore();
    return true;
  }
  default:
    break;
  }
  return CMainDialog::eventFilter(watched, event);
}
