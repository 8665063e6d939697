// SPDX-License-Identifier: MIT
// The file chooser's sizes and dates are Japanese under any locale of the user's, and the
// user's environment is as it was once the application is made.
#include "framework/japaneselocale.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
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
