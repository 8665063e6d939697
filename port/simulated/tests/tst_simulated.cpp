// SPDX-License-Identifier: MIT
#include "port/parallelport.h"
#include "port/simulated/simulated.h"
#include "port/testing/recordingbackend.h"

#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Every allocation of the test program is counted, to show that a write of the
// simulated port takes none.
std::atomic<long> g_allocations{0};

} // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* memory = std::malloc(size ? size : 1))
    return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

class tst_Simulated : public QObject {
  Q_OBJECT

private slots:
  void logLine_data() {
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("line");
    QTest::newRow("start") << qint64(1234) << 5 << "0.001234 0x05 00000101\n";
    QTest::newRow("zero") << qint64(0) << 0 << "0.000000 0x00 00000000\n";
    QTest::newRow("all lines") << qint64(12'000'001) << 255 << "12.000001 0xff 11111111\n";
    QTest::newRow("bit 7") << qint64(999'999) << 128 << "0.999999 0x80 10000000\n";
    QTest::newRow("before the start") << qint64(-5) << 1 << "0.000000 0x01 00000001\n";
    QTest::newRow("a long run") << qint64(9'223'372'036'854'775'807) << 170
                                << "9223372036854.775807 0xaa 10101010\n";
  }
  void logLine() {
    QFETCH(qint64, micros);
    QFETCH(int, byte);
    QFETCH(QString, line);
    SimulatedBackend::LogLine buffer;
    const std::string_view formatted = SimulatedBackend::FormatLine(buffer, std::chrono::microseconds(micros),
                                                                    static_cast<std::uint8_t>(byte));
    QCOMPARE(QString::fromUtf8(formatted.data(), qsizetype(formatted.size())), line);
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

  void logsEachWriteAsItHappens() {
    std::FILE* log = std::tmpfile();
    QVERIFY(log);
    CParallelPort port(std::make_unique<SimulatedBackend>(log));
    port.Write(300);
    port.Write(-1);
    port.WriteFromSignal(3);
    std::rewind(log);
    char lines[3][64] = {};
    for (auto& line : lines)
      QVERIFY(std::fgets(line, sizeof line, log));
    std::fclose(log);
    QVERIFY2(QByteArray(lines[0]).endsWith(" 0x2c 00101100\n"), lines[0]);
    QVERIFY2(QByteArray(lines[1]).endsWith(" 0xff 11111111\n"), lines[1]);
    QVERIFY2(QByteArray(lines[2]).endsWith(" 0x03 00000011\n"), lines[2]);
  }

  void writesWithoutTheHeap() {
    std::FILE* log = std::tmpfile();
    QVERIFY(log);
    SimulatedBackend backend(log);
    backend.WriteData(1); // the stream's own buffer is made at its first write
    const long before = g_allocations.load();
    for (int byte = 0; byte < 256; ++byte)
      backend.WriteData(static_cast<std::uint8_t>(byte));
    const long during = g_allocations.load() - before;
    std::fclose(log);
    QCOMPARE(during, 0L);
  }

  void theKindTakesOnlyItsWord() {
    const OutputKind& kind = SimulatedOutputKind();
    QVERIFY(kind.Parses("simulated"));
    for (const char* other : {"", "auto", "Simulated", "simulated:", "/dev/parport0", "0x378"})
      QVERIFY2(!kind.Parses(other), other);
    QVERIFY(kind.List().empty());
    QCOMPARE(kind.Open("simulated")->Facts().kind, &kind);
  }
};

QTEST_APPLESS_MAIN(tst_Simulated)
#include "tst_simulated.moc"
