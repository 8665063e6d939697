// SPDX-License-Identifier: MIT
#include "pattern/patternwindow.h"

#include "framework/boxtext.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A main window's part in the editor: a script box, a value button, a run that walks the
// text it is given and says which value it writes.
struct Host {
  QWidget owner;
  QPlainTextEdit* box = new QPlainTextEdit(&owner);
  QPushButton* valueButton = new QPushButton("4", &owner);
  std::optional<std::chrono::nanoseconds> unit = 10ms;
  std::vector<std::pair<std::string, bool>> played;
  std::vector<int> stepsSeenPlaying;
  std::vector<std::uint8_t> written;
  int stops = 0;
  LineNames names;
  std::function<void()> duringPlay; // what the user does while the run plays

  PatternWindowHost Make() {
    PatternWindowHost host;
    host.scriptBox = box;
    host.warningText = [](const TraceWarning& warning) {
      return QString::fromStdString("! " + warning.message);
    };
    host.play = [this](const std::string& text, bool loop, const std::function<void(std::size_t)>& onWrite) {
      played.emplace_back(text, loop);
      for (const ScriptStep& step : ScriptSteps(text)) {
        if (step.kind != ScriptStep::Kind::Write || step.endsRun)
          continue;
        const int before = window->PlayingStep();
        onWrite(step.offset);
        // Within a frame or so the window shows the step.
        // (Not seen in time, the step it still shows is noted, and the comparison fails.)
        (void)QTest::qWaitFor([&] { return window->PlayingStep() != before; }, 2000);
        stepsSeenPlaying.push_back(window->PlayingStep());
      }
      if (duringPlay)
        duringPlay();
    };
    host.stop = [this] { ++stops; };
    host.write = [this](std::uint8_t byte) { written.push_back(byte); };
    host.unitLength = [this] { return unit; };
    host.lineNames = [this] { return names; };
    host.spinUnitLength = [] { return std::chrono::nanoseconds(20ms); };
    host.valueButtons = {{valueButton, 4}};
    return host;
  }

  CPatternWindow* Open(const QByteArray& text) {
    box->setPlainText(BoxTextFromBytes(text.toStdString()));
    window = new CPatternWindow(&owner, Make());
    window->show();
    window->activateWindow();
    // Shortcuts act in the active window.
    if (!QTest::qWaitForWindowActive(window))
      qWarning("the window did not become active");
    return window;
  }

  QByteArray Text() const { return QByteArray::fromStdString(BytesFromBoxText(box->toPlainText())); }

  CPatternWindow* window = nullptr;
};

QPoint CellCentre(CPatternWindow* window, int row, int column) {
  return window->Grid()->visualItemRect(window->Grid()->item(row, column)).center();
}

void ClickCell(CPatternWindow* window, int row, int column) {
  QTest::mouseClick(window->Grid()->viewport(), Qt::LeftButton, {}, CellCentre(window, row, column));
}

QString Steps(const PatternSteps& steps) {
  QStringList parts;
  for (const PatternStep& step : steps)
    parts << QStringLiteral("%1/%2").arg(step.lamps).arg(step.wait);
  return parts.join(' ');
}

} // namespace

