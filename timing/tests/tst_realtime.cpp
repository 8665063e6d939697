// SPDX-License-Identifier: MIT
// With realtime, the run thread is scheduled SCHED_FIFO for the run and as before after
// it. How late its waits come under load is a measurement on a shared machine's clock,
// shown by bench_schedule (its realtime rows), not held to a bound here.
#include "timing/realtime.h"
#include "timing/scheduleddelay.h"

#include <QtTest>
#include <sched.h>

using namespace std::chrono_literals;

namespace {

// A run of waits of one unit each, as a script of "out 1,1,1,1,..." makes them.
void Play(std::optional<int> priority, int waits) {
  MonotonicClock clock(priority);
  ScheduledDelay delay(1ms, clock);
  delay.BeginRun();
  QCOMPARE(clock.IsRealtime(), priority.has_value());
  QCOMPARE(::sched_getscheduler(0), priority ? SCHED_FIFO : SCHED_OTHER);
  for (int wait = 0; wait < waits; ++wait)
    delay.Wait(SpinBound(1));
  delay.EndRun();
  // After the run the thread is scheduled as it was before.
  QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
  QCOMPARE(delay.LastRunLateness()->Count(), std::uint64_t(waits));
}

} // namespace

class tst_Realtime : public QObject {
  Q_OBJECT

private slots:
  void theRunThreadIsRealtimeForTheRunOnly() {
    const RealtimeFacts facts = PrepareRealtime();
    if (!facts.priority)
      QSKIP("SCHED_FIFO is not permitted here: RLIMIT_RTPRIO is 0 and the process lacks CAP_SYS_NICE "
            "(run as root)");
    for (int round = 0; round < 2; ++round) {
      Play(facts.priority, 50);
      Play(std::nullopt, 50);
    }
  }
};

QTEST_APPLESS_MAIN(tst_Realtime)
#include "tst_realtime.moc"
