// SPDX-License-Identifier: MIT
// How closely waits of a fixed unit length keep their schedule on the real clock, and
// what they cost, beside the floor: a plain loop of absolute clock_nanosleep calls on the
// same deadlines. Each case plays a script of one kind of wait from start to end, then
// runs the loop; both note the clock at each write. Counters: the error of each gap
// between two writes (median and worst, µs), the drift of the last write (µs), and the
// processor time of the run's thread per second of run (% of a core); "loop_" the same
// for the loop. With load, every core runs a busy thread meanwhile. With realtime, the
// run thread asks for SCHED_FIFO as the realtime setting makes it (not the loop), and
// "fifo_loop_" is the same loop in plain C calls on the same priority.
#include "port/parallelport.h"
#include "script/scriptrunner.h"
#include "timing/realtime.h"
#include "timing/scheduleddelay.h"
#include "timing/testing/loadoneverycore.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using std::chrono::nanoseconds;

namespace {

// Notes the clock at each write.
class TimingBackend final : public IPortBackend {
public:
  explicit TimingBackend(IRunClock& clock) : m_clock(clock) {}
  void WriteData(std::uint8_t) override { m_times.push_back(m_clock.Now()); }
  std::vector<nanoseconds>& Times() { return m_times; }

private:
  IRunClock& m_clock;
  std::vector<nanoseconds> m_times;
};

nanoseconds ThreadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

struct Measured {
  std::vector<double> gapErrors; // µs
  double drift = 0;              // µs, the worst of the rounds
  nanoseconds cpu{};
  nanoseconds wall{};
  double worstLateness = 0; // µs after its deadline, the first write's moment plus the gaps
  int overOneMillisecond = 0;

  void Add(const Measured& round) {
    gapErrors.insert(gapErrors.end(), round.gapErrors.begin(), round.gapErrors.end());
    drift = std::max(drift, round.drift);
    cpu += round.cpu;
    wall += round.wall;
    worstLateness = std::max(worstLateness, round.worstLateness);
    overOneMillisecond += round.overOneMillisecond;
  }
};

Measured Measure(const std::vector<nanoseconds>& times, nanoseconds gap, nanoseconds cpu) {
  Measured measured;
  const auto micro = [](nanoseconds length) {
    return std::chrono::duration<double, std::micro>(length).count();
  };
  for (std::size_t at = 1; at < times.size(); ++at)
    measured.gapErrors.push_back(std::abs(micro(times[at] - times[at - 1] - gap)));
  const auto writes = static_cast<std::int64_t>(times.size()) - 1;
  measured.drift = std::abs(micro(times.back() - times.front() - gap * writes));
  for (std::size_t at = 1; at < times.size(); ++at) {
    const double lateness = micro(times[at] - times.front() - gap * static_cast<std::int64_t>(at));
    measured.worstLateness = std::max(measured.worstLateness, lateness);
    measured.overOneMillisecond += lateness > 1000 ? 1 : 0;
  }
  measured.cpu = cpu;
  measured.wall = times.back() - times.front();
  return measured;
}

Measured PlayScript(nanoseconds unitLength, int units, int items, bool realtime) {
  std::string text = "out ";
  for (int item = 0; item < items; ++item)
    text += std::to_string(item % 2 ? 2 : 1) + "," + std::to_string(units) + ",";
  MonotonicClock clock(realtime ? std::optional<int>(RUN_THREAD_PRIORITY) : std::nullopt);
  ScheduledDelay delay(unitLength, clock);
  auto backend = std::make_unique<TimingBackend>(clock);
  TimingBackend& timing = *backend;
  timing.Times().reserve(static_cast<std::size_t>(items) + 1);
  CParallelPort port(std::move(backend));
  const nanoseconds cpuBefore = ThreadCpuTime();
  CScriptRunner(port, delay).Run(text);
  return Measure(timing.Times(), unitLength * units, ThreadCpuTime() - cpuBefore);
}

// The floor: sleep to each deadline and note the clock, nothing else, with the same timer
// slack as a run.
Measured SleepLoop(nanoseconds gap, int items) {
  MonotonicClock clock;
  clock.BeginRun();
  std::vector<nanoseconds> times;
  times.reserve(static_cast<std::size_t>(items) + 1);
  const nanoseconds cpuBefore = ThreadCpuTime();
  nanoseconds deadline = clock.Now();
  times.push_back(deadline);
  for (int item = 0; item < items; ++item) {
    deadline += gap;
    clock.SleepUntil(deadline);
    times.push_back(clock.Now());
  }
  const nanoseconds cpu = ThreadCpuTime() - cpuBefore;
  clock.EndRun();
  return Measure(times, gap, cpu);
}

// The floor of the realtime rows: the same loop in plain C calls, on the same SCHED_FIFO
// priority as a run thread and with the same 1 ns timer slack, in a process whose memory
// PrepareRealtime has locked. Normal scheduling again after it.
Measured RealtimeSleepLoop(nanoseconds gap, int items) {
  const auto now = [] {
    timespec moment{};
    ::clock_gettime(CLOCK_MONOTONIC, &moment);
    return std::chrono::seconds(moment.tv_sec) + nanoseconds(moment.tv_nsec);
  };
  const int savedSlack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  int savedPolicy = SCHED_OTHER;
  sched_param saved{};
  ::pthread_getschedparam(::pthread_self(), &savedPolicy, &saved);
  sched_param wanted{};
  wanted.sched_priority = RUN_THREAD_PRIORITY;
  ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &wanted);
  std::vector<nanoseconds> times;
  times.reserve(static_cast<std::size_t>(items) + 1);
  const nanoseconds cpuBefore = ThreadCpuTime();
  nanoseconds deadline = now();
  times.push_back(deadline);
  for (int item = 0; item < items; ++item) {
    deadline += gap;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    const timespec until{static_cast<time_t>(seconds.count()), static_cast<long>((deadline - seconds).count())};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    times.push_back(now());
  }
  const nanoseconds cpu = ThreadCpuTime() - cpuBefore;
  ::pthread_setschedparam(::pthread_self(), savedPolicy, &saved);
  ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(savedSlack), 0, 0, 0);
  return Measure(times, gap, cpu);
}

