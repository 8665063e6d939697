// SPDX-License-Identifier: MIT
// How closely waits of a fixed delay unit keep their schedule on the real clock: each
// script has one kind of wait, played from start to end; the counters give the error of
// each gap between two writes (median and worst, in µs) and the drift of the last write.
#include "port/parallelport.h"
#include "script/scriptrunner.h"
#include "timing/scheduleddelay.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Notes the clock at each write.
class TimingBackend final : public IPortBackend {
public:
  explicit TimingBackend(IRunClock& clock) : m_clock(clock) {}
  void WriteData(std::uint8_t) override { m_times.push_back(m_clock.Now()); }
  std::vector<std::chrono::nanoseconds>& Times() { return m_times; }

private:
  IRunClock& m_clock;
  std::vector<std::chrono::nanoseconds> m_times;
};

void BM_ScheduledWaits(benchmark::State& state) {
  const auto unit = std::chrono::microseconds(state.range(0));
  const auto units = static_cast<int>(state.range(1));
  const auto items = static_cast<int>(state.range(2));
  std::string text = "out ";
  for (int item = 0; item < items; ++item)
    text += std::to_string(item % 2 ? 2 : 1) + "," + std::to_string(units) + ",";
  MonotonicClock clock;
  ScheduledDelay delay(unit, clock);
  std::vector<double> errors;
  double drift = 0;
  for (auto _ : state) {
    auto backend = std::make_unique<TimingBackend>(clock);
    TimingBackend& timing = *backend;
    CParallelPort port(std::move(backend));
    CScriptRunner(port, delay).Run(text);
    const auto& times = timing.Times();
    const double gap = std::chrono::duration<double, std::micro>(unit * units).count();
    for (std::size_t at = 1; at < times.size(); ++at)
      errors.push_back(
          std::abs(std::chrono::duration<double, std::micro>(times[at] - times[at - 1]).count() - gap));
    drift = std::max(
        drift, std::abs(std::chrono::duration<double, std::micro>(times.back() - times.front()).count() -
                        gap * items));
  }
  std::sort(errors.begin(), errors.end());
  state.counters["gap_error_median_us"] = errors[errors.size() / 2];
  state.counters["gap_error_worst_us"] = errors.back();
  state.counters["drift_us"] = drift;
}
// unit (µs), units per wait, items
BENCHMARK(BM_ScheduledWaits)
    ->Args({100, 1, 200})
    ->Args({100, 10, 100})
    ->Args({100, 100, 20})
    ->Args({100, 1000, 3})
    ->Args({1000, 1, 200})
    ->Args({1000, 10, 50})
    ->Args({1000, 100, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
