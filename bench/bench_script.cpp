// SPDX-License-Identifier: MIT
// The cost of reading a script (per item, on a port that goes nowhere and with no waits)
// and of one iteration of the spin that makes its waits.
#include "script/scriptfile.h"
#include "script/scriptrunner.h"
#include "script/scripttrace.h"

#include <benchmark/benchmark.h>

namespace {

class NullBackend final : public IPortBackend {
public:
  void WriteData(std::uint8_t byte) override { benchmark::DoNotOptimize(byte); }
};

class NoDelay final : public IDelay {
public:
  void Wait(std::int32_t iterations) override { benchmark::DoNotOptimize(iterations); }
};

void BM_RunPerItem(benchmark::State& state) {
  const auto items = state.range(0);
  std::string text = "out ";
  for (std::int64_t item = 0; item < items; ++item)
    text += "128,100,";
  CParallelPort port(std::make_unique<NullBackend>());
  NoDelay delay;
  CScriptRunner runner(port, delay);
  for (auto _ : state)
    runner.Run(text);
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_RunPerItem)->Arg(30)->Arg(1000);

// Tracing a long script, in step and with a warning on every line: both linear.
void BM_TraceLongScript(benchmark::State& state) {
  const bool outOfStep = state.range(1) != 0;
  std::string text = "out ";
  for (std::int64_t item = 0; item < state.range(0); ++item)
    text += outOfStep ? "1,5\r\nout " : "1,100,";
  for (auto _ : state)
    benchmark::DoNotOptimize(TraceScript(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TraceLongScript)->Args({1000, 0})->Args({100000, 0})->Args({1000, 1})->Args({100000, 1});

// A file played as it is on disk (in place), or made into the text it loads as first:
// each item on a line of its own, with a line feed alone, and a wait of 0.
void BM_PlayFilePerItem(benchmark::State& state) {
  const bool inPlace = state.range(1) != 0;
  std::string file = "out ";
  for (std::int64_t item = 0; item < state.range(0); ++item)
    file += "128,0,\n";
  CParallelPort port(std::make_unique<NullBackend>());
  NoDelay delay;
  CScriptRunner runner(port, delay);
  for (auto _ : state) {
    if (inPlace)
      runner.RunFileBytes(file);
    else
      runner.Run(ScriptTextFromFileBytes(file));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlayFilePerItem)->Args({1000, 0})->Args({1000, 1});

// Scripts of one long run of blanks, digits, line feeds, or values with blanks for commas
// after a slip (a warning at every item, all on one line): the time per byte stays the
// same from 64 KiB to 1 MiB, for the trace and for a play.
void BM_LongRun(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  struct Run {
    std::string_view start;
    std::string_view piece;
    const char* name;
  };
  constexpr Run RUNS[] = {{"out", " ", "blanks"},
                          {"out", "9", "digits"},
                          {"out", "\n", "line feeds"},
                          {"out 1'25\xff ", "0 ", "a warning at every item"}};
  const Run& run = RUNS[state.range(1)];
  const bool trace = state.range(2) != 0;
  std::string file(run.start);
  while (file.size() < size)
    file += run.piece;
  file.resize(size);
  CParallelPort port(std::make_unique<NullBackend>());
  NoDelay delay;
  CScriptRunner runner(port, delay);
  for (auto _ : state) {
    if (trace)
      benchmark::DoNotOptimize(TraceScript(ScriptTextFromFileBytes(file)));
    else
      runner.RunFileBytes(file);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.SetLabel(std::string(run.name) + (trace ? ", trace" : ", play"));
}
BENCHMARK(BM_LongRun)->ArgsProduct({{64 << 10, 1 << 20}, {0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SpinIteration(benchmark::State& state) {
  BusySpin spin;
  const auto iterations = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state)
    spin.Wait(iterations);
  state.SetItemsProcessed(state.iterations() * iterations);
}
BENCHMARK(BM_SpinIteration)->Arg(SPIN_ROUND_ITERATIONS)->Arg(100 * SPIN_ROUND_ITERATIONS);

} // namespace

BENCHMARK_MAIN();
