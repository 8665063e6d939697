// SPDX-License-Identifier: MIT
// Typing in a script box that holds a 1 MiB script, with its out-of-step marks (argument
// 1) and without (0): the time each keystroke takes on the user-interface thread, and the
// longest single pass of its event loop while the marks are worked out after a pause in
// the typing. The counters are in milliseconds; compare the two rows.
#include "scriptmarker.h"

#include "script/scriptfile.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QtTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

// A script of the largest size a controller loads: items on lines of their own, and now
// and then a line that repeats the keyword, so that there is something to mark.
QString LargestScript() {
  QString text = "out ";
  for (int line = 0; text.size() < static_cast<qsizetype>(MAX_SCRIPT_FILE_SIZE) - 64; ++line)
    text += line % 50 == 49 ? QString("out 2,100\n") : QString("1,100,2,100,4,100,8,100\n");
  return text;
}

double Milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

void BM_TypingInALargeScript(benchmark::State& state) {
  const bool marked = state.range(0) != 0;
  QPlainTextEdit box;
  box.resize(600, 400);
  box.show();
  std::unique_ptr<CScriptMarker> marker;
  if (marked)
    marker = std::make_unique<CScriptMarker>(&box);
  box.setPlainText(LargestScript());
  box.setFocus();
  box.moveCursor(QTextCursor::End);
  std::vector<double> keystrokes;
  double longestPass = 0;
  for (auto _ : state) {
    // A burst of typing, then a pause long enough for the marks to be worked out.
    for (int key = 0; key < 20; ++key) {
      QElapsedTimer timer;
      timer.start();
      QTest::keyClick(&box, key % 2 ? Qt::Key_1 : Qt::Key_Comma);
      QCoreApplication::processEvents();
      keystrokes.push_back(Milliseconds(timer));
    }
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 400) {
      QElapsedTimer pass;
      pass.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestPass = std::max(longestPass, Milliseconds(pass));
    }
  }
  std::sort(keystrokes.begin(), keystrokes.end());
  state.counters["key_median_ms"] = keystrokes[keystrokes.size() / 2];
  state.counters["key_worst_ms"] = keystrokes.back();
  state.counters["pass_worst_ms"] = longestPass;
  state.counters["marks"] = marker ? static_cast<double>(marker->Marks().size()) : 0;
}
BENCHMARK(BM_TypingInALargeScript)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
