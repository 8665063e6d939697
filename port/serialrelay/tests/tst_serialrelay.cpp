// SPDX-License-Identifier: MIT
#include "serialrelaybackend.h"

#include "port/serialrelay/serialrelayoutput.h"
#include "port/testing/unprivileged.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair standing in for the board: the backend opens the follower
// side, the test reads what reached "the board" from the leader side.
struct FakeBoard {
  FileDescriptor leader;
  std::string device;

  FakeBoard() : leader(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (leader.IsOpen() && ::grantpt(leader.Get()) == 0 && ::unlockpt(leader.Get()) == 0)
      device = ::ptsname(leader.Get());
  }

  // Everything received so far.
  QByteArray Received() const {
    QByteArray got;
    pollfd ready{leader.Get(), POLLIN, 0};
    char buffer[256];
    while (::poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
      const ssize_t length = ::read(leader.Get(), buffer, sizeof buffer);
      if (length <= 0)
        break;
      got.append(buffer, static_cast<int>(length));
    }
    return got;
  }
};

QByteArray Frames(std::initializer_list<std::pair<int, int>> relayStates) {
  QByteArray bytes;
  for (const auto& [relay, state] : relayStates) {
    const RelayFrame frame = EncodeRelayFrame(static_cast<unsigned>(relay - 1), state != 0);
    bytes.append(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
  }
  return bytes;
}

// The backend a child's SIGTERM handler ends with 0, as the run guard's handler does.
SerialRelayBackend* g_endedBySignal = nullptr;

extern "C" void WriteZeroAndEnd(int) {
  g_endedBySignal->WriteDataFromSignal(0x00);
  ::_exit(0);
}

OutputError::Reason ReasonOfOpening(const SerialRelaySetting& setting) {
  try {
    SerialRelayBackend backend(setting);
  } catch (const OutputError& error) {
    return error.reason();
  }
  return static_cast<OutputError::Reason>(-1);
}

} // namespace

