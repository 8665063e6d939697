// SPDX-License-Identifier: MIT
// A run of the controller as the desktop sees it: the windows stay alive while input to
// the dialog waits for the final 0, and the lamp panel follows the port.
#include "controller/controllerdialog.h"
#include "framework/testing/paintcounter.h"
#include "shell/lamppanel.h"

#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <map>
#include <thread>

namespace {

// Writes and waits from the run's thread; each wait takes a while of real time, cut
// short by a stop.
class SlowRecordingDelay final : public IDelay {
public:
  void Wait(std::int32_t iterations) override {
    Add("spin " + QString::number(iterations));
    for (int slice = 0; slice < 30 && !StopRequested(); ++slice)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // What the run's lateness is said to have been; none, as for the busy spin.
  const LatenessRecord* LastRunLateness() const override { return m_lateness; }
  void SetLateness(const LatenessRecord* lateness) { m_lateness = lateness; }
  void Add(const QString& event) {
    const QMutexLocker lock(&m_mutex);
    m_events << event;
  }
  void Clear() {
    const QMutexLocker lock(&m_mutex);
    m_events.clear();
  }
  QStringList Events() {
    const QMutexLocker lock(&m_mutex);
    return m_events;
  }

private:
  QMutex m_mutex;
  QStringList m_events;
  const LatenessRecord* m_lateness = nullptr;
};

// Records like the recording backend, and says it is the first parallel port.
class FactsBackend final : public IPortBackend {
public:
  explicit FactsBackend(SlowRecordingDelay& log) : m_log(log) {}
  void WriteData(std::uint8_t byte) override { m_log.Add(QString::number(byte)); }
  OutputFacts Facts() const override {
    OutputFacts facts;
    facts.through = "ppdev";
    facts.device = "/dev/parport0";
    facts.address = 0x378;
    return facts;
  }

private:
  SlowRecordingDelay& m_log;
};

const QStringList RUN{"1", "spin 1000000", "2", "spin 1000000", "4", "spin 1000000", "0"};

} // namespace

class tst_ControllerRun : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  SlowRecordingDelay m_log;
  std::unique_ptr<CParallelPort> m_port;
  std::unique_ptr<CControllerDialog> m_dialog;

  void Click(int id) { QTest::mouseClick(m_dialog->GetDlgItem(id), Qt::LeftButton); }

  // Opens the dialog on a script of three waits of about 0.3 s, and starts it to play
  // the script the given times; during lets the test act once the run is in its first
  // wait.
  void RunWhile(const std::function<void()>& during, std::uint32_t times = 1) {
    QFile file(m_dir.path() + "/run.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("out 1,100,2,100,4,100\r\n");
    file.close();
    m_port = std::make_unique<CParallelPort>(std::make_unique<FactsBackend>(m_log));
    m_dialog = std::make_unique<CControllerDialog>(ControllerEdition::Full, *m_port, m_log);
    m_dialog->SetRepeatCount(times);
    m_dialog->Create();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(IDC_PATH))->setText(file.fileName());
    QTimer::singleShot(100, m_dialog.get(), during);
    Click(IDC_OPEN_AND_RUN);
  }

private slots:
  void init() {
    m_log.Clear();
    m_log.SetLateness(nullptr);
  }
  void cleanup() {
    m_dialog.reset();
    m_port.reset();
  }

  void theWindowRepaintsDuringTheRun() {
    PaintCounter counter;
    int paintsDuring = -1;
    QStringList eventsThen;
    RunWhile([&] {
      m_dialog->installEventFilter(&counter);
      m_dialog->update();
      QTimer::singleShot(100, m_dialog.get(), [&] {
        paintsDuring = counter.paints;
        eventsThen = m_log.Events();
      });
    });
    QVERIFY2(paintsDuring > 0, "no paint event during the run");
    QVERIFY2(!eventsThen.contains("0"), qPrintable(eventsThen.join(' ')));
    QCOMPARE(m_log.Events(), RUN);
  }

  void inputWaitsForTheFinalZeroAndKeepsItsOrder() {
    RunWhile([&] {
      Click(IDC_RESET);
      Click(CONTROLLER_TEST_BUTTONS[3].id);
      Click(IDC_TEST_1);
    });
    QTRY_COMPARE(m_log.Events(), RUN + QStringList({"0", "8", "1"}));
  }

