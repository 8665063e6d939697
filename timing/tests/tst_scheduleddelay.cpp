// SPDX-License-Identifier: MIT
#include "timing/scheduleddelay.h"
#include "timing/testing/fakeclock.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

class tst_ScheduledDelay : public QObject {
  Q_OBJECT

private slots:
  void parsesTheUnit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("length"); // -1: the spin, 0: refused
    QTest::newRow("spin") << "spin" << qint64(-1);
    QTest::newRow("1us") << "1us" << qint64(1'000);
    QTest::newRow("500us") << "500us" << qint64(500'000);
    QTest::newRow("micro sign") << "250µs" << qint64(250'000);
    QTest::newRow("1ms") << "1ms" << qint64(1'000'000);
    QTest::newRow("10ms") << "10ms" << qint64(10'000'000);
    QTest::newRow("1s") << "1s" << qint64(1'000'000'000);
    QTest::newRow("1s in us") << "1000000us" << qint64(1'000'000'000);
    QTest::newRow("zero") << "0ms" << qint64(0);
    QTest::newRow("over 1 s") << "2s" << qint64(0);
    QTest::newRow("just over 1 s") << "1000001us" << qint64(0);
    QTest::newRow("negative") << "-1ms" << qint64(0);
    QTest::newRow("no unit") << "100" << qint64(0);
    QTest::newRow("no number") << "ms" << qint64(0);
    QTest::newRow("blank inside") << "1 ms" << qint64(0);
    QTest::newRow("fraction") << "1.5ms" << qint64(0);
    QTest::newRow("unknown unit") << "1min" << qint64(0);
    QTest::newRow("nanoseconds") << "500ns" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("huge") << "99999999999999999999ms" << qint64(0);
  }
  void parsesTheUnit() {
    QFETCH(QString, text);
    QFETCH(qint64, length);
    const auto unit = ParseDelayUnitSetting(text.toStdString());
    QCOMPARE(unit.has_value(), length != 0);
    if (!unit)
      return;
    QCOMPARE(unit->IsSpin(), length == -1);
    if (length > 0) {
      QCOMPARE(qint64(unit->length->count()), length);
      QCOMPARE(ParseDelayUnitSetting(unit->ToString())->length, unit->length);
    }
  }

  void aWaitLastsItsIterationsInUnits_data() {
    QTest::addColumn<int>("delay");
    QTest::addColumn<qint64>("unit");
    QTest::addColumn<qint64>("length");
    QTest::newRow("100 at 1ms") << 100 << qint64(1'000'000) << qint64(100'000'000);
    QTest::newRow("1 at 100us") << 1 << qint64(100'000) << qint64(100'000);
    QTest::newRow("9999 at 1s") << 9999 << qint64(1'000'000'000) << qint64(9'999'000'000'000);
    QTest::newRow("0 does not wait") << 0 << qint64(1'000'000) << qint64(0);
    QTest::newRow("negative does not wait") << -5 << qint64(1'000'000) << qint64(0);
    // 200000 × 10000 still fits in 32 bits; 250000 × 10000 wraps to a negative bound.
    QTest::newRow("largest before the wrap") << 200000 << qint64(1'000) << qint64(200'000'000);
    QTest::newRow("wrapped negative does not wait") << 250000 << qint64(1'000) << qint64(0);
    QTest::newRow("wrapped positive") << 500000 << qint64(1'000) << qint64(70'503'270);
  }
  void aWaitLastsItsIterationsInUnits() {
    QFETCH(int, delay);
    QFETCH(qint64, unit);
    QFETCH(qint64, length);
    QCOMPARE(qint64(ScheduledDelay::WaitLength(SpinBound(delay), nanoseconds(unit)).count()), length);
  }

  // Writes that take time and wake-ups that come late do not add up: every wait ends
  // at the run's start plus the waits so far.
  void waitsEndAtTheirDeadlines() {
    FakeClock clock;
    clock.SetLateWakeUp(300us);
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    const nanoseconds start = delay.Deadline();
    nanoseconds scheduled = start;
    for (const int units : {10, 1, 100, 1, 1000, 5}) {
      clock.Work(400us); // the write
      delay.Wait(SpinBound(units));
      scheduled += units * 1ms;
      QCOMPARE(delay.Deadline(), scheduled);
      QVERIFY2(clock.Current() >= scheduled && clock.Current() <= scheduled + 2us,
               qPrintable(QString::number((clock.Current() - scheduled).count()) + " ns off"));
    }
  }

  void aWaitThatDoesNotWaitLeavesTheSchedule() {
    FakeClock clock;
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    const nanoseconds deadline = delay.Deadline();
    delay.Wait(0);
    delay.Wait(SpinBound(-3));
    delay.Wait(SpinBound(250000));
    QCOMPARE(delay.Deadline(), deadline);
    QVERIFY(clock.Sleeps().empty());
  }

  void longWaitsSleepShortOnesSpin() {
    FakeClock clock;
    ScheduledDelay delay(100us, clock);
    delay.BeginRun();
    delay.Wait(SpinBound(5)); // 500 µs: less than the spin before a deadline
    QVERIFY(clock.Sleeps().empty());
    delay.Wait(SpinBound(100)); // 10 ms
    QCOMPARE(clock.Sleeps().size(), std::size_t(1));
    QCOMPARE(clock.Sleeps()[0], delay.Deadline() - ScheduledDelay::SPIN_BEFORE_DEADLINE);
  }

  void lateWakeUpsLengthenTheSpin() {
    FakeClock clock;
    clock.SetLateWakeUp(3ms);
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    delay.Wait(SpinBound(20));
    QVERIFY(delay.SpinBeforeDeadline() > 3ms);
    QVERIFY2(clock.Current() - delay.Deadline() > 1ms, "the first late wake-up is late");
    delay.Wait(SpinBound(20));
    QVERIFY2(clock.Current() - delay.Deadline() <= 2us, "the next one is on time");
    clock.SetLateWakeUp(1s);
    delay.Wait(SpinBound(2000));
    QCOMPARE(delay.SpinBeforeDeadline(), ScheduledDelay::MAX_SPIN_BEFORE_DEADLINE);
  }

  void aRunRestartsTheSchedule() {
    FakeClock clock;
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    delay.Wait(SpinBound(10));
    clock.Work(1s);
    delay.BeginRun();
    QVERIFY(delay.Deadline() >= clock.Current() - 2us);
  }
};

QTEST_APPLESS_MAIN(tst_ScheduledDelay)
#include "tst_scheduleddelay.moc"
