// SPDX-License-Identifier: MIT
#include "files/homefolder.h"

#include <QtTest>

// One reading of "~" for the path box, the file chooser and the settings file.
class tst_HomeFolder : public QObject {
  Q_OBJECT

private slots:
  void aTildeAtTheStartIsTheHomeFolder_data() {
    QTest::addColumn<QString>("home"); // "(unset)" for no $HOME
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("~ alone") << "/h"
                             << "~"
                             << "/h";
    QTest::newRow("~/ and a name") << "/h"
                                   << "~/a/b.txt"
                                   << "/h/a/b.txt";
    QTest::newRow("~ inside a name") << "/h"
                                     << "a~/b"
                                     << "a~/b";
    QTest::newRow("another user's ~") << "/h"
                                      << "~user/b"
                                      << "~user/b";
    QTest::newRow("absolute name") << "/h"
                                   << "/tmp/x"
                                   << "/tmp/x";
    QTest::newRow("no $HOME") << "(unset)"
                              << "~/b"
                              << "~/b";
    QTest::newRow("empty $HOME") << ""
                                 << "~/b"
                                 << "~/b";
    QTest::newRow("relative $HOME") << "h"
                                    << "~/b"
                                    << "~/b";
  }
  void aTildeAtTheStartIsTheHomeFolder() {
    QFETCH(QString, home);
    QFETCH(QString, name);
    QFETCH(QString, expanded);
    const EnvironmentLookup environment = [&](const std::string& variable) -> std::optional<std::string> {
      if (variable != "HOME" || home == "(unset)")
        return std::nullopt;
      return home.toStdString();
    };
    QCOMPARE(QString::fromStdString(ExpandHome(name.toStdString(), environment)), expanded);
    const bool hasHome = home.startsWith('/');
    QCOMPARE(HomeFolder(environment).has_value(), hasHome);
  }
};

QTEST_APPLESS_MAIN(tst_HomeFolder)
#include "tst_homefolder.moc"