  void aCloseRequestWaitsToo() {
    bool visibleDuring = false;
    RunWhile([&] {
      m_dialog->close();
      QTimer::singleShot(50, m_dialog.get(), [&] { visibleDuring = m_dialog->isVisible(); });
    });
    QVERIFY(visibleDuring);
    QTRY_VERIFY(!m_dialog->isVisible());
    QCOMPARE(m_log.Events(), RUN);
  }

  void theLampPanelFollowsEachWrite() {
    int shownDuring = -1;
    RunWhile([&] { shownDuring = m_dialog->LampPanel()->ShownByte(); });
    QCOMPARE(shownDuring, 1);
    QCOMPARE(m_dialog->LampPanel()->ShownByte(), 0);
    QCOMPARE(m_dialog->LampPanel()->ValueText(), QString::fromUtf8("16進 0x00    10進 0    2進 00000000"));
    Click(CONTROLLER_TEST_BUTTONS[7].id);
    QTRY_COMPARE(m_dialog->LampPanel()->ShownByte(), 128);
    QCOMPARE(m_dialog->LampPanel()->ValueText(), QString::fromUtf8("16進 0x80    10進 128    2進 10000000"));
  }

  // After a run the lamp panel shows how late its writes came at worst.
  void theLampPanelShowsTheRunsWorstLateness_data() {
    QTest::addColumn<QList<qint64>>("lateness"); // µs of each write; -1: none measured
    QTest::addColumn<QString>("shown");
    QTest::newRow("the busy spin") << QList<qint64>{-1}
                                   << QString::fromUtf8(
                                          "前回の最大遅延: ｽﾋﾟﾝ待ちは予定時刻がないため測定しません");
    QTest::newRow("no waits") << QList<qint64>{}
                              << QString::fromUtf8("前回の最大遅延: 待ちのあとの出力がありませんでした");
    QTest::newRow("one write late") << QList<qint64>{20, 1500, 300}
                                    << QString::fromUtf8(
                                           "前回の最大遅延: 1.500 ﾐﾘ秒 (1 ﾐﾘ秒を超えて遅れた出力: 1 回)");
  }
  void theLampPanelShowsTheRunsWorstLateness() {
    QFETCH(QList<qint64>, lateness);
    QFETCH(QString, shown);
    LatenessRecord record;
    for (const qint64 microseconds : lateness)
      record.Add(std::chrono::microseconds(microseconds));
    m_log.SetLateness(lateness == QList<qint64>{-1} ? nullptr : &record);
    QString before;
    RunWhile([&] { before = m_dialog->LampPanel()->LatenessText(); });
    QCOMPARE(before, QString::fromUtf8("前回の最大遅延: まだ実行していません"));
    QCOMPARE(m_dialog->LampPanel()->LatenessText(), shown);
  }

  void theStopButtonEndsTheRunWithZero() {
    bool enabledDuring = false;
    RunWhile([&] {
      m_dialog->OnSysCommand(IDM_LAMPPANEL);
      enabledDuring = m_dialog->LampPanel()->StopButton()->isEnabled();
      QTest::mouseClick(m_dialog->LampPanel()->StopButton(), Qt::LeftButton);
    });
    QVERIFY(enabledDuring);
    QCOMPARE(m_log.Events(), (QStringList{"1", "spin 1000000", "0"}));
    QVERIFY(!m_dialog->LampPanel()->StopButton()->isEnabled());
  }

  void openAndRunRepeats_data() {
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("events");
    const QStringList pass = RUN.mid(0, RUN.size() - 1);
    QTest::newRow("once") << 1 << RUN;
    QTest::newRow("twice, one final 0") << 2 << pass + RUN;
    QTest::newRow("until stopped, here in the second pass")
        << 0 << pass + QStringList{"1", "spin 1000000", "0"};
  }
  void openAndRunRepeats() {
    QFETCH(int, times);
    QFETCH(QStringList, events);
    // Stops a run that has no end of its own once its second pass is in its first wait.
    QTimer stopInSecondPass;
    connect(&stopInSecondPass, &QTimer::timeout, this, [&] {
      if (m_log.Events().size() <= RUN.size())
        return;
      stopInSecondPass.stop();
      m_dialog->OnSysCommand(IDM_LAMPPANEL);
      QTest::mouseClick(m_dialog->LampPanel()->StopButton(), Qt::LeftButton);
    });
    RunWhile(
        [&] {
          if (times == 0)
            stopInSecondPass.start(10);
        },
        static_cast<std::uint32_t>(times));
    QCOMPARE(m_log.Events(), events);
  }

