// SPDX-License-Identifier: MIT
// The message a user sees when a script file cannot be opened, read or written.
#include "fileerror.h"
#include "files/filecontents.h"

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
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << int(FileError::Kind::NoName) << 0 << ""
                             << "ﾌｧｲﾙ名が指定されていません。";
    QTest::newRow("missing") << int(FileError::Kind::NotFound) << ENOENT << "a.txt"
                             << "a.txt が見つかりませんでした。";
    QTest::newRow("folder") << int(FileError::Kind::IsDirectory) << EISDIR << "a.txt"
                            << "a.txt はﾌｫﾙﾀﾞｰです。";
    QTest::newRow("denied") << int(FileError::Kind::AccessDenied) << EACCES << "a.txt"
                            << "a.txt にｱｸｾｽできません。ｱｸｾｽ権がありません。";
    QTest::newRow("read-only file system") << int(FileError::Kind::AccessDenied) << EROFS << "a.txt"
                                           << "a.txt にｱｸｾｽできません (読み取り専用のﾌｧｲﾙｼｽﾃﾑです)。";
    QTest::newRow("immutable") << int(FileError::Kind::AccessDenied) << EPERM << "a.txt"
                               << "a.txt にｱｸｾｽできません (操作が許可されていません)。";
    QTest::newRow("device") << int(FileError::Kind::NotRegularFile) << 0 << "a.txt"
                            << "a.txt は通常のﾌｧｲﾙではありません。";
    QTest::newRow("too large") << int(FileError::Kind::TooLarge) << 0 << "a.txt"
                               << "a.txt はｽｸﾘﾌﾟﾄとしては大きすぎます (上限 1024 ｷﾛﾊﾞｲﾄ)。";
    QTest::newRow("write") << int(FileError::Kind::WriteFailed) << ENOSPC << "a.txt"
                           << "a.txt の書き込み中にｴﾗｰが発生しました (";
    QTest::newRow("link of another user")
        << int(FileError::Kind::UntrustedLink) << EACCES << "/tmp/a.txt"
        << "/tmp/a.txt を安全のため開きませんでした。共有ﾌｫﾙﾀﾞｰにあるﾘﾝｸ /tmp/link は ﾕｰｻﾞｰ番号 4242 "
           "のものです。"
           "ﾌｫﾙﾀﾞｰの所有者でも自分でもないﾕｰｻﾞｰが作ったﾘﾝｸはたどりません。";
    // A name is put in whole, whatever it holds: "%1" in it is not a place for the next.
    for (const auto& [kind, what] :
         {std::pair{FileError::Kind::NotFound, "missing"}, std::pair{FileError::Kind::TooLarge, "too large"},
          std::pair{FileError::Kind::OpenFailed, "cannot open"},
          std::pair{FileError::Kind::UntrustedLink, "link of another user"}})
      QTest::addRow("%s, %%1 in the name", what)
          << int(kind) << ENOENT << "a%1%2.txt" << QString("a%1%2.txt ");
  }
  void fileErrorNamesTheFile() {
    QFETCH(int, kind);
    QFETCH(int, errorNumber);
    QFETCH(QString, name);
    QFETCH(QString, message);
    const std::string path = name.toStdString();
    const FileError error = FileError::Kind(kind) == FileError::Kind::TooLarge
                                ? FileError::TooLarge(path, 1024 * 1024)
                            : FileError::Kind(kind) == FileError::Kind::UntrustedLink
                                ? FileError::UntrustedLink(path, "/tmp/link", 4242)
                                : FileError(FileError::Kind(kind), path, errorNumber);
    const QString shown = FileErrorMessage(error);
    QVERIFY2(shown.startsWith(message), qPrintable(shown));
    // Every place is filled: none is left bare for the user to see.
    QCOMPARE(shown.count('%'), name.count('%'));
  }

  // A save into a folder that is not there names the folder, not the file it would make.
  void aSaveIntoAMissingFolderSaysSo_data() {
    QTest::addColumn<QString>("within"); // in the test's folder
    QTest::addColumn<QString>("folder"); // the one that is missing
    QTest::newRow("a missing folder") << "nodir/x.txt"
                                      << "nodir";
    QTest::newRow("a missing folder's folder") << "a/b/x.txt"
                                               << "a/b";
    QTest::newRow("a file taken for a folder") << "file/x.txt"
                                               << "file";
  }
  void aSaveIntoAMissingFolderSaysSo() {
    QFETCH(QString, within);
    QFETCH(QString, folder);
    QTemporaryDir root;
    QFile(root.filePath("file")).open(QIODevice::WriteOnly);
    const QString path = root.filePath(within);
    try {
      ReplaceFileContents(path.toStdString(), "out 1,1\r\n");
      QFAIL("saved into a folder that is not there");
    } catch (const FileError& error) {
      QCOMPARE(FileErrorMessage(error), QString::fromUtf8("%1 に保存できません。ﾌｫﾙﾀﾞｰ %2 がありません。")
                                            .arg(path, root.filePath(folder)));
    }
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
