// SPDX-License-Identifier: MIT
#include "port/dmx/dmxmap.h"

#include <QtTest>

// The byte on DMX channels, in both modes and at the universe's end.
class tst_DmxMap : public QObject {
  Q_OBJECT

private slots:
  void theByteOnTheChannels_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("level"); // "" for the default
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QList<int>>("changed"); // channel, level, ...
    QTest::newRow("lines") << "" << "" << 1 << 0x05
                           << QList<int>{1, 255, 2, 0, 3, 255, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
    QTest::newRow("lines from 10, level 128")
        << "lines" << "128" << 10 << 0x81
        << QList<int>{10, 128, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 128};
    QTest::newRow("byte") << "byte" << "" << 7 << 128 << QList<int>{7, 128};
    QTest::newRow("byte, the level unused") << "byte" << "10" << 512 << 0xff << QList<int>{512, 255};
    QTest::newRow("lines at the end") << "lines" << "" << 510 << 0xff << QList<int>{510, 255, 511, 255, 512, 255};
  }
  void theByteOnTheChannels() {
    QFETCH(QString, mode);
    QFETCH(QString, level);
    QFETCH(int, first);
    QFETCH(int, byte);
    QFETCH(QList<int>, changed);
    KindSettingValues values;
    if (!mode.isEmpty())
      values["dmx-mode"] = mode.toStdString();
    if (!level.isEmpty())
      values["dmx-level"] = level.toStdString();
    const DmxMap map = DmxMapOf(unsigned(first), values);
    DmxLevels levels;
    levels.fill(7);
    map.Put(static_cast<std::uint8_t>(byte), levels);
    DmxLevels expected;
    expected.fill(7);
    for (qsizetype at = 0; at < changed.size(); at += 2)
      expected[std::size_t(changed[at] - 1)] = static_cast<std::uint8_t>(changed[at + 1]);
    QCOMPARE(levels, expected);
  }

  void outputsStopAtTheUniversesEnd() {
    QCOMPARE(DmxMapOf(1, {}).Outputs(), 8u);
    QCOMPARE(DmxMapOf(505, {}).Outputs(), 8u);
    QCOMPARE(DmxMapOf(510, {}).Outputs(), 3u);
    QCOMPARE(DmxMapOf(512, {{"dmx-mode", "byte"}}).Outputs(), 8u);
  }

  void channelsAndSettingsAccepted() {
    for (const char* good : {"1", "42", "512"})
      QVERIFY2(ParseDmxChannel(good), good);
    for (const char* bad : {"", "0", "513", "-1", "1x", " 1"})
      QVERIFY2(!ParseDmxChannel(bad), bad);
    const auto settings = DmxSettings();
    QCOMPARE(settings.size(), std::size_t(2));
    QVERIFY(settings[0].isValid("byte") && settings[0].isValid("lines") && !settings[0].isValid("bytes"));
    QVERIFY(settings[1].isValid("1") && settings[1].isValid("255") && !settings[1].isValid("0") &&
            !settings[1].isValid("256"));
  }
};

QTEST_APPLESS_MAIN(tst_DmxMap)
#include "tst_dmxmap.moc"