class tst_PatternWindow : public QObject {
  Q_OBJECT

private slots:
  void opensOnTheBoxTextWithWaitsInUnitsAndTime() {
    Host host;
    CPatternWindow* window = host.Open("out 1,100,130,5\r\n");
    QCOMPARE(window->windowTitle(), QString::fromUtf8("ﾊﾟﾀｰﾝ編集"));
    QCOMPARE(window->parentWidget(), &host.owner);
    QCOMPARE(Steps(window->Steps()), QString("1/100 130/5"));
    QTableWidget* grid = window->Grid();
    QCOMPARE(grid->columnCount(), 2);
    QCOMPARE(grid->verticalHeaderItem(0)->text(), QString("D0"));
    QCOMPARE(grid->verticalHeaderItem(7)->text(), QString("D7"));
    QCOMPARE(grid->item(0, 0)->data(Qt::UserRole).toBool(), true);
    QCOMPARE(grid->item(1, 1)->data(Qt::UserRole).toBool(), true);
    QCOMPARE(grid->item(0, 1)->data(Qt::UserRole).toBool(), false);
    QCOMPARE(grid->item(CPatternWindow::WAIT_ROW, 0)->text(), QString("100"));
    QCOMPARE(grid->item(CPatternWindow::TIME_ROW, 0)->text(), QString("1s"));
    QCOMPARE(grid->item(CPatternWindow::TIME_ROW, 1)->text(), QString("50ms"));
    QVERIFY(!grid->isRowHidden(CPatternWindow::TIME_ROW));
    QVERIFY(!window->IsReadOnly());
    // Nothing is written back until the user edits.
    QCOMPARE(host.Text(), QByteArray("out 1,100,130,5\r\n"));
  }

  void theSpinShowsUnitsOnly() {
    Host host;
    host.unit.reset();
    CPatternWindow* window = host.Open("out 1,100\r\n");
    QVERIFY(window->Grid()->isRowHidden(CPatternWindow::TIME_ROW));
  }

  // Clicks toggle, a drag paints a row, and every edit is in the box at once.
  void clicksAndDragsEditTheBoxText() {
    Host host;
    CPatternWindow* window = host.Open("out 1,100,2,100\r\n");
    ClickCell(window, 2, 0);
    QCOMPARE(host.Text(), QByteArray("out 5,100,2,100\r\n"));
    ClickCell(window, 0, 0);
    QCOMPARE(host.Text(), QByteArray("out 4,100,2,100\r\n"));

    QWidget* viewport = window->Grid()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(window, 7, 0));
    QTest::mouseMove(viewport, CellCentre(window, 6, 1)); // off the row: not painted
    QTest::mouseMove(viewport, CellCentre(window, 7, 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(window, 7, 1));
    QCOMPARE(host.Text(), QByteArray("out 132,100,130,100\r\n"));
    // The drag is one edit.
    window->UndoStack()->undo();
    QCOMPARE(host.Text(), QByteArray("out 4,100,2,100\r\n"));
  }

  void undoReturnsTheTextExactly() {
    Host host;
    const QByteArray typed = "out 1,100\r\n2,100\r\n4,100\r\n";
    CPatternWindow* window = host.Open(typed);
    ClickCell(window, 7, 2);
    window->OnInsertStep();
    QCOMPARE(host.Text(), QByteArray("out 1,100,2,100,132,100,0,100\r\n"));
    window->UndoStack()->undo();
    window->UndoStack()->undo();
    QCOMPARE(host.Text(), typed);
    window->UndoStack()->redo();
    QCOMPARE(host.Text(), QByteArray("out 1,100,2,100,132,100\r\n"));
  }

