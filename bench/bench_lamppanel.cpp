// SPDX-License-Identifier: MIT
// The lamp panel during a fast run: a thread writes as a run without waits does, while
// the user-interface thread shows the panel. The counters give the user-interface
// thread's processor time per second of run (1 = a whole core), the panel's repaints
// per second and how many writes a second the run made.
#include "shell/lamppanel.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the paint events of the panel and its parts.
class PaintCounter final : public QObject {
public:
  explicit PaintCounter(QWidget& panel) : m_panel(panel) { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  long paints = 0;

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (auto* widget = qobject_cast<QWidget*>(receiver); widget && widget->window() == &m_panel)
        ++paints;
    return false;
  }

private:
  QWidget& m_panel;
};

void BM_LampPanelDuringAFastRun(benchmark::State& state) {
  const auto length = std::chrono::milliseconds(state.range(0));
  QWidget owner;
  CLampPanel panel(&owner, [] {});
  panel.show();
  PaintCounter counter(panel);
  double uiSeconds = 0;
  double runSeconds = 0;
  long writes = 0;
  for (auto _ : state) {
    QEventLoop loop;
    std::atomic<long> written{0};
    const double uiBefore = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread run([&] {
      long count = 0;
      while (std::chrono::steady_clock::now() - start < length)
        panel.OnWrite(static_cast<std::uint8_t>(++count));
      written = count;
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    run.join();
    runSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uiSeconds += ThreadSeconds() - uiBefore;
    writes += written;
  }
  state.counters["ui_core"] = uiSeconds / runSeconds;
  state.counters["repaints_per_s"] = static_cast<double>(counter.paints) / runSeconds;
  state.counters["writes_per_s"] = static_cast<double>(writes) / runSeconds;
}
BENCHMARK(BM_LampPanelDuringAFastRun)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