  // The dialog's text may change while the run goes on; the run plays the text it was
  // started with.
  void theRunPlaysItsOwnCopyOfTheScript() {
    RunWhile([&] { m_dialog->m_scriptText.assign("out 7,100,7,100,7,100\r\n"); });
    QCOMPARE(m_log.Events(), RUN);
  }

  void theMenuNamesThePortAndEndsWithTheAboutItem() {
    RunWhile([] {});
    const CSystemMenu& menu = m_dialog->GetSystemMenu();
    QCOMPARE(menu.CommandIds(), (std::vector<int>{SC_CLOSE, 0, IDM_PORTINFO, IDM_LAMPPANEL, IDM_STOP,
                                                  IDM_CHECKSCRIPT, IDM_PATTERN, 0, IDM_ABOUTBOX}));
    QCOMPARE(menu.Item(IDM_PORTINFO)->text(), QString::fromUtf8("ﾎﾟｰﾄ: /dev/parport0 (0x378)"));
    QCOMPARE(menu.Item(IDM_PATTERN)->text(), QString::fromUtf8("ﾊﾟﾀｰﾝ編集(&P)...\tCtrl+P"));
    QCOMPARE(menu.Item(IDM_LAMPPANEL)->text(), QString::fromUtf8("ﾗﾝﾌﾟ表示(&L)..."));
    QCOMPARE(menu.Item(IDM_STOP)->text(), QString::fromUtf8("停止(&T)"));
    const std::map<int, bool> enabled{{SC_CLOSE, true},    {IDM_PORTINFO, false},   {IDM_LAMPPANEL, true},
                                      {IDM_STOP, false},   {IDM_CHECKSCRIPT, true}, {IDM_PATTERN, true},
                                      {IDM_ABOUTBOX, true}};
    for (const auto& [command, on] : enabled)
      QVERIFY2(menu.Item(command)->isEnabled() == on, qPrintable(menu.Item(command)->text()));
  }

  // Only the stop and the lamp panel act during a run; the menu is as before afterwards.
  void duringARunTheMenuOpensWithTheStopAndTheLampPanel_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Shift+F10") << "shift+f10";
    QTest::newRow("Menu key") << "menu";
    QTest::newRow("right click on a test button") << "right click";
  }
  void duringARunTheMenuOpensWithTheStopAndTheLampPanel() {
    QFETCH(QString, how);
    bool openDuring = false;
    std::map<int, bool> enabledDuring;
    RunWhile([&] {
      if (how == "shift+f10")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
      else if (how == "menu")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu);
      else
        QTest::mouseClick(m_dialog->windowHandle(), Qt::RightButton, {},
                          m_dialog->GetDlgItem(IDC_TEST_1)->geometry().center());
      QMenu& menu = m_dialog->GetSystemMenu().Menu();
      openDuring = QApplication::activePopupWidget() == &menu;
      for (const QAction* action : menu.actions())
        if (!action->isSeparator())
          enabledDuring[action->data().toInt()] = action->isEnabled();
      m_dialog->GetSystemMenu().Item(IDM_STOP)->trigger();
      menu.close();
    });
    QVERIFY(openDuring);
    const std::map<int, bool> expected{{SC_CLOSE, false},    {IDM_PORTINFO, false},    {IDM_LAMPPANEL, true},
                                       {IDM_STOP, true},     {IDM_CHECKSCRIPT, false}, {IDM_PATTERN, false},
                                       {IDM_ABOUTBOX, false}};
    QCOMPARE(enabledDuring, expected);
    QCOMPARE(m_log.Events(), (QStringList{"1", "spin 1000000", "0"}));
    QVERIFY(!m_dialog->GetSystemMenu().Item(IDM_STOP)->isEnabled());
    QVERIFY(m_dialog->GetSystemMenu().Item(IDM_ABOUTBOX)->isEnabled());
  }
};

QTEST_MAIN(tst_ControllerRun)
#include "tst_controllerrun.moc"