  // The keyboard alone: arrows move, Space toggles, + and - change the wait, Insert and
  // Delete add and remove steps, a typed number is the wait.
  void keyboardOnly() {
    Host host;
    CPatternWindow* window = host.Open("out 1,100\r\n");
    QTableWidget* grid = window->Grid();
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(Steps(window->Steps()), QString("3/100"));
    QTest::keyClick(grid, Qt::Key_Plus);
    QTest::keyClick(grid, Qt::Key_Plus);
    QTest::keyClick(grid, Qt::Key_Minus);
    QCOMPARE(Steps(window->Steps()), QString("3/101"));
    QTest::keyClick(window, Qt::Key_Insert);
    QCOMPARE(Steps(window->Steps()), QString("3/101 0/101"));
    QCOMPARE(grid->currentColumn(), 1);
    grid->setCurrentCell(CPatternWindow::WAIT_ROW, 1);
    // Esc leaves a wait being typed as it was, without reaching the buttons' keys.
    QTest::keyClick(grid, Qt::Key_9);
    QVERIFY(QApplication::focusWidget() != grid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_2); // opens the wait's editor
    QTest::keyClicks(QApplication::focusWidget(), "50");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(20);
    QCOMPARE(Steps(window->Steps()), QString("3/101 0/250"));
    QTest::keyClick(window, Qt::Key_Delete);
    QCOMPARE(Steps(window->Steps()), QString("3/101"));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Steps(window->Steps()), QString("3/101 0/250"));
  }

  void stepEdits_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("steps");
    // From 1/10 2/20 4/30 8/40 with steps 2 and 3 selected.
    QTest::newRow("duplicate") << "duplicate"
                               << "1/10 2/20 4/30 2/20 4/30 8/40";
    QTest::newRow("move left") << "left"
                               << "2/20 4/30 1/10 8/40";
    QTest::newRow("move right") << "right"
                                << "1/10 8/40 2/20 4/30";
    QTest::newRow("delete") << "delete"
                            << "1/10 8/40";
    QTest::newRow("insert after") << "insert"
                                  << "1/10 2/20 4/30 0/30 8/40";
    QTest::newRow("repeat three times") << "repeat 3"
                                        << "1/10 2/20 4/30 2/20 4/30 2/20 4/30 8/40";
    QTest::newRow("copy, then paste after") << "copy paste"
                                            << "1/10 2/20 4/30 2/20 4/30 8/40";
    QTest::newRow("whole columns") << "column"
                                   << "1/10 255/20 255/30 8/40";
    QTest::newRow("whole row over the selection") << "row 1"
                                                  << "1/10 2/20 6/30 8/40";
    QTest::newRow("waits up") << "wait +1"
                              << "1/10 2/21 4/31 8/40";
  }
  void stepEdits() {
    QFETCH(QString, edit);
    QFETCH(QString, steps);
    Host host;
    CPatternWindow* window = host.Open("out 1,10,2,20,4,30,8,40\r\n");
    window->SelectSteps({1, 2});
    QCOMPARE(window->SelectedSteps().first, std::size_t(1));
    QCOMPARE(window->SelectedSteps().count, std::size_t(2));
    if (edit == "repeat 3")
      window->OnRepeat(3);
    else if (edit == "copy paste")
      window->Button("copy")->click(), window->Button("paste")->click();
    else if (edit == "row 1")
      window->Grid()->verticalHeader()->sectionClicked(1);
    else if (edit == "wait +1")
      window->OnChangeWaits(1);
    else
      window->Button(edit.toLatin1().constData())->click();
    QCOMPARE(Steps(window->Steps()), steps);
    QCOMPARE(Steps(ReadPattern(host.Text().toStdString()).steps), steps);
  }

  // A whole row with no steps selected switches over every step.
  void wholeRow() {
    Host host;
    CPatternWindow* window = host.Open("out 1,10,0,20\r\n");
    window->OnToggleRow(0);
    QCOMPARE(Steps(window->Steps()), QString("1/10 1/20"));
    window->OnToggleRow(0);
    QCOMPARE(Steps(window->Steps()), QString("0/10 0/20"));
  }

  // A text that does not read in step opens as the run reads it, read-only, and is
  // rewritten only once the user agrees.
  void outOfStepOpensReadOnly() {
    Host host;
    const QByteArray script = "out 1,50\r\n16,100\r\n";
    CPatternWindow* window = host.Open(script);
    QVERIFY(window->IsReadOnly());
    QCOMPARE(Steps(window->Steps()), QString("1/50 6/100"));
    QVERIFY2(window->Notice()->text().contains("! value 16 written here is read as 6"),
             qPrintable(window->Notice()->text()));
    ClickCell(window, 3, 0);
    window->OnInsertStep();
    QCOMPARE(host.Text(), script);
    QVERIFY(window->Button("rewrite")->isVisible());

    const auto answer = [](QMessageBox::StandardButton button) {
      QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        box->button(button)->click();
      });
    };
    answer(QMessageBox::Cancel);
    window->OnRewrite();
    QCOMPARE(host.Text(), script);
    answer(QMessageBox::Yes);
    window->OnRewrite();
    QCOMPARE(host.Text(), QByteArray("out 1,50,6,100\r\n"));
    QVERIFY(!window->IsReadOnly());
    window->UndoStack()->undo();
    QCOMPARE(host.Text(), script);
    QVERIFY(window->IsReadOnly());
  }

  void numbersNoStepHoldsOpenReadOnly() {
    Host host;
    CPatternWindow* window = host.Open("out 300,100\r\n");
    QVERIFY(window->IsReadOnly());
    QVERIFY2(window->Notice()->text().contains(QString::fromUtf8("値 300 は 0～255 の範囲外です")),
             qPrintable(window->Notice()->text()));
  }

  // Typing in the box, or a file loaded into it, is shown at once; edits before it can no
  // longer be undone.
  void followsTheBox() {
    Host host;
    CPatternWindow* window = host.Open("out 1,100\r\n");
    ClickCell(window, 1, 0);
    QVERIFY(window->UndoStack()->canUndo());
    host.box->setPlainText("out 8,5,\n1,5\n");
    QCOMPARE(Steps(window->Steps()), QString("8/5 1/5"));
    QVERIFY(!window->UndoStack()->canUndo());
  }

  // The user's line names stand beside D0 to D7, and screen readers say them.
  void lineNames() {
    Host host;
    host.names = LineNames{"pump", "", "", "", "", "", "", "lamp"};
    CPatternWindow* window = host.Open("out 1,100\r\n");
    QCOMPARE(window->Grid()->verticalHeaderItem(0)->text(), QString("D0 pump"));
    QCOMPARE(window->Grid()->verticalHeaderItem(1)->text(), QString("D1"));
    QCOMPARE(window->Grid()->verticalHeaderItem(7)->text(), QString("D7 lamp"));
    QCOMPARE(window->Grid()->item(0, 0)->data(Qt::AccessibleTextRole).toString(),
             QString::fromUtf8("D0 pump ｽﾃｯﾌﾟ 1 点灯"));
  }

  void accessibleNames() {
    Host host;
    CPatternWindow* window = host.Open("out 1,100,0,7\r\n");
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(window->Grid());
    QVERIFY(grid && grid->tableInterface());
    QAccessibleInterface* lit = grid->tableInterface()->cellAt(0, 0);
    QVERIFY(lit);
    QCOMPARE(lit->text(QAccessible::Name), QString::fromUtf8("D0 ｽﾃｯﾌﾟ 1 点灯"));
    QCOMPARE(grid->tableInterface()->cellAt(0, 1)->text(QAccessible::Name),
             QString::fromUtf8("D0 ｽﾃｯﾌﾟ 2 消灯"));
    QCOMPARE(grid->tableInterface()->cellAt(CPatternWindow::WAIT_ROW, 1)->text(QAccessible::Name),
             QString::fromUtf8("ｽﾃｯﾌﾟ 2 の待ち 7"));
    QStringList columnNames;
    for (int child = 0; child < grid->childCount(); ++child)
      if (QAccessibleInterface* header = grid->child(child); header->role() == QAccessible::ColumnHeader)
        columnNames << header->text(QAccessible::Name);
    QCOMPARE(columnNames, (QStringList{QString::fromUtf8("ｽﾃｯﾌﾟ 1"), QString::fromUtf8("ｽﾃｯﾌﾟ 2")}));
    for (const char* name : {"insert", "delete", "play", "stop", "record", "undo"})
      QVERIFY(!window->Button(name)->text().isEmpty());
  }

  // The whole pattern, from the selected step, and the selection in a loop, each shown
  // step by step as it plays.
  void playing() {
    Host host;
    CPatternWindow* window = host.Open("out 1,10,2,20,4,30\r\n");
    window->Button("play")->click();
    QCOMPARE(host.played.size(), std::size_t(1));
    QCOMPARE(host.played[0].first, std::string("out 1,10,2,20,4,30\r\n"));
    QCOMPARE(host.played[0].second, false);
    QCOMPARE(host.stepsSeenPlaying, (std::vector<int>{0, 1, 2}));
    QCOMPARE(window->PlayingStep(), -1);

    host.stepsSeenPlaying.clear();
    window->SelectSteps({1, 1});
    window->Button("playFrom")->click();
    QCOMPARE(host.played[1].first, std::string("out 2,20,4,30\r\n"));
    QCOMPARE(host.stepsSeenPlaying, (std::vector<int>{1, 2}));

    host.stepsSeenPlaying.clear();
    window->SelectSteps({0, 2});
    window->Button("loop")->click();
    QCOMPARE(host.played[2].first, std::string("out 1,10,2,20\r\n"));
    QCOMPARE(host.played[2].second, true);
    QCOMPARE(host.stepsSeenPlaying, (std::vector<int>{0, 1}));
  }

  // While it plays the editor takes no edits; 「停止」 and a close ask the run to end.
  void stopDuringAPlay() {
    Host host;
    CPatternWindow* window = host.Open("out 1,10,2,20\r\n");
    bool stopEnabled = false;
    bool editsEnabled = true;
    bool closedDuring = true;
    host.duringPlay = [&] {
      stopEnabled = window->Button("stop")->isEnabled();
      editsEnabled = window->Button("insert")->isEnabled() || window->Grid()->isEnabled();
      // A close asks the run to stop, and the window stays until it has.
      window->close();
      closedDuring = !window->isVisible();
      window->Button("stop")->click();
    };
    window->Button("play")->click();
    QVERIFY(stopEnabled);
    QVERIFY(!editsEnabled);
    QVERIFY(!closedDuring);
    QCOMPARE(host.stops, 2);
    QVERIFY(window->Button("insert")->isEnabled());
    QVERIFY(!window->Button("stop")->isEnabled());
  }

  // The keyboard records too: while recording, the keys 0 to 7 and 「行反転」's key on the
  // current line are lamp buttons.
  void recordingByKeys() {
    Host host;
    CPatternWindow* window = host.Open("");
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(window->IsRecording());
    QTest::keyClick(window, Qt::Key_1);
    QTest::keyClick(window, Qt::Key_7);
    window->Grid()->setCurrentCell(1, 0);
    QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(!window->IsRecording());
    QCOMPARE(host.written, (std::vector<std::uint8_t>{2, 130, 128}));
    QCOMPARE(window->Steps().size(), std::size_t(3));
    QCOMPARE(window->Steps()[2].lamps, std::uint8_t(128));
    // Outside a recording the digits are a wait's first digit, not lamp buttons.
    window->Grid()->setCurrentCell(CPatternWindow::WAIT_ROW, 0);
    QTest::keyClick(window->Grid(), Qt::Key_1);
    QCOMPARE(host.written.size(), std::size_t(3));
  }

  // Esc ends a recording as it hides the window: a hidden editor records no presses.
  void escapeWhileRecording() {
    Host host;
    const QByteArray script = "out 1,100\r\n";
    CPatternWindow* window = host.Open(script);
    window->Button("record")->click();
    QTest::keyClick(window->Grid(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->IsRecording());
    host.valueButton->click();
    QCOMPARE(host.Text(), script);
  }

  // The box typed in while recording: the next press is a step after the typed text's,
  // whose waits stay as typed.
  void theBoxChangedWhileRecording() {
    Host host;
    CPatternWindow* window = host.Open("out 1,100\r\n");
    window->Button("record")->click();
    host.valueButton->click();
    host.box->setPlainText(BoxTextFromBytes("out 1,5,2,6,3,7\r\n"));
    QVERIFY(window->IsRecording());
    host.valueButton->click();
    QCOMPARE(host.Text().left(15), QByteArray("out 1,5,2,6,3,7"));
    QCOMPARE(window->Steps().size(), std::size_t(4));
    QCOMPARE(window->Steps()[3].lamps, std::uint8_t(4));
  }

  // An edit that would make the script larger than a script file may be is not made: the
  // box keeps its text, which saves as a file that loads again.
  void editsStopAtTheFileSizeLimit_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("edit");
    // "255,9999," is 9 bytes: 60000 steps are about half the limit.
    QTest::newRow("duplicate") << 60000 << "duplicate";
    QTest::newRow("repeat 100 times") << 2000 << "repeat";
    QTest::newRow("paste") << 60000 << "paste";
  }
  void editsStopAtTheFileSizeLimit() {
    QFETCH(int, steps);
    QFETCH(QString, edit);
    Host host;
    const std::string script = WritePattern(std::vector<PatternStep>(std::size_t(steps), PatternStep{255, 9999}));
    CPatternWindow* window = host.Open(QByteArray::fromStdString(script));
    window->SelectSteps({0, std::size_t(steps)});
    if (edit == "duplicate") {
      window->OnDuplicateSteps();
    } else if (edit == "repeat") {
      window->OnRepeat(100);
    } else {
      window->OnCopy();
      window->SelectSteps({0, 1});
      window->OnPaste();
    }
    QCOMPARE(host.Text().size(), qsizetype(script.size()));
    QCOMPARE(window->Steps().size(), std::size_t(steps));
    QVERIFY(!window->UndoStack()->canUndo());
    QVERIFY2(window->Notice()->text().contains(QString::fromUtf8("上限")), qPrintable(window->Notice()->text()));
    // A smaller edit is made as ever.
    window->SelectSteps({0, 1});
    window->OnDuplicateSteps();
    QCOMPARE(window->Steps().size(), std::size_t(steps) + 1);
  }

  // Each press while recording is a step; each wait is the time to the next press, the
  // last one's to the end of the recording, in delay units; one undo takes it all back.
  void recording() {
    Host host;
    host.unit = 20ms;
    const QByteArray script = "out 1,100\r\n";
    CPatternWindow* window = host.Open(script);
    window->Button("record")->click();
    QVERIFY(window->IsRecording());
    QElapsedTimer gap;
    std::vector<qint64> gaps;
    host.valueButton->click();
    gap.start();
    QTest::qWait(100);
    window->Grid()->verticalHeader()->sectionClicked(7); // the grid's own lamp button for D7
    gaps.push_back(gap.restart());
    QTest::qWait(160);
    window->Grid()->verticalHeader()->sectionClicked(7);
    gaps.push_back(gap.restart());
    QTest::qWait(60);
    window->Button("record")->click();
    gaps.push_back(gap.elapsed());
    QVERIFY(!window->IsRecording());
    // The lamp buttons switch a line of what the last press put on the port.
    QCOMPARE(host.written, (std::vector<std::uint8_t>{132, 4}));

    const PatternSteps& steps = window->Steps();
    QCOMPARE(steps.size(), std::size_t(4));
    QCOMPARE(steps[1].lamps, std::uint8_t(4));
    QCOMPARE(steps[2].lamps, std::uint8_t(132));
    QCOMPARE(steps[3].lamps, std::uint8_t(4));
    for (std::size_t at = 0; at < gaps.size(); ++at)
      QVERIFY2(std::abs(steps[at + 1].wait - double(gaps[at]) / 20.0) <= 1,
               qPrintable(QString("wait %1 for %2 ms").arg(steps[at + 1].wait).arg(gaps[at])));
    window->UndoStack()->undo();
    QCOMPARE(host.Text(), script);
  }
};

QTEST_MAIN(tst_PatternWindow)
#include "tst_patternwindow.moc"
