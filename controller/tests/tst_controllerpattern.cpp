// SPDX-License-Identifier: MIT
// The step editor as the controller opens it: from the system menu and Ctrl+P, on the
// script box, playing through the controller's own run and recording its test buttons.
#include "controllerfixture.h"

#include <QMutex>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <thread>

namespace {

// Each wait lasts a few milliseconds of real time, cut short by a stop; the writes and
// waits are noted from the run's thread.
class PacedDelay final : public IDelay {
public:
  void Wait(std::int32_t iterations) override {
    Note("spin " + QString::number(iterations));
    for (int slice = 0; slice < 5 && !StopRequested(); ++slice)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void Note(const QString& event) {
    const QMutexLocker lock(&m_mutex);
    m_events << event;
  }
  QStringList Events() {
    const QMutexLocker lock(&m_mutex);
    return m_events;
  }

private:
  QMutex m_mutex;
  QStringList m_events;
};

} // namespace

class tst_ControllerPattern : public QObject, ControllerFixture<CControllerDialog> {
  Q_OBJECT

private slots:
  void init() { MakeFolder(); }
  void cleanup() { CloseDialog(); }

  void opensFromTheMenuAndCtrlP() {
    CControllerDialog& dialog = Open();
    QCOMPARE(dialog.GetSystemMenu().Item(IDM_PATTERN)->text(), QString::fromUtf8("ﾊﾟﾀｰﾝ編集(&P)...\tCtrl+P"));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_P, Qt::ControlModifier);
    CPatternWindow* window = dialog.PatternWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->parentWidget(), &dialog);
    dialog.GetSystemMenu().Item(IDM_PATTERN)->trigger();
    QCOMPARE(dialog.PatternWindow(), window);
  }

  // The waits' times follow the delay unit the settings give, and the rows the line names,
  // also once the window is open.
  void theTimesFollowTheDelayUnit() {
    CControllerDialog& dialog = Open();
    ScriptBox()->setPlainText("out 1,150\n");
    dialog.OnSysCommand(IDM_PATTERN);
    QTableWidget* grid = dialog.PatternWindow()->Grid();
    QVERIFY(grid->isRowHidden(CPatternWindow::TIME_ROW));
    QCOMPARE(grid->verticalHeaderItem(2)->text(), QString("D2"));
    // As the settings window applies new settings: the names, then the delay unit.
    dialog.SetLineNames(*ParseLineNames("-,-,valve,-,-,-,-,-"));
    dialog.SetDelayUnit(*ParseDelayUnitSetting("10ms"));
    QVERIFY(!grid->isRowHidden(CPatternWindow::TIME_ROW));
    QCOMPARE(grid->item(CPatternWindow::TIME_ROW, 0)->text(), QString("1.5s"));
    QCOMPARE(grid->verticalHeaderItem(2)->text(), QString("D2 valve"));
  }

  // An edit is the box's text, as if typed: the main window counts it as unsaved.
  void editsGoIntoTheScriptBox() {
    CControllerDialog& dialog = Open();
    ScriptBox()->setPlainText("out 1,100\n");
    dialog.OnSysCommand(IDM_PATTERN);
    dialog.PatternWindow()->OnToggleCell(7, 0);
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 129,100\n"));
    ScriptBox()->document()->undo();
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 1,100\n"));
    QCOMPARE(dialog.PatternWindow()->Steps().front().lamps, std::uint8_t(1));
  }

  // The whole pattern and from a step through the controller's run, ending with 0.
  void playsThroughTheRun() {
    CControllerDialog& dialog = Open();
    ScriptBox()->setPlainText("out 1,100,2,5\n");
    dialog.OnSysCommand(IDM_PATTERN);
    CPatternWindow* window = dialog.PatternWindow();
    window->OnPlay();
    QCOMPARE(m_events, (QStringList{"1", "spin 1000000", "2", "spin 50000", "0"}));
    m_events.clear();
    window->SelectSteps({1, 1});
    window->OnPlayFromStep();
    QCOMPARE(m_events, (QStringList{"2", "spin 50000", "0"}));
  }

  // A range plays in a loop until 「停止」, which ends it with 0; the step playing is shown.
  void aLoopEndsWithZeroAtTheStop() {
    PacedDelay paced;
    CParallelPort port(std::make_unique<RecordingBackend>(
        [&paced](std::uint8_t byte) { paced.Note(QString::number(byte)); }));
    CControllerDialog dialog(ControllerEdition::Full, port, paced);
    dialog.Create();
    dialog.show();
    qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_SCRIPT))->setPlainText("out 1,10,2,20,4,30\n");
    dialog.OnSysCommand(IDM_PATTERN);
    CPatternWindow* window = dialog.PatternWindow();
    window->SelectSteps({1, 2});
    // The steps are shown at the screen's rate, so a short one may pass unseen in a pass:
    // the loop goes on until each has been seen (or for five seconds at most).
    QSet<int> shown;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      shown << window->PlayingStep();
      const bool seenEach = shown.contains(1) && shown.contains(2);
      if ((seenEach && paced.Events().count("4") >= 3) || sinceStart.elapsed() > 5000)
        QTest::mouseClick(window->Button("stop"), Qt::LeftButton);
    });
    watch.start(5);
    window->OnPlayLoop();
    watch.stop();
    const QStringList events = paced.Events();
    QCOMPARE(events.last(), QString("0"));
    QVERIFY(events.count("4") >= 3);
    QVERIFY(!events.contains("1"));
    QVERIFY2(shown.contains(1) && shown.contains(2) && !shown.contains(0),
             qPrintable(QString::number(shown.size())));
    QCOMPARE(window->PlayingStep(), -1);
  }

  void recordsTheTestButtons() {
    CControllerDialog& dialog = Open();
    dialog.OnSysCommand(IDM_PATTERN);
    CPatternWindow* window = dialog.PatternWindow();
    window->Button("record")->click();
    for (int id : {IDC_TEST_1, IDC_TEST_4, IDC_TEST_128})
      Click(id);
    window->Button("record")->click();
    QCOMPARE(m_events, (QStringList{"1", "4", "128"}));
    QCOMPARE(window->Steps().size(), std::size_t(3));
    QCOMPARE(window->Steps()[2].lamps, std::uint8_t(128));
    QVERIFY(ScriptBox()->toPlainText().startsWith("out 1,"));
  }
};

QTEST_MAIN(tst_ControllerPattern)
#include "tst_controllerpattern.moc"
