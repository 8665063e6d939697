// SPDX-License-Identifier: MIT
// The message a user sees when a script file cannot be opened, read or written.
#include "fileerror.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class tst_FileError : public QObject {
  Q_OBJECT

private slots:
  void fileErrorNamesTheFile_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << int(FileError::Kind::NoName) << 0 << "ファイル名が指定されていません。";
    QTest::newRow("missing") << int(FileError::Kind::NotFound) << ENOENT << "a.txt が見つかりませんでした。";
    QTest::newRow("folder") << int(FileError::Kind::IsDirectory) << EISDIR << "a.txt はフォルダーです。";
    QTest::newRow("denied") << int(FileError::Kind::AccessDenied) << EACCES
                            << "a.txt にアクセスできません。アクセス権がありません。";
    QTest::newRow("read-only file system") << int(FileError::Kind::AccessDenied) << EROFS
                                           << "a.txt にアクセスできません。(Read-only file system)";
    QTest::newRow("immutable") << int(FileError::Kind::AccessDenied) << EPERM
                               << "a.txt にアクセスできません。(Operation not permitted)";
    QTest::newRow("device") << int(FileError::Kind::NotRegularFile) << 0
                            << "a.txt は通常のファイルではありません。";
    QTest::newRow("too large") << int(FileError::Kind::TooLarge) << 0
                               << "a.txt はスクリプトとしては大きすぎます (1024 KiB まで)。";
    QTest::newRow("write") << int(FileError::Kind::WriteFailed) << ENOSPC
                           << "a.txt の書き込み中にエラーが発生しました。";
  }
  void fileErrorNamesTheFile() {
    QFETCH(int, kind);
    QFETCH(int, errorNumber);
    QFETCH(QString, message);
    const FileError error(FileError::Kind(kind), "a.txt", errorNumber);
    QVERIFY2(FileErrorMessage(error).startsWith(message), qPrintable(FileErrorMessage(error)));
  }

  void fileErrorIsAModalMessageBox() {
    QString shown;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        box->accept();
      }
    });
    ReportFileError(nullptr, FileError(FileError::Kind::NotFound, "x.txt", ENOENT));
    QCOMPARE(shown, QString("x.txt が見つかりませんでした。"));
  }
};

QTEST_MAIN(tst_FileError)
#include "tst_fileerror.moc"