class tst_SerialRelay : public QObject {
  Q_OBJECT

private slots:
  void settingsParse_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("device");
    QTest::addColumn<unsigned>("relays");
    QTest::newRow("device") << "serialrelay:/dev/ttyUSB0" << true << "/dev/ttyUSB0" << 8u;
    QTest::newRow("four relays") << "serialrelay:/dev/ttyUSB1:4" << true << "/dev/ttyUSB1" << 4u;
    QTest::newRow("one relay") << "serialrelay:/dev/ttyUSB0:1" << true << "/dev/ttyUSB0" << 1u;
    QTest::newRow("eight relays") << "serialrelay:/dev/ttyUSB0:8" << true << "/dev/ttyUSB0" << 8u;
    QTest::newRow("three is not sold") << "serialrelay:/dev/ttyUSB0:3" << false << "" << 0u;
    QTest::newRow("sixteen") << "serialrelay:/dev/ttyUSB0:16" << false << "" << 0u;
    QTest::newRow("count not a number") << "serialrelay:/dev/ttyUSB0:x" << false << "" << 0u;
    QTest::newRow("empty count") << "serialrelay:/dev/ttyUSB0:" << false << "" << 0u;
    QTest::newRow("no device") << "serialrelay:" << false << "" << 0u;
    QTest::newRow("count only") << "serialrelay::4" << false << "" << 0u;
    QTest::newRow("scheme alone") << "serialrelay" << false << "" << 0u;
    QTest::newRow("other scheme") << "/dev/ttyUSB0" << false << "" << 0u;
  }
  void settingsParse() {
    QFETCH(QString, setting);
    QFETCH(bool, parses);
    const auto parsed = ParseSerialRelaySetting(setting.toStdString());
    QCOMPARE(parsed.has_value(), parses);
    if (parses) {
      QTEST(QString::fromStdString(parsed->device), "device");
      QTEST(parsed->relays, "relays");
    }
  }

  void framesCarryTheirSum() {
    const RelayFrame on = EncodeRelayFrame(0, true);
    QCOMPARE(on, (RelayFrame{0xA0, 0x01, 0x01, 0xA2}));
    const RelayFrame off = EncodeRelayFrame(7, false);
    QCOMPARE(off, (RelayFrame{0xA0, 0x08, 0x00, 0xA8}));
  }

  void onlyChangedRelaysAreSent_data() {
    QTest::addColumn<int>("before"); // -1: unknown
    QTest::addColumn<int>("after");
    QTest::addColumn<unsigned>("relays");
    QTest::addColumn<QByteArray>("frames");
    QTest::newRow("unknown: every relay") << -1 << 0x05 << 4u << Frames({{1, 1}, {2, 0}, {3, 1}, {4, 0}});
    QTest::newRow("one bit on") << 0x00 << 0x02 << 8u << Frames({{2, 1}});
    QTest::newRow("one on, one off") << 0x01 << 0x80 << 8u << Frames({{1, 0}, {8, 1}});
    QTest::newRow("no change") << 0x33 << 0x33 << 8u << QByteArray();
    QTest::newRow("high bits go nowhere") << 0x00 << 0xFC << 2u << QByteArray();
  }
  void onlyChangedRelaysAreSent() {
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(unsigned, relays);
    const auto frames =
        FramesBetween(before < 0 ? std::nullopt : std::optional(static_cast<std::uint8_t>(before)),
                      static_cast<std::uint8_t>(after), relays);
    QTEST(QByteArray(reinterpret_cast<const char*>(frames.data()), static_cast<int>(frames.size() * 4)),
          "frames");
  }

  void writesReachTheBoard() {
    FakeBoard board;
    QVERIFY(!board.device.empty());
    SerialRelayBackend backend({board.device, 8});
    backend.WriteData(0x01);
    QCOMPARE(board.Received(), Frames({{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}));
    backend.WriteData(0x03);
    QCOMPARE(board.Received(), Frames({{2, 1}}));
    backend.WriteData(0x03);
    QCOMPARE(board.Received(), QByteArray());
    backend.WriteData(0x00);
    QCOMPARE(board.Received(), Frames({{1, 0}, {2, 0}}));
    QCOMPARE(backend.Facts().kind, &SerialRelayOutputKind());
    QCOMPARE(backend.Facts().device, board.device);
    QCOMPARE(backend.Facts().outputs, 8u);
  }

  void aSmallerBoardTakesTheLowBits() {
    FakeBoard board;
    SerialRelayBackend backend({board.device, 2});
    backend.WriteData(0xFE);
    QCOMPARE(board.Received(), Frames({{1, 0}, {2, 1}}));
    backend.WriteData(0x02);
    QCOMPARE(board.Received(), QByteArray());
    QCOMPARE(backend.Facts().outputs, 2u);
  }

  void theSignalPathSendsEveryRelayAtOnce() {
    FakeBoard board;
    SerialRelayBackend backend({board.device, 4});
    backend.WriteData(0x0F);
    (void)board.Received();
    backend.WriteDataFromSignal(0x00);
    QCOMPARE(board.Received(), Frames({{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  }

  void theLineIsRawAtNineThousandSixHundredBaud() {
    FakeBoard board;
    SerialRelayBackend backend({board.device, 8});
    const FileDescriptor follower(::open(board.device.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    termios line{};
    QCOMPARE(::tcgetattr(follower.Get(), &line), 0);
    QCOMPARE(::cfgetospeed(&line), speed_t(B9600));
    QCOMPARE(line.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
  }

  // A board held by another process: busy, naming it, and nothing is sent.
  void aBoardInUseIsBusyAndNamesItsHolder() {
    FakeBoard board;
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      SerialRelayBackend held({board.device, 8});
      (void)!::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    char signal = 0;
    QCOMPARE(::read(ready[0], &signal, 1), ssize_t(1));
    (void)board.Received();
    try {
      SerialRelayBackend second({board.device, 8});
      QFAIL("a second program opened the board");
    } catch (const OutputError& error) {
      QCOMPARE(error.reason(), OutputError::Reason::Busy);
      QCOMPARE(error.device(), board.device);
      QVERIFY2(error.holder().find("(pid " + std::to_string(holder) + ")") != std::string::npos,
               error.holder().c_str());
    }
    QCOMPARE(board.Received(), QByteArray());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
  }

  void openFailuresSayWhy() {
    QCOMPARE(ReasonOfOpening({"/dev/bairo-no-such-board", 8}), OutputError::Reason::Absent);
    QTemporaryDir folder;
    const std::string plainFile = folder.filePath("notatty").toStdString();
    QVERIFY(FileDescriptor(::open(plainFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)).IsOpen());
    QCOMPARE(ReasonOfOpening({plainFile, 8}), OutputError::Reason::Failed);

    FakeBoard board;
    QCOMPARE(::chmod(board.device.c_str(), 0600), 0);
    const UnprivilegedRun run = RunAsUnprivilegedUser([&](std::string&) {
      return ReasonOfOpening({board.device, 8}) == OutputError::Reason::Refused ? 0 : 1;
    });
    if (run.status == 100)
      QSKIP("cannot run as another user here");
    QCOMPARE(run.status, 0);
  }

  // Unplugged: the write fails as Gone, later writes too while it stays away, and
  // nothing hangs.
  void anUnpluggedBoardIsGone() {
    auto board = std::make_unique<FakeBoard>();
    SerialRelayBackend backend({board->device, 8});
    backend.WriteData(0x01);
    board.reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        backend.WriteData(0x02);
        QFAIL("a write to an unplugged board succeeded");
      } catch (const OutputError& error) {
        QCOMPARE(error.reason(), OutputError::Reason::Gone);
      }
    }
    backend.WriteDataFromSignal(0);
  }

  // A board that stops reading: the line's queue fills, and then a write gives up within
  // its time limit as Gone, and the signal path returns at once. Run in a child, which a
  // write that waited for ever would leave hanging.
  void aStalledLineIsGoneAndTheSignalPathDoesNotWait() {
    FakeBoard board;
    QVERIFY(!board.device.empty());
    const pid_t writer = ::fork();
    if (writer == 0) {
      int status = 3;
      {
        SerialRelayBackend backend({board.device, 8});
        try {
          for (int write = 0; write < 100'000; ++write)
            backend.WriteData(write % 2 ? 0x00 : 0xFF);
        } catch (const OutputError& error) {
          status = error.reason() == OutputError::Reason::Gone ? 0 : 4;
        }
        backend.WriteDataFromSignal(0);
      }
      ::_exit(status);
    }
    int status = -1;
    for (int waited = 0; waited < 200 && ::waitpid(writer, &status, WNOHANG) == 0; ++waited)
      QTest::qWait(50);
    if (::waitpid(writer, &status, WNOHANG) == 0) {
      ::kill(writer, SIGKILL);
      ::waitpid(writer, nullptr, 0);
      QFAIL("the writes to a stalled line did not end in 10 s");
    }
    QVERIFY2(WIFEXITED(status), "the writer died");
    QCOMPARE(WEXITSTATUS(status), 0);
  }

  // Once the board reads again, the next write reaches it, every relay sent.
  void aStalledBoardThatReadsAgainIsBack() {
    FakeBoard board;
    SerialRelayBackend backend({board.device, 8});
    bool stalled = false;
    // Relay 8 alone switches: what is queued never ends in every relay off.
    for (int write = 0; write < 100'000 && !stalled; ++write) {
      try {
        backend.WriteData(write % 2 ? 0x7F : 0xFF);
      } catch (const OutputError& error) {
        QCOMPARE(error.reason(), OutputError::Reason::Gone);
        stalled = true;
      }
    }
    QVERIFY(stalled);
    // The signal path drops what waits on the stalled line, so that its 0 comes next.
    backend.WriteDataFromSignal(0x00);
    QVERIFY(board.Received().endsWith(Frames({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}})));
    backend.WriteData(0x05);
    const QByteArray received = board.Received();
    QVERIFY2(received.endsWith(Frames({{1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}})),
             received.toHex().constData());
  }

  // A signal while a write waits for room on a full line (a fast script on a board that
  // reads at 9600 baud) still ends with every relay off: what the run queued is dropped,
  // or the 0 would find no room, and come after seconds of old frames where it did.
  void theSignalPathGetsThroughAFullLine() {
    FakeBoard board;
    QVERIFY(!board.device.empty());
    int started[2];
    QVERIFY(::pipe(started) == 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      SerialRelayBackend backend({board.device, 8});
      g_endedBySignal = &backend;
      ::signal(SIGTERM, WriteZeroAndEnd);
      backend.WriteData(0xFF);
      (void)!::write(started[1], "s", 1);
      try {
        // Relay 8 alone switches: what is queued never ends in every relay off.
        for (int write = 0;; ++write)
          backend.WriteData(write % 2 ? 0x7F : 0xFF);
      } catch (const OutputError&) {
        ::_exit(4);
      }
    }
    ::close(started[1]);
    char byte = 0;
    QCOMPARE(::read(started[0], &byte, 1), ssize_t(1));
    ::close(started[0]);
    // The board reads nothing for a while: the line fills and the write waits for room,
    // well within the time after which a line counts as stalled.
    QTest::qWait(300);
    ::kill(writer, SIGTERM);
    int status = -1;
    QCOMPARE(::waitpid(writer, &status, 0), writer);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the writer did not end by its signal");
    const QByteArray received = board.Received();
    QVERIFY2(received.endsWith(Frames({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}})),
             received.right(64).toHex().constData());
  }

  // Bytes the board sends back (noise on the line, its own replies) are neither echoed to
  // it nor change what it is sent.
  void bytesFromTheBoardChangeNothing() {
    FakeBoard board;
    SerialRelayBackend backend({board.device, 8});
    QByteArray noise;
    for (int at = 0; at < 3000; ++at)
      noise.append(static_cast<char>((at * 131 + 7) & 0xFF));
    noise.append("\r\n\x03\x1a\x11\x13");
    QVERIFY(::write(board.leader.Get(), noise.constData(), static_cast<std::size_t>(noise.size())) > 0);
    backend.WriteData(0x81);
    QCOMPARE(board.Received(), Frames({{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 1}}));
    backend.WriteData(0x01);
    QCOMPARE(board.Received(), Frames({{8, 0}}));
  }

  void chBridgesAreListed() {
    QTemporaryDir root;
    const QString base = root.path();
    auto makeUsbTty = [&](const QString& tty, const QString& vendor, const QString& product) {
      const QString usb = base + "/devices/usb1/1-" + tty;
      const QString port = usb + "/1-1:1.0/" + tty;
      QVERIFY(QDir().mkpath(port));
      QVERIFY(QDir().mkpath(base + "/class/tty/" + tty));
      QFile vendorFile(usb + "/idVendor");
      QVERIFY(vendorFile.open(QIODevice::WriteOnly));
      vendorFile.write(vendor.toUtf8() + "\n");
      vendorFile.close();
      QFile productFile(usb + "/idProduct");
      QVERIFY(productFile.open(QIODevice::WriteOnly));
      productFile.write(product.toUtf8() + "\n");
      productFile.close();
      QVERIFY(QFile::link(port, base + "/class/tty/" + tty + "/device"));
    };
    makeUsbTty("ttyUSB1", "1a86", "7523");
    makeUsbTty("ttyUSB0", "1a86", "7523");
    makeUsbTty("ttyUSB2", "0403", "6001");
    QVERIFY(QDir().mkpath(base + "/class/tty/ttyS0"));

    const auto found = ListSerialRelays((base + "/class/tty").toStdString(), "/dev");
    QCOMPARE(found.size(), std::size_t(2));
    QCOMPARE(found[0].setting, std::string("serialrelay:/dev/ttyUSB0"));
    QCOMPARE(found[0].facts.device, std::string("/dev/ttyUSB0"));
    QCOMPARE(found[1].setting, std::string("serialrelay:/dev/ttyUSB1"));
    QCOMPARE(found[1].facts.kind, &SerialRelayOutputKind());
  }
};

QTEST_GUILESS_MAIN(tst_SerialRelay)
#include "tst_serialrelay.moc"