void Report(benchmark::State& state, Measured& measured, const std::string& prefix) {
  std::sort(measured.gapErrors.begin(), measured.gapErrors.end());
  state.counters[prefix + "gap_error_median_us"] = measured.gapErrors[measured.gapErrors.size() / 2];
  state.counters[prefix + "gap_error_worst_us"] = measured.gapErrors.back();
  state.counters[prefix + "drift_us"] = measured.drift;
  state.counters[prefix + "cpu_percent"] =
      100.0 * static_cast<double>(measured.cpu.count()) / static_cast<double>(measured.wall.count());
  state.counters[prefix + "worst_late_us"] = measured.worstLateness;
  state.counters[prefix + "over_1ms"] = measured.overOneMillisecond;
}

constexpr int ROUNDS = 6;

void BM_ScheduledWaits(benchmark::State& state) {
  const auto unitLength = std::chrono::microseconds(state.range(0));
  const auto units = static_cast<int>(state.range(1));
  const auto items = static_cast<int>(state.range(2));
  const bool load = state.range(3) != 0;
  const bool realtime = state.range(4) != 0;
  if (realtime && !PrepareRealtime().priority) {
    state.SkipWithError("SCHED_FIFO is not permitted here (RLIMIT_RTPRIO 0, no CAP_SYS_NICE)");
    return;
  }
  Measured played;
  Measured loop;
  Measured realtimeLoop;
  for (auto _ : state) {
    const LoadOnEveryCore busy(load);
    // By turns, in rounds, so that a noisy moment of a shared machine falls on each.
    for (int round = 0; round < ROUNDS; ++round) {
      if (round % 2)
        loop.Add(SleepLoop(unitLength * units, items / ROUNDS));
      if (realtime && round % 2)
        realtimeLoop.Add(RealtimeSleepLoop(unitLength * units, items / ROUNDS));
      played.Add(PlayScript(unitLength, units, items / ROUNDS, realtime));
      if (round % 2 == 0)
        loop.Add(SleepLoop(unitLength * units, items / ROUNDS));
      if (realtime && round % 2 == 0)
        realtimeLoop.Add(RealtimeSleepLoop(unitLength * units, items / ROUNDS));
    }
  }
  Report(state, played, "");
  Report(state, loop, "loop_");
  if (realtime) {
    Report(state, realtimeLoop, "fifo_loop_");
    // The late writes against the realtime loop's, the figure that holds on a host that
    // steals time from its virtual machine; none when the loop had none.
    state.counters["over_1ms_to_fifo_loop"] =
        realtimeLoop.overOneMillisecond
            ? static_cast<double>(played.overOneMillisecond) / realtimeLoop.overOneMillisecond
            : std::nan("");
  }
}
// unit (µs), units per wait, items, every core busy, realtime
BENCHMARK(BM_ScheduledWaits)
    ->ArgNames({"unit_us", "units", "items", "load", "realtime"})
    ->Args({100, 1, 6000, 0, 0})
    ->Args({1000, 1, 1200, 0, 0})
    ->Args({10000, 1, 300, 0, 0})
    ->Args({100, 10, 600, 0, 0})
    ->Args({1000, 100, 12, 0, 0})
    ->Args({100, 1, 6000, 1, 0})
    ->Args({1000, 1, 1200, 1, 0})
    ->Args({10000, 1, 300, 1, 0})
    ->Args({1000, 1, 1200, 1, 1})
    ->Args({1000, 1, 60000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
