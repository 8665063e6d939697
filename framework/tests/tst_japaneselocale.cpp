// SPDX-License-Identifier: MIT
// The file chooser's sizes and dates are Japanese under any locale of the user's, and the
// user's environment is as it was once the application is made.
#include "framework/japaneselocale.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <optional>

class tst_JapaneseLocale : public QObject {
  Q_OBJECT

private slots:
  void theUsersVariablesAreGivenBack() {
    QCOMPARE(qgetenv("LC_ALL"), QByteArray("C"));
    QCOMPARE(qgetenv("LANG"), QByteArray("C"));
    QCOMPARE(qgetenv("LC_TIME"), QByteArray("C"));
    QVERIFY(!qEnvironmentVariableIsSet("LC_MESSAGES"));
    QVERIFY(!qEnvironmentVariableIsSet("LC_NUMERIC"));
  }

  // Qt sets the C library's locale from the environment while the application is made;
  // on a machine without the Japanese locale that fails and leaves it as it was, which
  // must then be the user's, as at the end, and not the "C" a process starts with.
  void theCLibrarysLocaleStaysTheUsersWhileTheApplicationIsMade() {
    if (std::setlocale(LC_MESSAGES, "ja_JP.UTF-8"))
      QSKIP("the Japanese locale is installed: the C library takes it, and nothing can differ");
    qunsetenv("LC_ALL");
    qputenv("LANG", "C.UTF-8");
    std::setlocale(LC_ALL, "C");
    QByteArray whileMade;
    {
      const CJapaneseSystemLocale japanese;
      std::setlocale(LC_ALL, "");
      whileMade = std::setlocale(LC_CTYPE, nullptr);
    }
    const QByteArray after = std::setlocale(LC_CTYPE, nullptr);
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    std::setlocale(LC_ALL, "");
    QCOMPARE(after, QByteArray("C.UTF-8"));
    QCOMPARE(whileMade, after);
  }

  void theSystemLocaleIsJapanese() { QCOMPARE(QLocale::system().language(), QLocale::Japanese); }

  // What QFileSystemModel shows in the chooser's size and date columns.
  void sizesAndDatesAreJapanese() {
    QTemporaryDir folder;
    QFile file(folder.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("out 1,100\r\n");
    file.close();
    QFileSystemModel model;
    const QModelIndex root = model.setRootPath(folder.path());
    QTRY_COMPARE(model.rowCount(root), 1);
    const QModelIndex name = model.index(0, 0, root);
    QCOMPARE(model.data(name.siblingAtColumn(1)).toString(), QString::fromUtf8("11 バイト"));
    const QString date = model.data(name.siblingAtColumn(3)).toString();
    QVERIFY2(QRegularExpression("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$").match(date).hasMatch(), qPrintable(date));
  }
};

// The application made as the programs make theirs, under an English user's locale.
int main(int argc, char** argv) {
  qputenv("LC_ALL", "C");
  qputenv("LANG", "C");
  qputenv("LC_TIME", "C");
  qunsetenv("LC_MESSAGES");
  qunsetenv("LC_NUMERIC");
  std::optional<QApplication> application;
  {
    const CJapaneseSystemLocale japanese;
    application.emplace(argc, argv);
  }
  tst_JapaneseLocale test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_japaneselocale.moc"
