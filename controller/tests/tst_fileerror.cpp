// SPDX-License-Identifier: MIT
// The message a user sees when a script file cannot be opened, read or written.
#include "controller/fileerror.h"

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
    QTest::newRow("no name") << int(ScriptFileError::Kind::NoName) << 0 << "ファイル名が指定されていません。";
    QTest::newRow("missing") << int(ScriptFileError::Kind::NotFound) << ENOENT
                             << "a.txt が見つかりませんでした。";
    QTest::newRow("folder") << int(ScriptFileError::Kind::IsDirectory) << EISDIR
                            << "a.txt はフォルダーです。";
    QTest::newRow("denied") << int(ScriptFileError::Kind::AccessDenied) << EACCES
                            << "a.txt にアクセスできません。アクセス権がありません。";
    QTest::newRow("read-only file system") << int(ScriptFileError::Kind::AccessDenied) << EROFS
                                           << "a.txt にアクセスできません。(Read-only file system)";
    QTest::newRow("immutable") << int(ScriptFileError::Kind::AccessDenied) << EPERM
                               << "a.txt にアクセスできません。(Operation not permitted)";
    QTest::newRow("device") << int(ScriptFileError::Kind::NotRegularFile) << 0
                            << "a.txt は通常のファイルではありません。";
    QTest::newRow("too large") << int(ScriptFileError::Kind::TooLarge) << 0
                               << "a.txt はスクリプトとしては大きすぎます (1024 KiB まで)。";
    QTest::newRow("write") << int(ScriptFileError::Kind::WriteFailed) << ENOSPC
                           << "a.txt の書き込み中にエラーが発生しました。";
  }
  void fileErrorNamesTheFile() {
    QFETCH(int, kind);
    QFETCH(int, errorNumber);
    QFETCH(QString, message);
    const ScriptFileError error(ScriptFileError::Kind(kind), "a.txt", errorNumber);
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
    ReportFileError(nullptr, ScriptFileError(ScriptFileError::Kind::NotFound, "x.txt", ENOENT));
    QCOMPARE(shown, QString("x.txt が見つかりませんでした。"));
  }
};

QTEST_MAIN(tst_FileError)
#include "tst_fileerror.moc"
