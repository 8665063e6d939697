// SPDX-License-Identifier: MIT
#include "framework/fileerror.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstring>

QString FileErrorMessage(const ScriptFileError& error) {
  const QString name = QString::fromLocal8Bit(error.path());
  const QString reason = QString::fromLocal8Bit(std::strerror(error.errorNumber()));
  switch (error.kind()) {
  case ScriptFileError::Kind::NoName:
    return QStringLiteral("ファイル名が指定されていません。");
  case ScriptFileError::Kind::NotFound:
    return QStringLiteral("%1 が見つかりませんでした。").arg(name);
  case ScriptFileError::Kind::IsDirectory:
    return QStringLiteral("%1 はフォルダーです。ファイルを指定してください。").arg(name);
  case ScriptFileError::Kind::AccessDenied:
    return QStringLiteral("%1 にアクセスできません。アクセス権がありません。").arg(name);
  case ScriptFileError::Kind::OpenFailed:
    return QStringLiteral("%1 を開けませんでした。(%2)").arg(name, reason);
  case ScriptFileError::Kind::ReadFailed:
    return QStringLiteral("%1 の読み込み中にエラーが発生しました。(%2)").arg(name, reason);
  case ScriptFileError::Kind::WriteFailed:
    return QStringLiteral("%1 の書き込み中にエラーが発生しました。(%2)").arg(name, reason);
  }
  return QString::fromLocal8Bit(error.what());
}

void ReportFileError(QWidget* parent, const ScriptFileError& error) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), FileErrorMessage(error),
                  QMessageBox::Ok, parent);
  box.exec();
}
