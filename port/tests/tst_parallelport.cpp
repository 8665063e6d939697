// SPDX-License-Identifier: MIT
#include "backends.h"
#include "port/parallelport.h"
#include "port/testing/opendescriptors.h"
#include "port/testing/recordingbackend.h"

#include <QtTest>
#include <vector>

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

  void simulatedLogLine_data() {
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("line");
    QTest::newRow("start") << qint64(1234) << 5 << "0.001234 0x05 00000101\n";
    QTest::newRow("zero") << qint64(0) << 0 << "0.000000 0x00 00000000\n";
    QTest::newRow("all lines") << qint64(12'000'001) << 255 << "12.000001 0xff 11111111\n";
    QTest::newRow("bit 7") << qint64(999'999) << 128 << "0.999999 0x80 10000000\n";
  }
  void simulatedLogLine() {
    QFETCH(qint64, micros);
    QFETCH(int, byte);
    QFETCH(QString, line);
    const std::string formatted =
        SimulatedBackend::FormatLine(std::chrono::microseconds(micros), static_cast<std::uint8_t>(byte));
    QCOMPARE(QString::fromStdString(formatted), line);
  }

  // The port knows it is simulated from its backend, whatever its description says.
  void onlyTheSimulatedBackendIsSimulated() {
    std::FILE* log = std::tmpfile();
    QVERIFY(log);
    QVERIFY(CParallelPort(std::make_unique<SimulatedBackend>(log)).IsSimulated());
    std::fclose(log);
    QVERIFY(
        !CParallelPort(std::make_unique<RecordingBackend>([](std::uint8_t) {}), "simulated, in words only")
             .IsSimulated());
  }

  void simulatedPortLogsEachWriteAsItHappens() {
    std::FILE* log = std::tmpfile();
    QVERIFY(log);
    CParallelPort port(std::make_unique<SimulatedBackend>(log));
    port.Write(300);
    port.Write(-1);
    std::rewind(log);
    char first[64] = {}, second[64] = {};
    QVERIFY(std::fgets(first, sizeof first, log));
    QVERIFY(std::fgets(second, sizeof second, log));
    std::fclose(log);
    QVERIFY2(QByteArray(first).endsWith(" 0x2c 00101100\n"), first);
    QVERIFY2(QByteArray(second).endsWith(" 0xff 11111111\n"), second);
  }

  // A device that cannot be opened or claimed leaves no descriptor open.
  void ppdevErrorsCloseWhatTheyOpened_data() {
    QTest::addColumn<QString>("device"); // FILE: a regular file made here
    QTest::addColumn<bool>("opened");
    QTest::newRow("missing") << "/nonexistent/parport9" << false;
    QTest::newRow("a folder") << "/" << false;
    QTest::newRow("not a port") << "/dev/null" << true;
    QTest::newRow("a regular file") << "FILE" << true;
  }
  void ppdevErrorsCloseWhatTheyOpened() {
    QFETCH(QString, device);
    QFETCH(bool, opened);
    QTemporaryFile file;
    QVERIFY(file.open());
    const std::string path = device == "FILE" ? file.fileName().toStdString() : device.toStdString();
    const long before = OpenDescriptorCount();
    try {
      PpdevBackend backend(path);
      QFAIL("claimed a device that is no port");
    } catch (const PpdevBackend::Error& error) {
      QCOMPARE(error.stage, opened ? PpdevBackend::Stage::Claim : PpdevBackend::Stage::Open);
    }
    QCOMPARE(OpenDescriptorCount(), before);
  }
};

QTEST_APPLESS_MAIN(tst_ParallelPort)
#include "tst_parallelport.moc"
