// SPDX-License-Identifier: MIT
// The ppdev backend on a port that goes away and comes back, its system calls stood in
// for: what the kernel answers once a port's card or driver is removed in use.
#include "backends.h"
#include "port/testing/opendescriptors.h"

#include <QtTest>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

struct StoodInPort {
  bool present = true; // false: the device cannot be opened
  int writeError = 0;  // errno PPWDATA fails with
  int readError = 0;   // errno PPRDATA fails with
  std::uint8_t dataRegister = 0; // what PPRDATA reads back
  int opens = 0;
  int claims = 0;
  std::vector<std::uint8_t> written;
};
StoodInPort g_port;

// A descriptor of /dev/null stands for the port's, so that closing it closes a real one.
int OpenPort(const char*, int flags, ...) {
  if (!g_port.present) {
    errno = ENXIO;
    return -1;
  }
  ++g_port.opens;
  return ::open("/dev/null", flags);
}

int PortIoctl(int, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == PPCLAIM)
    ++g_port.claims;
  if (request == PPRDATA) {
    if (g_port.readError != 0) {
      errno = g_port.readError;
      return -1;
    }
    *static_cast<std::uint8_t*>(argument) = g_port.dataRegister;
    return 0;
  }
  if (request != PPWDATA)
    return 0;
  if (g_port.writeError != 0) {
    errno = g_port.writeError;
    return -1;
  }
  g_port.written.push_back(*static_cast<const std::uint8_t*>(argument));
  return 0;
}

const PpdevCalls STOOD_IN{OpenPort, PortIoctl};

std::optional<OutputError> FailureOfWriting(PpdevBackend& backend, std::uint8_t byte) {
  try {
    backend.WriteData(byte);
  } catch (const OutputError& error) {
    return error;
  }
  return std::nullopt;
}

} // namespace

class tst_PpdevBackend : public QObject {
  Q_OBJECT

private slots:
  void init() { g_port = {}; }

  // Removed in use: the write fails as Gone, naming the device, and lets the port go;
  // while it stays away each write is Gone and the signal path writes nothing; once it is
  // back the next write opens and claims it again and reaches it.
  void aPortRemovedInUseIsGoneUntilItIsBack_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("driver unloaded") << ENODEV;
    QTest::newRow("no such device") << ENXIO;
    QTest::newRow("card failed") << EIO;
  }
  void aPortRemovedInUseIsGoneUntilItIsBack() {
    QFETCH(int, code);
    const long before = OpenDescriptorCount();
    PpdevBackend backend("/dev/parport0", {}, STOOD_IN);
    backend.WriteData(1);
    g_port.writeError = code;
    const auto failure = FailureOfWriting(backend, 2);
    QVERIFY(failure);
    QCOMPARE(failure->reason(), OutputError::Reason::Gone);
    QCOMPARE(failure->code().value(), code);
    QCOMPARE(failure->device(), std::string("/dev/parport0"));
    QCOMPARE(OpenDescriptorCount(), before);

    g_port.present = false;
    g_port.writeError = 0;
    const auto away = FailureOfWriting(backend, 3);
    QVERIFY(away);
    QCOMPARE(away->reason(), OutputError::Reason::Gone);
    backend.WriteDataFromSignal(0);
    QCOMPARE(g_port.written, std::vector<std::uint8_t>{1});

    g_port.present = true;
    QVERIFY(!FailureOfWriting(backend, 4));
    QCOMPARE(g_port.opens, 2);
    QCOMPARE(g_port.claims, 2);
    QCOMPARE(g_port.written, (std::vector<std::uint8_t>{1, 4}));
  }

  // What the data register holds when the port is opened (a byte left by the last
  // program, or by the firmware) is what the port shows; a port that cannot read it back
  // tells nothing. Reading writes nothing.
  void theDataRegisterIsReadBackAtOpen_data() {
    QTest::addColumn<int>("readError");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("shown"); // -1: nothing told
    QTest::newRow("a byte left on the lines") << 0 << 0xA5 << 0xA5;
    QTest::newRow("all off") << 0 << 0 << 0;
    QTest::newRow("all on") << 0 << 0xFF << 0xFF;
    QTest::newRow("not read back") << EINVAL << 0x12 << -1;
  }
  void theDataRegisterIsReadBackAtOpen() {
    QFETCH(int, readError);
    QFETCH(int, held);
    QFETCH(int, shown);
    g_port.readError = readError;
    g_port.dataRegister = static_cast<std::uint8_t>(held);
    const PpdevBackend backend("/dev/parport0", {}, STOOD_IN);
    const std::optional<std::uint8_t> told = backend.Facts().shownAtOpen;
    QCOMPARE(told.has_value() ? int(*told) : -1, shown);
    QVERIFY(g_port.written.empty());
  }

  // Any other failure of a write is not reported, and the port is kept.
  void anotherFailureKeepsThePort() {
    PpdevBackend backend("/dev/parport0", {}, STOOD_IN);
    g_port.writeError = EINVAL;
    QVERIFY(!FailureOfWriting(backend, 5));
    g_port.writeError = 0;
    backend.WriteData(6);
    QCOMPARE(g_port.opens, 1);
    QCOMPARE(g_port.written, std::vector<std::uint8_t>{6});
  }
};

QTEST_GUILESS_MAIN(tst_PpdevBackend)
#include "tst_ppdevbackend.moc"
