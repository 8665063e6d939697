// SPDX-License-Identifier: MIT
#include "port/ola/olaoutput.h"

#include <QtTest>

// The ola: settings; the outputs themselves are tested on a real olad (tst_olascript).
class tst_Ola : public QObject {
  Q_OBJECT

private slots:
  void settings_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("universe");
    QTest::addColumn<int>("channel");
    QTest::newRow("universe") << "ola:1" << true << 1 << 1;
    // 505 to 512 are a universe's last eight channels, so D0-D7 just fit.
    QTest::newRow("universe, channel") << "ola:7:505" << true << 7 << 505;
    // A refused row's numbers are not compared: settings() returns before it reaches them.
    QTest::newRow("universe 0") << "ola:0" << false << 0 << 0;
    QTest::newRow("no universe") << "ola:" << false << 0 << 0;
    QTest::newRow("word alone") << "ola" << false << 0 << 0;
    QTest::newRow("channel 0") << "ola:1:0" << false << 0 << 0;
    QTest::newRow("channel 513") << "ola:1:513" << false << 0 << 0;
    // Only the first colon splits the text, so the channel parser gets 1:1 and refuses it.
    QTest::newRow("more fields") << "ola:1:1:1" << false << 0 << 0;
    QTest::newRow("a host") << "ola:localhost:1" << false << 0 << 0;
  }
  void settings() {
    QFETCH(QString, setting);
    QFETCH(bool, taken);
    const auto parsed = ParseOlaSetting(setting.toStdString());
    QCOMPARE(parsed.has_value(), taken);
    QCOMPARE(OlaOutputKind().Parses(setting.toStdString()), taken);
    // Past this point the optional is dereferenced, which needs a value.
    if (!taken)
      return;
    QTEST(int(parsed->universe), "universe");
    QTEST(int(parsed->channel), "channel");
  }

  void itsOwnSettings() {
    const auto settings = OlaOutputKind().settings;
    QStringList keys;
    for (const KindSetting& setting : settings)
      keys << QString::fromUtf8(setting.key.data(), qsizetype(setting.key.size()));
    // The order counts as well as the names: RpcPort finds ola-port by its index, 2.
    QCOMPARE(keys, (QStringList{"dmx-mode", "dmx-level", "ola-port"}));
    // The default port, then the first number outside each end of 1 to 65535.
    QVERIFY(settings[2].isValid("9010") && !settings[2].isValid("0") && !settings[2].isValid("65536"));
  }
};

QTEST_APPLESS_MAIN(tst_Ola)
#include "tst_ola.moc"
