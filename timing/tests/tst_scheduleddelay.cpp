// SPDX-License-Identifier: MIT
#include "timing/scheduleddelay.h"
#include "timing/testing/fakeclock.h"

#include <QtTest>
#include <sys/prctl.h>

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

  // Every wait ends at its deadline, the run's start plus the waits so far, whatever the
  // writes cost; no sleep is asked to last past the deadline of its wait.
  void waitsEndAtTheirDeadlines_data() {
    QTest::addColumn<qint64>("unitLength");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<bool>("stoppable");
    for (const bool stoppable : {false, true}) {
      const char* flag = stoppable ? ", stoppable" : "";
      QTest::addRow("100us%s", flag) << qint64(100'000) << QList<int>{1, 1, 3, 1} << stoppable;
      QTest::addRow("1ms%s", flag) << qint64(1'000'000) << QList<int>{10, 1, 100, 1, 1000, 5} << stoppable;
      QTest::addRow("1s%s", flag) << qint64(1'000'000'000) << QList<int>{1, 3, 1} << stoppable;
    }
  }
  void waitsEndAtTheirDeadlines() {
    QFETCH(qint64, unitLength);
    QFETCH(QList<int>, delays);
    QFETCH(bool, stoppable);
    FakeClock clock;
    ScheduledDelay delay(nanoseconds(unitLength), clock);
    const std::atomic<bool> neverStopped{false};
    if (stoppable)
      delay.SetStopFlag(&neverStopped);
    delay.BeginRun();
    nanoseconds scheduled = delay.Deadline();
    for (const int units : delays) {
      clock.Work(40us); // the write
      const std::size_t sleepsBefore = clock.Sleeps().size();
      delay.Wait(SpinBound(units));
      scheduled += units * nanoseconds(unitLength);
      QCOMPARE(delay.Deadline(), scheduled);
      for (std::size_t at = sleepsBefore; at < clock.Sleeps().size(); ++at)
        QVERIFY2(
            clock.Sleeps()[at] <= scheduled,
            qPrintable(QString::number((clock.Sleeps()[at] - scheduled).count()) + " ns past the deadline"));
      QVERIFY2(clock.Current() >= scheduled && clock.Current() <= scheduled + 2us,
               qPrintable(QString::number((clock.Current() - scheduled).count()) + " ns off"));
    }
    QCOMPARE(delay.LastRunLateness()->Count(), std::uint64_t(delays.size()));
    QVERIFY(delay.LastRunLateness()->Worst() <= 2us);
  }

  // A wake-up later than the spin tail makes its write late, and only that one: the next
  // deadline is still the run's start plus the waits so far.
  void lateWakeUpsDoNotAddUp() {
    FakeClock clock;
    clock.SetLateWakeUp(300us);
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    const nanoseconds start = delay.Deadline();
    for (int wait = 1; wait <= 20; ++wait) {
      delay.Wait(SpinBound(10));
      QCOMPARE(delay.Deadline(), start + wait * 10ms);
      QVERIFY(clock.Current() - delay.Deadline() <= 300us);
    }
    const LatenessRecord& lateness = *delay.LastRunLateness();
    QCOMPARE(lateness.Count(), std::uint64_t(20));
    QVERIFY(lateness.Worst() > 200us && lateness.Worst() <= 300us);
    QCOMPARE(lateness.CountOverLateBound(), std::uint64_t(0));
  }

  // A stop asked for in the middle of a long sleep (a wait of 9999 units of 1 s) ends the
  // wait within one slice of the sleep, not at its deadline hours later.
  void aStopEndsALongSleepWithinASlice() {
    FakeClock clock;
    ScheduledDelay delay(1s, clock);
    std::atomic<bool> stop{false};
    delay.SetStopFlag(&stop);
    delay.BeginRun();
    nanoseconds stoppedAt{};
    clock.SetOnSleep([&] {
      if (clock.Sleeps().size() == 3) {
        stop = true;
        stoppedAt = clock.Current();
      }
    });
    delay.Wait(SpinBound(9999));
    QVERIFY(stop);
    QVERIFY2(clock.Current() - stoppedAt <= ScheduledDelay::STOP_CHECK_INTERVAL + 2us,
             qPrintable(QString::number((clock.Current() - stoppedAt).count()) + " ns after the stop"));
    QCOMPARE(delay.LastRunLateness()->Count(), std::uint64_t(0));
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

  // The spin tail is short: at most MAX_SPIN_TAIL, and for a short wait at most its
  // 1/WAIT_PER_SPIN_TAIL share, however late the sleeps wake up.
  void theSpinTailIsBounded_data() {
    QTest::addColumn<qint64>("unitLength");
    QTest::addColumn<qint64>("lateWakeUp");
    QTest::addColumn<qint64>("tail");
    QTest::newRow("100us, on time") << qint64(100'000) << qint64(0) << qint64(1'000);
    QTest::newRow("100us, late") << qint64(100'000) << qint64(40'000) << qint64(1'000);
    QTest::newRow("1ms, late") << qint64(1'000'000) << qint64(40'000) << qint64(10'000);
    QTest::newRow("10ms, on time") << qint64(10'000'000) << qint64(0)
                                   << qint64(ScheduledDelay::FIRST_SPIN_TAIL.count());
    QTest::newRow("10ms, late past the bound")
        << qint64(10'000'000) << qint64(2'000'000) << qint64(ScheduledDelay::MAX_SPIN_TAIL.count());
    QTest::newRow("1s, late past the bound")
        << qint64(1'000'000'000) << qint64(2'000'000) << qint64(ScheduledDelay::MAX_SPIN_TAIL.count());
  }
  void theSpinTailIsBounded() {
    QFETCH(qint64, unitLength);
    QFETCH(qint64, lateWakeUp);
    QFETCH(qint64, tail);
    FakeClock clock;
    clock.SetLateWakeUp(nanoseconds(lateWakeUp));
    ScheduledDelay delay(nanoseconds(unitLength), clock);
    delay.BeginRun();
    for (int wait = 0; wait < 3; ++wait) {
      delay.Wait(SpinBound(1));
      QVERIFY(delay.Deadline() - clock.Sleeps().back() <= nanoseconds(tail));
    }
    // Where the wake-ups need more, the tail reaches its bound.
    if (lateWakeUp > 0 || tail < ScheduledDelay::FIRST_SPIN_TAIL.count())
      QCOMPARE(delay.Deadline() - clock.Sleeps().back(), nanoseconds(tail));
  }

  // After a late wake-up the tail grows at once, so that the next wait ends on time; over
  // the waits that follow on time it shrinks again.
  void theTailLearnsLateWakeUpsAndForgetsThem() {
    FakeClock clock;
    clock.SetLateWakeUp(30us);
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    delay.Wait(SpinBound(10));
    QVERIFY(delay.LearntSpinTail() > 30us);
    delay.Wait(SpinBound(10));
    QVERIFY2(clock.Current() - delay.Deadline() <= 2us, "the next wait is on time");
    clock.SetLateWakeUp(0ns);
    for (int wait = 0; wait < 100; ++wait)
      delay.Wait(SpinBound(10));
    QVERIFY2(delay.LearntSpinTail() < 5us,
             qPrintable(QString::number(delay.LearntSpinTail().count()) + " ns"));
    QVERIFY(clock.Current() - delay.Deadline() <= 2us);
  }

  // A real-time run thread that is kept busy (waits shorter than the writes) still leaves
  // the processor now and then; a normal one never sleeps then.
  void aBusyRealtimeRunRests_data() {
    QTest::addColumn<bool>("realtime");
    QTest::newRow("real-time") << true;
    QTest::newRow("normal") << false;
  }
  void aBusyRealtimeRunRests() {
    QFETCH(bool, realtime);
    FakeClock clock;
    clock.SetRealtime(realtime);
    ScheduledDelay delay(100us, clock);
    delay.BeginRun();
    for (int write = 0; write < 1000; ++write) {
      clock.Work(1ms);
      delay.Wait(SpinBound(1));
    }
    if (!realtime) {
      QVERIFY(clock.Sleeps().empty());
      return;
    }
    QVERIFY(clock.Sleeps().size() >= 5);
    for (std::size_t at = 1; at < clock.Sleeps().size(); ++at)
      QVERIFY(clock.Sleeps()[at] - clock.Sleeps()[at - 1] <=
              ScheduledDelay::MAX_BUSY_STRETCH + ScheduledDelay::BUSY_REST + 1100us);
  }

  // The lateness of a run's writes is the run's own, counted from its start.
  void latenessIsOfTheLastRun() {
    FakeClock clock;
    ScheduledDelay delay(100us, clock);
    delay.BeginRun();
    clock.Work(3ms); // a write that stalls: the next deadline has passed
    delay.Wait(SpinBound(1));
    QCOMPARE(delay.LastRunLateness()->CountOverLateBound(), std::uint64_t(1));
    QVERIFY(delay.LastRunLateness()->Worst() > 2ms);
    delay.BeginRun();
    delay.Wait(SpinBound(1));
    QCOMPARE(delay.LastRunLateness()->Count(), std::uint64_t(1));
    QCOMPARE(delay.LastRunLateness()->CountOverLateBound(), std::uint64_t(0));
  }

  // For a run, the thread's timer slack is 1 ns; after it, what it was before.
  void aRunTightensTheTimerSlack() {
    ::prctl(PR_SET_TIMERSLACK, 70'000UL, 0, 0, 0);
    MonotonicClock clock;
    ScheduledDelay delay(1ms, clock);
    delay.BeginRun();
    QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    delay.Wait(SpinBound(1));
    delay.EndRun();
    QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 70'000);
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

  // The record reads percentiles to within 1/64 of their value, the worst and the count
  // over 1 ms exactly, in a fixed size whatever the run's length.
  void theLatenessRecordReadsPercentiles_data() {
    QTest::addColumn<QList<qint64>>("lateness"); // ns of each write
    QTest::addColumn<qint64>("median");
    QTest::addColumn<qint64>("percentile99");
    QTest::addColumn<qint64>("worst");
    QTest::addColumn<int>("overLateBound");
    QList<qint64> microseconds;
    for (qint64 value = 1; value <= 1000; ++value)
      microseconds << value * 1000;
    QTest::newRow("none") << QList<qint64>{} << qint64(0) << qint64(0) << qint64(0) << 0;
    QTest::newRow("1 to 1000 µs") << microseconds << qint64(500'000) << qint64(990'000) << qint64(1'000'000)
                                  << 0;
    QTest::newRow("one over 1 ms") << (microseconds << 1'000'001) << qint64(500'000) << qint64(990'000)
                                   << qint64(1'000'001) << 1;
    QTest::newRow("early counts as on time")
        << QList<qint64>{-5000, -1, 0, 40} << qint64(0) << qint64(40) << qint64(40) << 0;
    QTest::newRow("small values exactly")
        << QList<qint64>{3, 7, 7, 63} << qint64(7) << qint64(63) << qint64(63) << 0;
    QTest::newRow("a stall of hours") << QList<qint64>{10, 4'000'000'000'000'000} << qint64(10)
                                      << qint64(4'000'000'000'000'000) << qint64(4'000'000'000'000'000) << 1;
  }
  void theLatenessRecordReadsPercentiles() {
    QFETCH(QList<qint64>, lateness);
    QFETCH(qint64, median);
    QFETCH(qint64, percentile99);
    QFETCH(qint64, worst);
    QFETCH(int, overLateBound);
    LatenessRecord record;
    for (const qint64 value : lateness)
      record.Add(nanoseconds(value));
    const auto near = [](nanoseconds read, qint64 wanted) {
      return std::abs(read.count() - wanted) <= wanted / 64;
    };
    QCOMPARE(record.Count(), std::uint64_t(lateness.size()));
    QVERIFY2(near(record.Median(), median), qPrintable(QString::number(record.Median().count())));
    QVERIFY2(near(record.Percentile(0.99), percentile99),
             qPrintable(QString::number(record.Percentile(0.99).count())));
    QCOMPARE(qint64(record.Worst().count()), worst);
    QCOMPARE(record.CountOverLateBound(), std::uint64_t(overLateBound));
  }
};

QTEST_APPLESS_MAIN(tst_ScheduledDelay)
#include "tst_scheduleddelay.moc"
