// SPDX-License-Identifier: MIT
// The output-check panel on a USB HID relay board: the board's own backend over a board in
// memory, so that each button is seen as the relay reports the board receives.
#include "framework/testing/modalwatcher.h"
#include "outputcheck/outputcheckdialog.h"
#include "port/hidrelay/testing/fakeboard.h"

#include <QPushButton>
#include <QtTest>

class tst_OutputCheckRelay : public QObject {
  Q_OBJECT

  FakeBoard m_board;
  std::unique_ptr<CParallelPort> m_port;
  std::unique_ptr<COutputCheckDialog> m_dialog;

  void Open(unsigned relays, std::uint8_t relaysOn = 0) {
    m_board = FakeBoard{};
    m_board.relays = relays;
    m_board.relaysOn = relaysOn;
    m_port = std::make_unique<CParallelPort>(std::make_unique<HidRelayBackend>(OpenerOf(m_board)));
    m_dialog = std::make_unique<COutputCheckDialog>(*m_port);
    m_dialog->Create();
    m_dialog->show();
    QTest::qVerify(QTest::qWaitForWindowExposed(m_dialog.get()), "qWaitForWindowExposed",
                   "the dialog is on the screen", __FILE__, __LINE__);
  }

  void Click(const QString& label) {
    for (auto* button : m_dialog->findChildren<QPushButton*>())
      if (button->text() == label) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    QFAIL(qPrintable("no button " + label));
  }

private slots:
  void cleanup() {
    m_dialog.reset();
    m_port.reset();
  }

  // Each click leaves the board with its relay alone on, switching only the relays that
  // change; a smaller board takes the low bits and is sent nothing for the others.
  void eachButtonLeavesItsRelayAloneOn_data() {
    QTest::addColumn<unsigned>("relays");
    QTest::addColumn<int>("relaysOnAtOpen");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("relaysOn");
    QTest::addColumn<int>("reports");
    QTest::newRow("one relay") << 8u << 0 << QStringList{"16"} << 0x10 << 1;
    QTest::newRow("one for another") << 8u << 0 << QStringList{"128", "1"} << 0x01 << 3;
    QTest::newRow("the same twice") << 8u << 0 << QStringList{"4", "4"} << 0x04 << 1;
    QTest::newRow("relays on at open go off") << 8u << 0x81 << QStringList{"2"} << 0x02 << 3;
    QTest::newRow("two relays: the low bit") << 2u << 0 << QStringList{"2"} << 0x02 << 1;
    QTest::newRow("two relays: a high bit reaches none") << 2u << 0 << QStringList{"2", "64"} << 0x00 << 2;
  }
  void eachButtonLeavesItsRelayAloneOn() {
    QFETCH(unsigned, relays);
    QFETCH(int, relaysOnAtOpen);
    QFETCH(QStringList, clicks);
    QFETCH(int, relaysOn);
    QFETCH(int, reports);
    Open(relays, static_cast<std::uint8_t>(relaysOnAtOpen));
    for (const QString& label : clicks)
      Click(label);
    QCOMPARE(int(m_board.relaysOn), relaysOn);
    QCOMPARE(int(m_board.sent.size()), reports);
  }

  void cancelTurnsEveryRelayOffAndStays() {
    Open(8);
    Click("32");
    Click("ｷｬﾝｾﾙ");
    QCOMPARE(int(m_board.relaysOn), 0);
    QVERIFY(m_dialog->isVisible());
  }

  // Unplugged: one message names the board's node; clicks while it is away say nothing
  // more; plugged in again, the next click reaches it.
  void anUnpluggedBoardIsToldOnce() {
    Open(8);
    ModalWatcher watcher;
    m_board.plugged = false;
    Click("1");
    QTRY_COMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen()[0].contains(QString::fromUtf8("/dev/hidraw7 が外されたか")),
             qPrintable(watcher.Seen()[0]));
    Click("2");
    m_board.plugged = true;
    Click("4");
    QCOMPARE(int(m_board.relaysOn), 0x04);
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY(m_dialog->isVisible());
  }
};

QTEST_MAIN(tst_OutputCheckRelay)
#include "tst_outputcheckrelay.moc"
