// SPDX-License-Identifier: MIT
#include "envelope/enveloperules.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The durations per line as "D0=... D7=...", "-" for none.
QString DurationsText(const std::array<std::optional<std::chrono::nanoseconds>, 8>& durations) {
  // Eight items are always joined, so the text of an accepted setting is never empty and the table
  // can use an empty string for a refusal.
  QStringList items;
  for (const auto& duration : durations)
    items << (duration ? QString::fromStdString(RuleDurationText(*duration)) : "-");
  return items.join(' ');
}

} // namespace

// The tables turn parsed values back into short text or a number and compare that, with a separate
// marker for a refused setting. The last test checks how the four settings are combined into one
// set of rules.
class tst_EnvelopeRules : public QObject {
  Q_OBJECT

private slots:
  void readsLineDurations_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("durations"); // empty: refused
    QTest::newRow("none") << "none" << "- - - - - - - -";
    QTest::newRow("every line") << "10s" << "10s 10s 10s 10s 10s 10s 10s 10s";
    QTest::newRow("per line") << "D3=10s,D6=500ms" << "- - - 10s - - 500ms -";
    // The duration without a line fills the lines that have none of their own, even when it comes
    // after D1's, and the space after the comma is accepted.
    QTest::newRow("every line and one's own, in any order") << "D1=2min, 1h" << "1h 2min 1h 1h 1h 1h 1h 1h";
    QTest::newRow("the shortest") << "1ms" << "1ms 1ms 1ms 1ms 1ms 1ms 1ms 1ms";
    QTest::newRow("the longest") << "D7=24h" << "- - - - - - - 24h";
    QTest::newRow("beyond a day") << "25h" << "";
    QTest::newRow("zero") << "0" << "";
    QTest::newRow("no unit") << "500" << "";
    QTest::newRow("a unit it does not take") << "500us" << "";
    QTest::newRow("negative") << "-5s" << "";
    QTest::newRow("a line out of 0-7") << "D8=1s" << "";
    QTest::newRow("a line given twice") << "D1=1s,D1=2s" << "";
    QTest::newRow("two durations for every line") << "1s,2s" << "";
    QTest::newRow("an empty item") << "D1=1s," << "";
    QTest::newRow("empty") << "" << "";
  }
  void readsLineDurations() {
    QFETCH(QString, setting);
    QFETCH(QString, durations);
    const auto parsed = ParseLineDurations(setting.toStdString());
    // Checked both ways: a setting that should be refused must give nothing, and one that should
    // be accepted must give a value.
    QCOMPARE(parsed.has_value(), !durations.isEmpty());
    if (parsed)
      QCOMPARE(DurationsText(*parsed), durations);
  }

  void readsInterlocks_data() {
    QTest::addColumn<QString>("setting");
    // Here "none" is accepted and gives an empty list, so an empty text cannot mean refused and
    // the word is used instead.
    QTest::addColumn<QString>("groups"); // masks in hex; "refused"
    QTest::newRow("none") << "none" << "";
    QTest::newRow("two pairs") << "D0+D1,D4+D5" << "03 30";
    // D2, D3 and D7 are 04 + 08 + 80 = 8c. Spaces around the plus signs are accepted.
    QTest::newRow("a group of three, spaced") << "D2 + D3 + D7" << "8c";
    QTest::newRow("a group of one") << "D0+D1,D2" << "refused";
    QTest::newRow("a line in two groups") << "D0+D1,D1+D2" << "refused";
    QTest::newRow("a line twice in a group") << "D0+D0" << "refused";
    QTest::newRow("a line out of 0-7") << "D0+D9" << "refused";
    QTest::newRow("not a line") << "D0+pump" << "refused";
    QTest::newRow("empty") << "" << "refused";
  }
  void readsInterlocks() {
    QFETCH(QString, setting);
    QFETCH(QString, groups);
    const auto parsed = ParseInterlocks(setting.toStdString());
    if (groups == "refused") {
      QVERIFY(!parsed);
      // Leaves before the comparison below, which dereferences the parsed value.
      return;
    }
    QVERIFY(parsed);
    QStringList masks;
    for (const std::uint8_t group : *parsed)
      masks << QString("%1").arg(group, 2, 16, QChar('0'));
    QCOMPARE(masks.join(' '), groups);
  }

  void readsTheGap_data() {
    QTest::addColumn<QString>("setting");
    // No accepted gap is negative, so -1 cannot be mistaken for one, while 0 is a valid gap.
    QTest::addColumn<qint64>("milliseconds"); // -1: refused
    QTest::newRow("none at all") << "0" << qint64(0);
    QTest::newRow("milliseconds") << "50ms" << qint64(50);
    QTest::newRow("the longest") << "1min" << qint64(60000);
    QTest::newRow("beyond") << "61s" << qint64(-1);
    // Unlike the other three settings this one does not take "none"; having no gap is written as
    // "0".
    QTest::newRow("none as a word") << "none" << qint64(-1);
  }
  void readsTheGap() {
    QFETCH(QString, setting);
    QFETCH(qint64, milliseconds);
    const auto parsed = ParseInterlockGap(setting.toStdString());
    QCOMPARE(parsed ? std::chrono::duration_cast<std::chrono::milliseconds>(*parsed).count() : -1,
             milliseconds);
  }

  void rulesOfTheFourSettings() {
    // A gap of 0 with the other three at "none" counts as no rules at all.
    QVERIFY(ParseEnvelopeRules("none", "none", "0", "none")->IsEmpty());
    const auto rules = ParseEnvelopeRules("D0=200ms", "D0+D1", "20ms", "D2=1s");
    QVERIFY(rules && !rules->IsEmpty());
    QCOMPARE(rules->maxOn[0], std::optional<std::chrono::nanoseconds>(200ms));
    QCOMPARE(rules->minOff[2], std::chrono::nanoseconds(1s));
    // A line without a min-off holds zero, not an empty optional as in maxOn.
    QCOMPARE(rules->minOff[0], std::chrono::nanoseconds(0));
    QCOMPARE(rules->interlockGap, std::chrono::nanoseconds(20ms));
    // One refused setting, here a group of a single line, refuses the whole set even though the
    // other three are valid.
    QVERIFY(!ParseEnvelopeRules("none", "D0", "0", "none"));
  }
};

QTEST_APPLESS_MAIN(tst_EnvelopeRules)
#include "tst_enveloperules.moc"
