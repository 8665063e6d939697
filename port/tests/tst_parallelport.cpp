// SPDX-License-Identifier: MIT
#include "port/invert.h"
#include "port/parallelport.h"
#include "port/testing/recordingbackend.h"

#include <QtTest>
#include <functional>
#include <vector>

namespace {

class Observer final : public IWriteObserver {
public:
  explicit Observer(std::function<void(std::uint8_t)> seen) : m_seen(std::move(seen)) {}
  void OnWrite(std::uint8_t byte) noexcept override { m_seen(byte); }

private:
  std::function<void(std::uint8_t)> m_seen;
};

} // namespace

class tst_ParallelPort : public QObject {
  Q_OBJECT

private slots:
  void writesLowByte_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("128") << 128 << 128;
    QTest::newRow("300") << 300 << 44;
    QTest::newRow("256") << 256 << 0;
    QTest::newRow("-1") << -1 << 255;
    QTest::newRow("511") << 511 << 255;
    QTest::newRow("-256") << -256 << 0;
    QTest::newRow("INT32_MIN") << std::numeric_limits<int>::min() << 0;
    QTest::newRow("INT32_MAX") << std::numeric_limits<int>::max() << 255;
  }
  void writesLowByte() {
    QFETCH(int, value);
    QFETCH(int, byte);
    std::vector<std::uint8_t> written;
    CParallelPort port(std::make_unique<RecordingBackend>([&](std::uint8_t b) { written.push_back(b); }));
    port.Write(value);
    QCOMPARE(written, std::vector<std::uint8_t>{static_cast<std::uint8_t>(byte)});
  }

  void everyWriteReplacesTheWholeByte() {
    std::uint8_t last = 0xAA;
    CParallelPort port(std::make_unique<RecordingBackend>([&](std::uint8_t b) { last = b; }));
    port.Write(128);
    port.Write(1);
    QCOMPARE(last, std::uint8_t{1});
  }

  void refusesMissingBackend() { QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CParallelPort(nullptr)); }

  // A device that goes away mid-use says so once; while it stays away, writes reach
  // nothing silently; the first write that reaches it again ends the fault.
  void aGoneOutputIsReportedOncePerFault() {
    bool present = true;
    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> observed;
    CParallelPort port(std::make_unique<RecordingBackend>([&](std::uint8_t byte) {
      if (!present)
        throw OutputError(OutputError::Reason::Gone, ENODEV, "/dev/board");
      written.push_back(byte);
    }));
    Observer observer([&](std::uint8_t byte) { observed.push_back(byte); });
    port.SetObserver(&observer);
    port.Write(1);
    present = false;
    try {
      port.Write(2);
      QFAIL("the first write to a gone output said nothing");
    } catch (const OutputError& error) {
      QCOMPARE(error.reason(), OutputError::Reason::Gone);
      QCOMPARE(error.device(), std::string("/dev/board"));
    }
    port.Write(3); // the same fault: no second report
    port.Write(4);
    present = true;
    port.Write(5);
    present = false;
    QVERIFY_THROWS_EXCEPTION(OutputError, port.Write(6)); // a new fault is reported again
    QCOMPARE(written, (std::vector<std::uint8_t>{1, 5}));
    QCOMPARE(observed, (std::vector<std::uint8_t>{1, 5}));
  }

  // Other failures are no fault of that kind: each one is reported.
  void otherFailuresAreReportedEveryTime() {
    CParallelPort port(std::make_unique<RecordingBackend>(
        [](std::uint8_t) { throw OutputError(OutputError::Reason::Failed, EIO, "/dev/board"); }));
    QVERIFY_THROWS_EXCEPTION(OutputError, port.Write(1));
    QVERIFY_THROWS_EXCEPTION(OutputError, port.Write(2));
  }

  void invertMaskSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("mask"); // -1: not accepted
    QTest::newRow("none") << "none" << 0;
    QTest::newRow("all lines") << "0xff" << 0xff;
    QTest::newRow("low half") << "0x0f" << 0x0f;
    QTest::newRow("one digit") << "0x1" << 0x01;
    QTest::newRow("upper case") << "0XF0" << 0xf0;
    QTest::newRow("zero") << "0x00" << 0;
    QTest::newRow("nine bits") << "0x100" << -1;
    QTest::newRow("decimal") << "255" << -1;
    QTest::newRow("no digits") << "0x" << -1;
    QTest::newRow("not hex") << "0xg0" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("None") << "None" << -1;
  }
  void invertMaskSetting() {
    QFETCH(QString, setting);
    QFETCH(int, mask);
    const auto parsed = ParseInvertMask(setting.toStdString());
    QCOMPARE(parsed.has_value(), mask >= 0);
    if (parsed)
      QCOMPARE(int(*parsed), mask);
  }

  // The mask is the last step before the device: the observer (the lamp panel) sees the
  // byte as written, the device its inverse in the masked lines, the signal path too.
  void invertedLinesReachOnlyTheDevice_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("device");
    QTest::newRow("all, 0") << 0xff << 0 << 0xff;
    QTest::newRow("all, 0x81") << 0xff << 0x81 << 0x7e;
    QTest::newRow("low half, 0x5a") << 0x0f << 0x5a << 0x55;
    QTest::newRow("none, 0x5a") << 0x00 << 0x5a << 0x5a;
    QTest::newRow("all, 300") << 0xff << 300 << 0xd3;
  }
  void invertedLinesReachOnlyTheDevice() {
    QFETCH(int, mask);
    QFETCH(int, value);
    QFETCH(int, device);
    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> observed;
    CParallelPort port(WithInvertedLines(
        std::make_unique<RecordingBackend>([&](std::uint8_t byte) { written.push_back(byte); }),
        static_cast<std::uint8_t>(mask)));
    Observer observer([&](std::uint8_t byte) { observed.push_back(byte); });
    port.SetObserver(&observer);
    port.Write(value);
    port.WriteFromSignal(value);
    QCOMPARE(written, (std::vector<std::uint8_t>{std::uint8_t(device), std::uint8_t(device)}));
    QCOMPARE(observed, (std::vector<std::uint8_t>{LowByte(value)}));
    QCOMPARE(int(port.Facts().inverted), mask);
  }
};

QTEST_APPLESS_MAIN(tst_ParallelPort)
#include "tst_parallelport.moc"
