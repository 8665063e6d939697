// SPDX-License-Identifier: MIT
// The script box's out-of-step marks: where the trace's warnings fall in the box's own
// positions, worked out away from the user-interface thread, with each warning as the
// tooltip of its spot.
#include "scriptmarker.h"

#include "framework/boxtext.h"

#include <QPlainTextEdit>
#include <QSemaphore>
#include <QThread>
#include <QToolTip>
#include <QtTest>
#include <atomic>

class tst_ScriptMarker : public QObject {
  Q_OBJECT

private slots:
  void marksFallOnTheTracesSpans_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("marks"); // "start-end" and how the warning begins
    QTest::newRow("in step") << "out 1,100,2,100\n" << QStringList{};
    QTest::newRow("back in step") << "out 1,50\n16,100,2,100\n"
                                  << QStringList{"9-12 2 行目 1 文字目: 値 16 は 6 として読まれます"};
    QTest::newRow("to the end") << "out 1,100\nout 2,100\n"
                                << QStringList{"10-20 2 行目 5 文字目: 値 2 は 0 として読まれます"};
    // Three bytes each for the katakana, two for the line break: the box counts one.
    QTest::newRow("a note in katakana") << "# ﾒﾓ\nout 1,100\n"
                                        << QStringList{"0-4 1 行目 1 文字目: 読み取りにｺﾒﾝﾄはありません",
                                                       "2-11 2 行目 5 文字目: 値 1 は 0 として読まれます"};
    QTest::newRow("bytes shown as placeholders")
        << QString("out 1,50\n") + QChar(BYTE_ESCAPE_BASE + 0xFF) + "\n16,100\n"
        << QStringList{"12-18 3 行目 4 文字目: 待ち時間 100 は 6 として読まれます"};
    QTest::newRow("the extra item at the end")
        << "out 1,1000\n"
        << QStringList{"10-11 1 行目 11 文字目: 最後の待ち時間のあとの改行から余分な項目が読まれ"};
  }
  void marksFallOnTheTracesSpans() {
    QFETCH(QString, text);
    QFETCH(QStringList, marks);
    QStringList seen;
    for (const OutOfStepMark& mark : OutOfStepMarks(text))
      seen << QString("%1-%2 %3").arg(mark.start).arg(mark.end).arg(mark.warning);
    QCOMPARE(seen.size(), marks.size());
    for (qsizetype at = 0; at < seen.size(); ++at)
      QVERIFY2(seen[at].startsWith(marks[at]), qPrintable(seen[at]));
  }

  // The box shows the marks as wavy underlines, and the warning as the tooltip of a spot.
  void theBoxUnderlinesEachSpot() {
    QPlainTextEdit box;
    box.resize(400, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    CScriptMarker marker(&box);
    box.setPlainText("out 1,50\n16,100,2,100\n");
    QTRY_COMPARE(box.extraSelections().size(), 1);
    const QTextEdit::ExtraSelection underline = box.extraSelections()[0];
    QCOMPARE(underline.cursor.selectionStart(), 9);
    QCOMPARE(underline.cursor.selectionEnd(), 12);
    QCOMPARE(underline.format.underlineStyle(), QTextCharFormat::WaveUnderline);
    QVERIFY(marker.WarningAt(10).startsWith("2 行目 1 文字目: 値 16"));
    QCOMPARE(marker.WarningAt(12), QString());
    QCOMPARE(marker.WarningAt(0), QString());

    QTextCursor onSpot(box.document());
    onSpot.setPosition(10);
    const QPoint middle = box.cursorRect(onSpot).center() + QPoint(2, 0);
    QHelpEvent help(QEvent::ToolTip, middle, box.viewport()->mapToGlobal(middle));
    QCoreApplication::sendEvent(box.viewport(), &help);
    QTRY_VERIFY2(QToolTip::text().startsWith("2 行目 1 文字目"), qPrintable(QToolTip::text()));

    box.setPlainText("out 1,100\n");
    QTRY_COMPARE(box.extraSelections().size(), 0);
    QCOMPARE(marker.Marks(), std::vector<OutOfStepMark>());
  }

  // A box that starts empty has nothing to mark: no trace, and no thread for one, until
  // its text changes; a box that starts with a script is traced at once.
  void aBoxIsTracedFromItsFirstText() {
    QPlainTextEdit empty;
    std::atomic<int> traces = 0;
    const auto counted = [&](const QString& text) {
      ++traces;
      return OutOfStepMarks(text);
    };
    CScriptMarker emptyMarker(&empty, counted);
    QTest::qWait(3 * 150);
    QCOMPARE(traces.load(), 0);
    empty.setPlainText("out 1,50\n16,100,2,100\n");
    QTRY_COMPARE(emptyMarker.Marks().size(), std::size_t{1});
    QCOMPARE(traces.load(), 1);

    QPlainTextEdit written;
    written.setPlainText("out 1,50\n16,100,2,100\n");
    CScriptMarker writtenMarker(&written, counted);
    QTRY_COMPARE(writtenMarker.Marks().size(), std::size_t{1});
    QCOMPARE(traces.load(), 2);
  }

  // Typing goes on while a trace is still at work, and the marks shown in the end are
  // those of the text as it ends, not of the text the slow trace was given.
  void typingNeverWaitsForTheTrace() {
    QPlainTextEdit box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSemaphore release;
    std::atomic<bool> firstTraceStarted = false;
    std::atomic<bool> tracedOnTheUiThread = false;
    QThread* const uiThread = QThread::currentThread();
    CScriptMarker marker(&box, [&](const QString& text) {
      tracedOnTheUiThread = tracedOnTheUiThread || QThread::currentThread() == uiThread;
      // Held until the test has typed; a trace on the user-interface thread would hold
      // the typing too, until the time runs out.
      if (!firstTraceStarted.exchange(true))
        release.tryAcquire(1, 10000);
      return OutOfStepMarks(text);
    });
    box.setPlainText("out 1,100\n");
    QTRY_VERIFY(firstTraceStarted);
    box.setFocus();
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, "out 2,100");
    QCOMPARE(box.toPlainText(), QString("out 1,100\nout 2,100"));
    QCOMPARE(marker.Marks(), std::vector<OutOfStepMark>());
    release.release();
    QTRY_COMPARE(marker.Marks(), OutOfStepMarks("out 1,100\nout 2,100"));
    QCOMPARE(marker.Marks().size(), std::size_t{1});
    QVERIFY(!tracedOnTheUiThread);
  }
};

QTEST_MAIN(tst_ScriptMarker)
#include "tst_scriptmarker.moc"
