// SPDX-License-Identifier: MIT
#include "port/envelopelayer.h"
#include "port/testing/recordingbackend.h"

#include <QElapsedTimer>
#include <QtTest>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// What reached the device, with when, from whichever thread wrote it.
struct DeviceLog {
  std::mutex mutex;
  QElapsedTimer clock;
  QList<QPair<qint64, int>> writes;

  DeviceLog() { clock.start(); }
  void Add(int byte) {
    const std::lock_guard lock(mutex);
    writes.append({clock.elapsed(), byte});
  }
  QString Bytes() {
    const std::lock_guard lock(mutex);
    QStringList bytes;
    for (const auto& write : writes)
      bytes << QString::number(write.second);
    return bytes.join(' ');
  }
  qint64 TimeOf(int index) {
    const std::lock_guard lock(mutex);
    return writes.value(index).first;
  }
};

// A backend that writes from a signal handler as the run guard's handler does.
class SignalRecordingBackend final : public IPortBackend {
public:
  explicit SignalRecordingBackend(DeviceLog& log) : m_log(log) {}
  void WriteData(std::uint8_t byte) override { m_log.Add(byte); }
  // Marked 0x100, as the signal's.
  void WriteDataFromSignal(std::uint8_t byte) noexcept override { m_log.Add(0x100 | byte); }

private:
  DeviceLog& m_log;
};

struct Observer final : IWriteObserver {
  std::mutex mutex;
  QStringList seen;
  void OnWrite(std::uint8_t byte) noexcept override {
    const std::lock_guard lock(mutex);
    seen << QString("write %1").arg(byte);
  }
  void OnEnvelope(const EnvelopeHolds& holds, std::span<const EnvelopeAct> acts) noexcept override {
    const std::lock_guard lock(mutex);
    for (const EnvelopeAct& act : acts)
      seen << QString("%1 D%2").arg(RuleName(act.rule)).arg(act.line);
    QString held;
    for (unsigned line = 0; line < 8; ++line)
      if (holds[line] != EnvelopeRule::None)
        held += QString(" D%1 %2").arg(line).arg(RuleName(holds[line]));
    if (!held.isEmpty())
      seen << "held" + held;
  }
  QString Text() {
    const std::lock_guard lock(mutex);
    return seen.join(", ");
  }
};

EnvelopeRules Rules(const char* maxOn, const char* interlock, const char* gap, const char* minOff) {
  return *ParseEnvelopeRules(maxOn, interlock, gap, minOff);
}

} // namespace

class tst_EnvelopeLayer : public QObject {
  Q_OBJECT

private slots:
  void withoutRulesTheDeviceItself() {
    auto device = std::make_unique<RecordingBackend>([](std::uint8_t) {});
    IPortBackend* const bare = device.get();
    QCOMPARE(WithEnvelope(std::move(device), Rules("none", "none", "0", "none")).get(), bare);
  }

  // The layer's own timer switches the line off, with no write after.
  void aLineOnForItsMaxOnIsSwitchedOffByTheLayer() {
    DeviceLog log;
    Observer observer;
    CParallelPort port(WithEnvelope(std::make_unique<RecordingBackend>([&log](std::uint8_t b) { log.Add(b); }),
                                    Rules("D0=100ms", "none", "0", "none")));
    port.SetObserver(&observer);
    port.Write(3);
    QTRY_COMPARE_WITH_TIMEOUT(log.Bytes(), QString("3 2"), 2000);
    const qint64 onFor = log.TimeOf(1) - log.TimeOf(0);
    QVERIFY2(onFor >= 100 && onFor < 150, qPrintable(QString::number(onFor)));
    QCOMPARE(observer.Text(), QString("write 3, write 2, max-on D0, held D0 max-on"));
    port.Write(2);
    QCOMPARE(observer.Text(), QString("write 3, write 2, max-on D0, held D0 max-on, write 2"));
  }

  // Let go, the layer switches off the lines a max-on would have, and leaves the others.
  void aLineUnderMaxOnGoesOffWhenTheOutputIsLetGo() {
    DeviceLog log;
    {
      CParallelPort port(WithEnvelope(std::make_unique<RecordingBackend>([&log](std::uint8_t b) { log.Add(b); }),
                                      Rules("D0=10s", "none", "0", "none")));
      port.Write(3);
    }
    QCOMPARE(log.Bytes(), QString("3 2"));
  }

  // Settled: the gap's line is on once the wait returns.
  void waitingUntilSettledSeesTheGapEnd() {
    DeviceLog log;
    CParallelPort port(WithEnvelope(std::make_unique<RecordingBackend>([&log](std::uint8_t b) { log.Add(b); }),
                                    Rules("none", "D0+D1", "100ms", "none")));
    port.Write(1);
    port.Write(2);
    port.WaitUntilSettled();
    QCOMPARE(log.Bytes(), QString("1 0 2"));
  }

  void anInterlockedLineComesOnAfterTheGap() {
    DeviceLog log;
    CParallelPort port(WithEnvelope(std::make_unique<RecordingBackend>([&log](std::uint8_t b) { log.Add(b); }),
                                    Rules("none", "D0+D1", "100ms", "none")));
    port.Write(1);
    port.Write(2);
    QCOMPARE(log.Bytes(), QString("1 0"));
    QTRY_COMPARE_WITH_TIMEOUT(log.Bytes(), QString("1 0 2"), 2000);
    QVERIFY2(log.TimeOf(2) - log.TimeOf(1) >= 100, qPrintable(QString::number(log.TimeOf(2) - log.TimeOf(1))));
  }

  // The 0 of a signal goes out at once, and the line waiting for its gap never comes on.
  void aSignalsZeroEndsWhatWaits() {
    DeviceLog log;
    CParallelPort port(
        WithEnvelope(std::make_unique<SignalRecordingBackend>(log), Rules("none", "D0+D1", "100ms", "none")));
    port.Write(1);
    port.Write(2);
    port.WriteFromSignal(0);
    QTest::qWait(300);
    QCOMPARE(log.Bytes(), QString("1 0 256"));
  }

  // A signal's write switches off only; what it would switch on stays off.
  void aSignalsWriteSwitchesNothingOn() {
    DeviceLog log;
    CParallelPort port(
        WithEnvelope(std::make_unique<SignalRecordingBackend>(log), Rules("1s", "none", "0", "none")));
    port.Write(5);
    port.WriteFromSignal(7);
    QCOMPARE(log.Bytes(), QString("5 261"));
  }
};

QTEST_GUILESS_MAIN(tst_EnvelopeLayer)
#include "tst_envelopelayer.moc"
