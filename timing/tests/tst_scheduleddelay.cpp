// SPDX-License-Identifier: MIT
#include "port/testing/recordingbackend.h"
#include "script/scriptrunner.h"
#include "timing/scheduleddelay.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

// A clock that moves only when asked to: every reading costs a microsecond (so that a
// spin on it ends), a sleep wakes up late by a set amount, and work is added by hand.
class FakeClock final : public IRunClock {
public:
  nanoseconds Now() override {
    m_now += 1us;
    return m_now;
  }
  void SleepUntil(nanoseconds moment) override {
    m_sleeps.push_back(moment);
    m_now = std::max(m_now, moment + m_lateWakeUp);
  }

  void Work(nanoseconds length) { m_now += length; }
  void SetLateWakeUp(nanoseconds late) { m_lateWakeUp = late; }
  nanoseconds Current() const { return m_now; }
  const std::vector<nanoseconds>& Sleeps() const { return m_sleeps; }

private:
  nanoseconds m_now = 5s;
  nanoseconds m_lateWakeUp = 0ns;
  std::vector<nanoseconds> m_sleeps;
};

} // namespace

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
    const auto unit = ParseDelayUnit(text.toStdString());
    QCOMPARE(unit.has_value(), length != 0);
    if (!unit)
      return;
    QCOMPARE(unit->IsSpin(), length == -1);
    if (length > 0) {
      QCOMPARE(qint64(unit->length->count()), length);
      QCOMPARE(ParseDelayUnit(unit->ToString())->length, unit->length);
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
      delay.Spin(SpinBound(units));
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
    delay.Spin(0);
    delay.Spin(SpinBound(-3));
    delay.Spin(SpinBound(250000));
    QCOMPARE(delay.Deadline(), deadline);
    QVERIFY(clock.Sleeps().empty());
  }

  void longWaitsSleepShortOnesSpin() {
    FakeClock clock;
    ScheduledDelay delay(100us, clock);
    delay.BeginRun();
    delay.Spin(SpinBound(5)); // 500 µs: less than the spin before a deadline
    QVERIFY(clock.Sleeps().empty());
    delay.Spin(SpinBound(100)); // 10 ms
    QCOMPARE(clock.Sleeps().size(), std::size_t(1));
    QCOMPARE(clock.Sleeps()[0], delay.Deadline() - ScheduledDelay::SPIN_BEFORE_DEADLINE);
  }

  void lateWakeUpsLengthenTheSpin() {
    FakeClock clock;
    clock.SetLateWakeUp(3ms);
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    delay.Spin(SpinBound(20));
    QVERIFY(delay.SpinBeforeDeadline() > 3ms);
    QVERIFY2(clock.Current() - delay.Deadline() > 1ms, "the first late wake-up is late");
    delay.Spin(SpinBound(20));
    QVERIFY2(clock.Current() - delay.Deadline() <= 2us, "the next one is on time");
    clock.SetLateWakeUp(1s);
    delay.Spin(SpinBound(2000));
    QCOMPARE(delay.SpinBeforeDeadline(), ScheduledDelay::MAX_SPIN_BEFORE_DEADLINE);
  }

  void aRunRestartsTheSchedule() {
    FakeClock clock;
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    delay.Spin(SpinBound(10));
    clock.Work(1s);
    delay.BeginRun();
    QVERIFY(delay.Deadline() >= clock.Current() - 2us);
  }

  // The runner with a fixed unit: the same writes as with the spin, at their times.
  void theRunnerPlaysOnTheSchedule() {
    FakeClock clock;
    ScheduledDelay delay(1ms, clock);
    std::vector<std::pair<int, nanoseconds>> writes;
    CParallelPort port(
        std::make_unique<RecordingBackend>([&](std::uint8_t b) { writes.emplace_back(b, clock.Current()); }));
    CScriptRunner(port, delay).Run("out 1,100,2,10,4,1\r\n");
    QCOMPARE(writes.size(), std::size_t(4));
    const nanoseconds start = writes[0].second;
    const std::vector<std::pair<int, nanoseconds>> expected{{1, 0ms}, {2, 100ms}, {4, 110ms}, {0, 111ms}};
    for (std::size_t at = 0; at < writes.size(); ++at) {
      QCOMPARE(writes[at].first, expected[at].first);
      const nanoseconds offset = writes[at].second - start - expected[at].second;
      QVERIFY2(offset >= -2us && offset <= 4us, qPrintable(QString::number(offset.count()) + " ns off"));
    }
  }
};

QTEST_APPLESS_MAIN(tst_ScheduledDelay)
#include "tst_scheduleddelay.moc"
