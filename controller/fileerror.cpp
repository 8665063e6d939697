// SPDX-License-Identifier: MIT
#include "fileerror.h"

#include "framework/errorwords.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cerrno>
#include <filesystem>

QString FileErrorMessage(const FileError& error) {
  const QString name = QString::fromLocal8Bit(error.path());
  const QString reason = SystemErrorWords(error.errorNumber());
  switch (error.kind()) {
  case FileError::Kind::NoName:
    return QStringLiteral("ﾌｧｲﾙ名が指定されていません。");
  case FileError::Kind::NotFound:
    return QStringLiteral("%1 が見つかりませんでした。").arg(name);
  case FileError::Kind::FolderMissing:
    return QString::fromUtf8("%1 に保存できません。ﾌｫﾙﾀﾞｰ %2 がありません。")
        .arg(name, QString::fromLocal8Bit(std::filesystem::path(error.path()).parent_path().string()));
  case FileError::Kind::IsDirectory:
    return QStringLiteral("%1 はﾌｫﾙﾀﾞｰです。ﾌｧｲﾙを指定してください。").arg(name);
  case FileError::Kind::NotRegularFile:
    return QStringLiteral("%1 は通常のﾌｧｲﾙではありません。ﾃﾞﾊﾞｲｽやﾊﾟｲﾌﾟは使えません。").arg(name);
  case FileError::Kind::TooLarge:
    return QStringLiteral("%1 はｽｸﾘﾌﾟﾄとしては大きすぎます (上限 %2 ｷﾛﾊﾞｲﾄ)。")
        .arg(name, QString::number(error.sizeLimit() / 1024));
  case FileError::Kind::UntrustedLink: {
    const QString owner = error.linkOwnerName().empty()
                              ? QStringLiteral("ﾕｰｻﾞｰ番号 %1").arg(error.linkOwner())
                              : QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(error.linkOwnerName()),
                                                              QString::number(error.linkOwner()));
    return QStringLiteral("%1 を安全のため開きませんでした。共有ﾌｫﾙﾀﾞｰにあるﾘﾝｸ %2 は %3 のものです。"
                          "ﾌｫﾙﾀﾞｰの所有者でも自分でもないﾕｰｻﾞｰが作ったﾘﾝｸはたどりません。")
        .arg(name, QString::fromLocal8Bit(error.link()), owner);
  }
  case FileError::Kind::AccessDenied:
    // A read-only file system or an immutable file is not a matter of permissions.
    if (error.errorNumber() != EACCES)
      return QStringLiteral("%1 にｱｸｾｽできません (%2)。").arg(name, reason);
    return QStringLiteral("%1 にｱｸｾｽできません。ｱｸｾｽ権がありません。").arg(name);
  case FileError::Kind::OpenFailed:
    return QStringLiteral("%1 を開けませんでした (%2)。").arg(name, reason);
  case FileError::Kind::ReadFailed:
    return QStringLiteral("%1 の読み込み中にｴﾗｰが発生しました (%2)。").arg(name, reason);
  case FileError::Kind::WriteFailed:
    return QStringLiteral("%1 の書き込み中にｴﾗｰが発生しました (%2)。").arg(name, reason);
  }
  return QString::fromLocal8Bit(error.what());
}

void ReportFileError(QWidget* parent, const FileError& error) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), FileErrorMessage(error),
                  QMessageBox::Ok, parent);
  box.exec();
}
