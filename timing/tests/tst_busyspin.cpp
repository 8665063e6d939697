// SPDX-License-Identifier: MIT
// The busy spin spins every iteration a wait gives it, with a stop flag too unless the
// flag is set: counted through the loop it is given, not timed.
#include "timing/delay.h"

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// What the counting loop was given, and when it sets the stop flag.
qint64 g_spun = 0;
int g_units = 0;
bool g_unitTooLong = false;
std::atomic<bool> g_stop{false};
int g_stopAfterUnits = -1; // none

void CountIterations(std::int32_t count) {
  g_spun += std::max<std::int32_t>(count, 0); // as the real loop, which counts up to count
  ++g_units;
  g_unitTooLong = g_unitTooLong || count > SPIN_ROUND_ITERATIONS;
  if (g_units == g_stopAfterUnits)
    g_stop.store(true);
}

void Reset() {
  g_spun = 0;
  g_units = 0;
  g_unitTooLong = false;
  g_stop.store(false);
  g_stopAfterUnits = -1;
}

} // namespace

class tst_BusySpin : public QObject {
  Q_OBJECT

private slots:
  void aWaitSpinsEveryIteration_data() {
    QTest::addColumn<int>("iterations");
    QTest::addColumn<qint64>("spun");
    QTest::addColumn<int>("units"); // spun one at a time with a stop flag
    constexpr std::int32_t longest = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("none") << 0 << qint64(0) << 0;
    QTest::newRow("a wrapped bound spins nothing") << SpinBound(-1) << qint64(0) << 0;
    QTest::newRow("one iteration") << 1 << qint64(1) << 1;
    QTest::newRow("just under a unit") << SPIN_ROUND_ITERATIONS - 1 << qint64(SPIN_ROUND_ITERATIONS - 1) << 1;
    QTest::newRow("one unit") << SPIN_ROUND_ITERATIONS << qint64(SPIN_ROUND_ITERATIONS) << 1;
    QTest::newRow("a unit and one") << SPIN_ROUND_ITERATIONS + 1 << qint64(SPIN_ROUND_ITERATIONS + 1) << 2;
    QTest::newRow("a script's wait of 100") << SpinBound(100) << qint64(SpinBound(100)) << 100;
    QTest::newRow("the longest bound") << longest << qint64(longest) << longest / SPIN_ROUND_ITERATIONS + 1;
  }
  void aWaitSpinsEveryIteration() {
    QFETCH(int, iterations);
    QFETCH(qint64, spun);
    BusySpin spin(CountIterations);
    Reset();
    spin.Wait(iterations);
    QCOMPARE(g_spun, spun);

    // A stop flag that is never set changes nothing of the length.
    spin.SetStopFlag(&g_stop);
    Reset();
    spin.Wait(iterations);
    QCOMPARE(g_spun, spun);
    QTEST(g_units, "units");
    QVERIFY(!g_unitTooLong);
  }

  // A stop is seen between units: the unit in progress is finished, no later one begun.
  void aStopEndsTheWaitAtTheNextUnit() {
    BusySpin spin(CountIterations);
    spin.SetStopFlag(&g_stop);
    Reset();
    g_stopAfterUnits = 3;
    spin.Wait(SpinBound(50));
    QCOMPARE(g_spun, qint64(3) * SPIN_ROUND_ITERATIONS);
  }
};

QTEST_GUILESS_MAIN(tst_BusySpin)
#include "tst_busyspin.moc"
