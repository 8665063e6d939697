// SPDX-License-Identifier: MIT
// The controller's run and test buttons on a USB HID relay board: the board's own backend
// over a board in memory, so that each write is seen as the relay reports it receives.
#include "controller/controllerdialog.h"
#include "framework/testing/modalwatcher.h"
#include "port/hidrelay/testing/fakeboard.h"
#include "timing/testing/recordingdelay.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

class tst_ControllerRelay : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  QStringList m_waits;
  RecordingDelay m_delay{m_waits};
  FakeBoard m_board;
  std::unique_ptr<CParallelPort> m_port;
  std::unique_ptr<CControllerDialog> m_dialog;

  void Open(unsigned relays) {
    m_board = FakeBoard{};
    m_board.relays = relays;
    m_port = std::make_unique<CParallelPort>(std::make_unique<HidRelayBackend>(OpenerOf(m_board)));
    m_dialog = std::make_unique<CControllerDialog>(ControllerEdition::Full, *m_port, m_delay);
    m_dialog->Create();
    m_dialog->show();
    QTest::qVerify(QTest::qWaitForWindowExposed(m_dialog.get()), "qWaitForWindowExposed",
                   "the dialog is on the screen", __FILE__, __LINE__);
  }
  void Click(int id) { QTest::mouseClick(m_dialog->GetDlgItem(id), Qt::LeftButton); }
  void Play(const QByteArray& script) {
    const QString path = m_dir.path() + "/run.txt";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    auto* pathBox = qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(IDC_PATH));
    pathBox->setFocus();
    pathBox->selectAll();
    QTest::keyClicks(pathBox, path);
    Click(IDC_OPEN_AND_RUN);
  }
  // The relays on after each report, in order.
  QList<int> RelaysAfterEachReport() const {
    QList<int> states;
    int relaysOn = 0;
    for (const RelayCommand& command : m_board.sent) {
      const int bit = 1 << (command[2] - 1);
      relaysOn = command[1] == 0xFF ? relaysOn | bit : relaysOn & ~bit;
      states << relaysOn;
    }
    return states;
  }

private slots:
  void init() { QVERIFY(m_dir.isValid()); }
  void cleanup() {
    m_dialog.reset();
    m_port.reset();
    m_waits.clear();
  }

  // A run switches only the relays each byte changes, and its final 0 leaves none on; a
  // two-relay board takes the low bits.
  void aRunReachesTheRelays_data() {
    QTest::addColumn<unsigned>("relays");
    QTest::addColumn<QList<int>>("states");
    QTest::newRow("eight relays") << 8u << QList<int>{0x01, 0x03, 0x02, 0x06, 0x04, 0x84, 0x80, 0x00};
    QTest::newRow("two relays") << 2u << QList<int>{0x01, 0x03, 0x02, 0x00};
  }
  void aRunReachesTheRelays() {
    QFETCH(unsigned, relays);
    QFETCH(QList<int>, states);
    Open(relays);
    Play("out 1,1,3,1,6,1,132,1\r\n");
    QTRY_COMPARE(m_waits.size(), 4);
    QTRY_COMPARE(RelaysAfterEachReport(), states);
    QCOMPARE(int(m_board.relaysOn), 0);
  }

  void theTestButtonsReachTheRelays() {
    Open(8);
    Click(IDC_TEST_64);
    QCOMPARE(int(m_board.relaysOn), 64);
    Click(IDC_RESET);
    QCOMPARE(int(m_board.relaysOn), 0);
  }

  // Unplugged mid-run: the run ends, one message names the board's node, and the window
  // answers afterwards: the first test button after the board is back reaches it.
  void aBoardUnpluggedMidRunIsToldOnce() {
    Open(8);
    ModalWatcher watcher;
    m_board.plugged = false;
    Play("out 1,1,2,1,4,1\r\n");
    QTRY_COMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen()[0].contains(QString::fromUtf8("/dev/hidraw7 が外されたか")),
             qPrintable(watcher.Seen()[0]));
    m_board.plugged = true;
    Click(IDC_TEST_8);
    QCOMPARE(int(m_board.relaysOn), 8);
    QCOMPARE(watcher.Seen().size(), 1);
  }
};

QTEST_MAIN(tst_ControllerRelay)
#include "tst_controllerrelay.moc"
