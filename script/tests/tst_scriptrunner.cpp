// SPDX-License-Identifier: MIT
#include "port/testing/recordingbackend.h"
#include "script/scriptfile.h"
#include "script/scriptrunner.h"
#include "timing/delay.h"
#include "timing/testing/fakeclock.h"
#include "timing/testing/recordingdelay.h"

#include <QtTest>
#include <algorithm>
#include <chrono>
#include <limits>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

double SecondsToSpin(std::int32_t iterations) {
  BusySpin spin;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    spin.Wait(iterations);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

} // namespace

class tst_ScriptRunner : public QObject {
  Q_OBJECT

private slots:
  void runWritesAndSpins_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("example") << QByteArray("out 1,100,2,100,4,100\r\n")
                             << QStringList{"1", "spin 1000000", "2", "spin 1000000",
                                            "4", "spin 1000000", "0"};
    QTest::newRow("low byte reaches the port")
        << QByteArray("out 300,100\r\n") << QStringList{"44", "spin 1000000", "0"};
    // A wait of no iterations is not handed to the delay at all.
    QTest::newRow("negative delay spins nothing") << QByteArray("out 1,-5\r\n") << QStringList{"1", "0"};
    QTest::newRow("zero delay spins nothing")
        << QByteArray("out 1,0,2,5\r\n") << QStringList{"1", "2", "spin 50000", "0"};
    QTest::newRow("empty text still ends with 0") << QByteArray() << QStringList{"0"};
  }
  void runWritesAndSpins() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, events);
    QStringList log;
    CParallelPort port(
        std::make_unique<RecordingBackend>([&](std::uint8_t b) { log << QString::number(b); }));
    RecordingDelay delay(log);
    CScriptRunner(port, delay).Run(std::string_view(script.constData(), size_t(script.size())));
    QCOMPARE(log, events);
  }

  // A file's bytes played in place make the writes and waits of the text they load as,
  // over several passes too.
  void fileBytesPlayAsTheirText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("line feeds alone") << QByteArray("out 1,100\n2,50\n16,100\n");
    QTest::newRow("CR LF") << QByteArray("out 1,100\r\n2,50\r\n16,100\r\n");
    QTest::newRow("no final line break") << QByteArray("out 1,2,3,1000");
    QTest::newRow("long line") << QByteArray("out 1,1,2,0,3,1,128,1000,64,5,32,0,16,10\n8,1\n");
    QTest::newRow("zero byte") << QByteArray("out 1,5\n\0out 2,5\n", 17);
  }
  void fileBytesPlayAsTheirText() {
    QFETCH(QByteArray, file);
    const std::string_view bytes(file.constData(), size_t(file.size()));
    const std::string text = ScriptTextFromFileBytes(bytes);
    for (const std::uint32_t times : {1u, 3u}) {
      QStringList fromBytes, fromText;
      for (QStringList* log : {&fromBytes, &fromText}) {
        CParallelPort port(
            std::make_unique<RecordingBackend>([log](std::uint8_t b) { *log << QString::number(b); }));
        RecordingDelay delay(*log);
        if (log == &fromBytes)
          CScriptRunner(port, delay).RunFileBytes(bytes, times);
        else
          CScriptRunner(port, delay).Run(text, times);
      }
      QCOMPARE(fromBytes, fromText);
      QVERIFY(fromBytes.size() > 1);
    }
  }

  // An output that goes away mid-run ends the run at once: nothing more of the script is
  // written or waited, the final 0 is tried, and the run says why.
  void aGoneOutputEndsTheRunAtOnceWithZeroTried_data() {
    QTest::addColumn<int>("goneAt");     // the write (from 1) that finds the device gone
    QTest::addColumn<bool>("comesBack"); // the device is there again for the final 0
    QTest::addColumn<QStringList>("events");
    QTest::newRow("at the first write") << 1 << false << QStringList{"try 1", "try 0"};
    QTest::newRow("mid-run") << 3 << false
                             << QStringList{"try 1",        "1",     "spin 1000000", "try 2", "2",
                                            "spin 1000000", "try 4", "try 0"};
    QTest::newRow("back for the 0") << 2 << true
                                    << QStringList{"try 1", "1", "spin 1000000", "try 2", "try 0", "0"};
    QTest::newRow("at the final 0") << 4 << false << QStringList{"try 1", "1",    "spin 1000000",
                                                                 "try 2", "2",    "spin 1000000",
                                                                 "try 4", "4",    "spin 1000000",
                                                                 "try 0", "try 0"};
  }
  void aGoneOutputEndsTheRunAtOnceWithZeroTried() {
    QFETCH(int, goneAt);
    QFETCH(bool, comesBack);
    QFETCH(QStringList, events);
    QStringList log;
    int writes = 0;
    CParallelPort port(std::make_unique<RecordingBackend>([&](std::uint8_t b) {
      log << "try " + QString::number(b);
      ++writes;
      if (writes >= goneAt && !(comesBack && writes > goneAt))
        throw OutputError(OutputError::Reason::Gone, ENODEV, "/dev/board");
      log << QString::number(b);
    }));
    RecordingDelay delay(log);
    try {
      CScriptRunner(port, delay).Run("out 1,100,2,100,4,100\r\n");
      QFAIL("a run on a gone output ended as if nothing had happened");
    } catch (const OutputError& error) {
      QCOMPARE(error.reason(), OutputError::Reason::Gone);
    }
    QCOMPARE(log, events);
  }

  void aRunOnTheBusySpinEndsWithZero() {
    std::vector<std::uint8_t> written;
    CParallelPort port(std::make_unique<RecordingBackend>([&](std::uint8_t b) { written.push_back(b); }));
    BusySpin spin;
    CScriptRunner(port, spin).Run("out 1,1,128,1\r\n");
    QCOMPARE(written, (std::vector<std::uint8_t>{1, 128, 0}));
  }

  // A stop set from elsewhere (the lamp panel's button) ends the run after the step in
  // progress, with its 0; the rest of the script is not played.
  void aStopEndsTheRunWithZero_data() {
    QTest::addColumn<int>("stopAtSpin"); // 0: before the run
    QTest::addColumn<QStringList>("events");
    QTest::newRow("before the run") << 0 << QStringList{"0"};
    QTest::newRow("in the first wait") << 1 << QStringList{"1", "spin 1000000", "0"};
    QTest::newRow("in the last wait")
        << 3 << QStringList{"1", "spin 1000000", "2", "spin 1000000", "4", "spin 1000000", "0"};
  }
  void aStopEndsTheRunWithZero() {
    QFETCH(int, stopAtSpin);
    QFETCH(QStringList, events);
    QStringList log;
    std::atomic<bool> stop{stopAtSpin == 0};
    CParallelPort port(
        std::make_unique<RecordingBackend>([&](std::uint8_t b) { log << QString::number(b); }));
    class StoppingDelay final : public IDelay {
    public:
      StoppingDelay(QStringList& log, std::atomic<bool>& stop, int at) : m_log(log), m_stop(stop), m_at(at) {}
      void Wait(std::int32_t iterations) override {
        m_log << "spin " + QString::number(iterations);
        if (++m_spins == m_at)
          m_stop = true;
      }

    private:
      QStringList& m_log;
      std::atomic<bool>& m_stop;
      int m_at;
      int m_spins = 0;
    } delay(log, stop, stopAtSpin);
    CScriptRunner(port, delay).Run("out 1,100,2,100,4,100\r\n", 0, &stop);
    QCOMPARE(log, events);
  }

  // Stopped, the longest spin there is takes less time than an unstopped one of a
  // hundredth of its count.
  void aStopCutsTheSpinShort() {
    const std::atomic<bool> stop{true};
    BusySpin stopped;
    stopped.SetStopFlag(&stop);
    const auto start = std::chrono::steady_clock::now();
    stopped.Wait(std::numeric_limits<std::int32_t>::max());
    const auto stoppedTime = std::chrono::steady_clock::now() - start;
    const double unstopped = SecondsToSpin(std::numeric_limits<std::int32_t>::max() / 100);
    QVERIFY2(
        std::chrono::duration<double>(stoppedTime).count() < unstopped,
        qPrintable(
            QString("%1 s vs %2 s").arg(std::chrono::duration<double>(stoppedTime).count()).arg(unstopped)));
  }

  // A spin that the optimiser folded away would take as long for 100 times the count.
  void spinTimeGrowsWithItsCount() {
    const double shortSpin = SecondsToSpin(200'000);
    const double longSpin = SecondsToSpin(20'000'000);
    QVERIFY2(longSpin > 10 * shortSpin, qPrintable(QString("%1 s vs %2 s").arg(longSpin).arg(shortSpin)));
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

QTEST_APPLESS_MAIN(tst_ScriptRunner)
#include "tst_scriptrunner.moc"
