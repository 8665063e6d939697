// SPDX-License-Identifier: MIT
// With realtime, waits of 1 ms on a machine whose every core is busy: a measurement on the
// real clock, so its bound is a comparison within one run, by turns with the same waits
// under normal scheduling. A shared virtual machine stops now and then whatever runs in
// it, so the count over 1 ms late is held against normal scheduling's, not against 0; and
// where the host takes much of the machine's time meanwhile (steal time), nothing inside
// it is on time and the measurement says nothing: it is skipped, with what the host took.
#include "timing/realtime.h"
#include "timing/scheduleddelay.h"
#include "timing/testing/loadoneverycore.h"

#include <QtTest>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Beyond this share of its time taken by the host (steal time), a virtual machine's
// threads are stopped too often for any priority inside it to matter.
constexpr double MAX_STOLEN_SHARE = 0.02;

// The ticks of processor time the host took from this virtual machine, all processors.
std::uint64_t StolenTicks() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  std::uint64_t ticks[8] = {};
  stat >> cpu;
  for (std::uint64_t& field : ticks)
    stat >> field;
  return ticks[7];
}

struct Lateness {
  std::uint64_t overLateBound = 0;
  std::chrono::nanoseconds worst{};
};

// A run of waits of one unit each, as a script of "out 1,1,1,1,..." makes them.
void Play(std::optional<int> priority, int waits, Lateness& lateness) {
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
  lateness.overLateBound += delay.LastRunLateness()->CountOverLateBound();
  lateness.worst = std::max(lateness.worst, delay.LastRunLateness()->Worst());
}

} // namespace

class tst_Realtime : public QObject {
  Q_OBJECT

private slots:
  void underLoadRealtimeWaitsAreOnTime() {
    const RealtimeFacts facts = PrepareRealtime();
    if (!facts.priority)
      QSKIP("SCHED_FIFO is not permitted here: RLIMIT_RTPRIO is 0 and the process lacks CAP_SYS_NICE "
            "(run as root)");
    Lateness realtime;
    Lateness normal;
    const std::uint64_t stolenBefore = StolenTicks();
    const auto start = std::chrono::steady_clock::now();
    {
      const LoadOnEveryCore load;
      for (int round = 0; round < 3; ++round) {
        Play(facts.priority, 1000, realtime);
        Play(std::nullopt, 1000, normal);
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double stolenShare = double(StolenTicks() - stolenBefore) / double(::sysconf(_SC_CLK_TCK)) /
                               (seconds * LoadOnEveryCore::Cores());
    const auto milliseconds = [](std::chrono::nanoseconds length) {
      return std::chrono::duration<double, std::milli>(length).count();
    };
    const QString measured =
        QString("over 1 ms late, of 3000: %1 with realtime (worst %2 ms), %3 without (worst %4 ms)")
            .arg(realtime.overLateBound)
            .arg(milliseconds(realtime.worst))
            .arg(normal.overLateBound)
            .arg(milliseconds(normal.worst));
    qInfo("%s; the host took %.1f %% of the processors' time", qPrintable(measured), 100 * stolenShare);
    if (stolenShare > MAX_STOLEN_SHARE)
      QSKIP(qPrintable(QString("the host took %1 % of this virtual machine's processor time meanwhile: %2")
                           .arg(100 * stolenShare, 0, 'f', 1)
                           .arg(measured)));
    // Half normal scheduling's, and a few (a tenth of a percent) that the host may take.
    QVERIFY2(realtime.overLateBound <= normal.overLateBound / 2 + 3, qPrintable(measured));
  }
};

QTEST_APPLESS_MAIN(tst_Realtime)
#include "tst_realtime.moc"
