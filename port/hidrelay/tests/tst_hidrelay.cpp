// SPDX-License-Identifier: MIT
#include "hidrelayboard.h"
#include "port/hidrelay/testing/fakeboard.h"

#include <QtTest>
#include <bit>
#include <vector>

namespace {

OutputError::Reason ReasonOfWriting(HidRelayBackend& backend, std::uint8_t byte) {
  try {
    backend.WriteData(byte);
  } catch (const OutputError& error) {
    return error.reason();
  }
  return static_cast<OutputError::Reason>(-1);
}

} // namespace

class tst_HidRelay : public QObject {
  Q_OBJECT

private slots:
  void settingsParse_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("device");
    QTest::newRow("the only board") << "hidrelay" << true << "" << "";
    QTest::newRow("serial") << "hidrelay:QWERT" << true << "QWERT" << "";
    QTest::newRow("short serial") << "hidrelay:AB1" << true << "AB1" << "";
    QTest::newRow("node") << "hidrelay:/dev/hidraw3" << true << "" << "/dev/hidraw3";
    QTest::newRow("serial too long") << "hidrelay:ABCDEF" << false << "" << "";
    QTest::newRow("empty after colon") << "hidrelay:" << false << "" << "";
    QTest::newRow("two parts") << "hidrelay:AB:CD" << false << "" << "";
    QTest::newRow("glued") << "hidrelays" << false << "" << "";
    QTest::newRow("other kind") << "serialrelay:/dev/ttyUSB0" << false << "" << "";
  }
  void settingsParse() {
    QFETCH(QString, setting);
    QFETCH(bool, parses);
    const auto parsed = ParseHidRelaySetting(setting.toStdString());
    QCOMPARE(parsed.has_value(), parses);
    if (parses) {
      QTEST(QString::fromStdString(parsed->serial), "serial");
      QTEST(QString::fromStdString(parsed->device), "device");
    }
  }

  void productsNameTheirRelays_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("relays"); // 0: not a relay board
    QTest::newRow("one") << "USBRelay1" << 1;
    QTest::newRow("two") << "USBRelay2" << 2;
    QTest::newRow("eight") << "USBRelay8" << 8;
    QTest::newRow("nine") << "USBRelay9" << 0;
    QTest::newRow("zero") << "USBRelay0" << 0;
    QTest::newRow("sixteen") << "USBRelay16" << 0;
    QTest::newRow("bare") << "USBRelay" << 0;
    QTest::newRow("other product") << "USBasp" << 0;
  }
  void productsNameTheirRelays() {
    QFETCH(QString, product);
    QFETCH(int, relays);
    const auto found = RelaysOfProduct(product.toStdWString());
    QCOMPARE(found.value_or(0u), static_cast<unsigned>(relays));
  }

  void reportsAreTheBoardsOwn() {
    QCOMPARE(SwitchRelayCommand(0, true), (RelayCommand{0x00, 0xFF, 0x01, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(SwitchRelayCommand(7, false), (RelayCommand{0x00, 0xFD, 0x08, 0, 0, 0, 0, 0, 0}));
    const BoardState full = BoardStateOfReport({0x00, 'Q', 'W', 'E', 'R', 'T', 0x00, 0x00, 0x05});
    QCOMPARE(full.serial, std::string("QWERT"));
    QCOMPARE(full.relaysOn, std::uint8_t(0x05));
    const BoardState shorter = BoardStateOfReport({0x00, 'A', 'B', 0x00, 'x', 'x', 0x00, 0x00, 0x80});
    QCOMPARE(shorter.serial, std::string("AB"));
    QCOMPARE(shorter.relaysOn, std::uint8_t(0x80));
  }

  void theStateAtOpenIsKnownAndOnlyChangesAreSent() {
    FakeBoard board;
    board.relaysOn = 0x05;
    HidRelayBackend backend(OpenerOf(board));
    QCOMPARE(backend.Facts().shownAtOpen, std::optional<std::uint8_t>(0x05));
    QCOMPARE(backend.Facts().identity, std::string("QWERT"));
    QCOMPARE(backend.Facts().device, std::string("/dev/hidraw7"));
    backend.WriteData(0x05);
    QVERIFY(board.sent.empty());
    backend.WriteData(0x04);
    QCOMPARE(board.sent, (std::vector<RelayCommand>{SwitchRelayCommand(0, false)}));
  }

  void everyByteLandsWithTheFewestReports_data() {
    QTest::addColumn<unsigned>("relays");
    QTest::newRow("eight relays") << 8u;
    QTest::newRow("two relays take the low bits") << 2u;
    QTest::newRow("one relay") << 1u;
  }
  void everyByteLandsWithTheFewestReports() {
    QFETCH(unsigned, relays);
    FakeBoard board;
    board.relays = relays;
    HidRelayBackend backend(OpenerOf(board));
    QCOMPARE(backend.Facts().outputs, relays);
    const auto mask = static_cast<std::uint8_t>((1u << relays) - 1u);
    std::uint8_t before = 0;
    for (int value = 0; value < 256; ++value) {
      const auto byte = static_cast<std::uint8_t>(value * 37 + 11); // every byte, in a mixed order
      board.sent.clear();
      backend.WriteData(byte);
      QCOMPARE(board.relaysOn, static_cast<std::uint8_t>(byte & mask));
      QCOMPARE(board.sent.size(), static_cast<std::size_t>(std::popcount(static_cast<unsigned>((before ^ byte) & mask))));
      before = byte;
    }
  }

  void theSignalPathSwitchesEveryRelay() {
    FakeBoard board;
    board.relays = 4;
    HidRelayBackend backend(OpenerOf(board));
    backend.WriteData(0x0F);
    board.sent.clear();
    backend.WriteDataFromSignal(0);
    QCOMPARE(board.sent.size(), std::size_t(4));
    QCOMPARE(board.relaysOn, std::uint8_t(0));
  }

  // Unplugged: Gone while it stays away; the same board back is opened again and sent
  // only what differs from what it shows; another board is not taken in its place.
  void anUnpluggedBoardIsGoneUntilItComesBack() {
    FakeBoard board;
    HidRelayBackend backend(OpenerOf(board));
    backend.WriteData(0x01);
    board.plugged = false;
    QCOMPARE(ReasonOfWriting(backend, 0x03), OutputError::Reason::Gone);
    QCOMPARE(ReasonOfWriting(backend, 0x03), OutputError::Reason::Gone);

    board.plugged = true;
    board.serial = "OTHER";
    QCOMPARE(ReasonOfWriting(backend, 0x03), OutputError::Reason::Gone);

    board.serial = "QWERT";
    board.relaysOn = 0x01;
    board.sent.clear();
    backend.WriteData(0x03);
    QCOMPARE(board.opens, 2);
    QCOMPARE(board.sent, (std::vector<RelayCommand>{SwitchRelayCommand(1, true)}));
  }

  // A board that stops answering: the write fails at its first unanswered report (each
  // would keep the program in the kernel's wait), the signal path asks nothing more of
  // it, and once it answers again the next write reads what it shows and sends only what
  // differs.
  void aBoardThatStopsAnsweringIsAskedNothingMore() {
    FakeBoard board;
    HidRelayBackend backend(OpenerOf(board));
    backend.WriteData(0x01);
    board.answers = false;
    board.reportsTried = 0;
    QCOMPARE(ReasonOfWriting(backend, 0xF0), OutputError::Reason::Failed);
    QCOMPARE(board.reportsTried, 1);
    backend.WriteDataFromSignal(0);
    QCOMPARE(board.reportsTried, 1);
    QCOMPARE(ReasonOfWriting(backend, 0xF0), OutputError::Reason::Failed);
    QCOMPARE(board.reportsTried, 1); // the reopened board's state was asked for, unanswered

    board.answers = true;
    board.sent.clear();
    backend.WriteData(0x03);
    QCOMPARE(board.sent, (std::vector<RelayCommand>{SwitchRelayCommand(1, true)}));
    QCOMPARE(board.relaysOn, std::uint8_t(0x03));
  }

  // The signal path on a board that stopped answering, not yet known so: it gives up at
  // the first report that fails (each would wait out the kernel's USB timeout), and asks
  // nothing when it comes while one of the run's reports has long waited for an answer.
  void theSignalPathGivesUpOnABoardThatDoesNotAnswer() {
    FakeBoard board;
    HidRelayBackend backend(OpenerOf(board));
    backend.WriteData(0xFF);
    board.answers = false;
    board.reportsTried = 0;
    backend.WriteDataFromSignal(0);
    QCOMPARE(board.reportsTried, 1);

    board.answers = true;
    board.reportsTried = 0;
    int triedBySignal = -1;
    board.duringReport = [&] {
      if (triedBySignal >= 0)
        return;
      QThread::msleep(300);
      const int before = board.reportsTried;
      backend.WriteDataFromSignal(0);
      triedBySignal = board.reportsTried - before;
    };
    backend.WriteData(0x7F);
    QCOMPARE(triedBySignal, 0);
  }

  // A report answered with an error partway through a byte: what switched before it
  // stays known, and the next write, on the board opened again, sends only the rest.
  void aRefusedReportLeavesTheRestForTheNextWrite() {
    FakeBoard board;
    HidRelayBackend backend(OpenerOf(board));
    board.refusedReport = 2;
    QCOMPARE(ReasonOfWriting(backend, 0x07), OutputError::Reason::Gone);
    QCOMPARE(board.relaysOn, std::uint8_t(0x01));
    board.sent.clear();
    backend.WriteData(0x07);
    QCOMPARE(board.sent, (std::vector<RelayCommand>{SwitchRelayCommand(1, true), SwitchRelayCommand(2, true)}));
    QCOMPARE(board.opens, 2);
  }

  // The same board plugged in again comes back at another node with its relays off, as a
  // board does after losing power: the next write is sent to the new node and switches
  // on again what should be on; the reports name the new node.
  void theSameBoardPluggedInAgainIsFoundAtItsNewNode() {
    FakeBoard board;
    HidRelayBackend backend(OpenerOf(board));
    backend.WriteData(0x05);
    board.plugged = false;
    try {
      backend.WriteData(0x05 | 0x80);
      QFAIL("written to an unplugged board");
    } catch (const OutputError& error) {
      QCOMPARE(error.device(), std::string("/dev/hidraw7"));
    }
    board.plugged = true;
    board.device = "/dev/hidraw9";
    board.relaysOn = 0x00;
    board.sent.clear();
    backend.WriteData(0x05);
    QCOMPARE(board.sent, (std::vector<RelayCommand>{SwitchRelayCommand(0, true), SwitchRelayCommand(2, true)}));
    QCOMPARE(backend.Facts().device, std::string("/dev/hidraw9"));
    QCOMPARE(backend.Facts().identity, std::string("QWERT"));
  }
};

QTEST_GUILESS_MAIN(tst_HidRelay)
#include "tst_hidrelay.moc"
