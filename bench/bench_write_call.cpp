// SPDX-License-Identifier: MIT
// What one `bairo-script write` costs when a shell loop switches lamps: the whole program
// started, run and waited for, beside a program that opens a device and writes one byte,
// linked statically and linked with the C library alone. Compare them as ratios in one
// run: BM_BairoScriptToFloor starts the three by turns.
#include "rounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Programs started with no settings of the user's (an empty settings folder of its own)
// and with their output thrown away.
class Starter {
public:
  Starter() {
    static const std::string settings = [] {
      char folder[] = "/tmp/bench_write_call.XXXXXX";
      return std::string(::mkdtemp(folder) ? folder : "/nonexistent");
    }();
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    posix_spawn_file_actions_init(&m_actions);
    posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0);
  }
  ~Starter() { posix_spawn_file_actions_destroy(&m_actions); }
  Starter(const Starter&) = delete;
  Starter& operator=(const Starter&) = delete;

  // Starts the program and waits for its end; false when it could not start or failed.
  // The processor time it took, its start-up in the kernel included, is added to cpuUs,
  // and its page faults (each maps pages it first touches) to faults.
  bool RunToEnd(std::vector<std::string> arguments, double* cpuUs = nullptr, double* faults = nullptr) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], &m_actions, nullptr, argv.data(), environ) != 0)
      return false;
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (cpuUs)
      *cpuUs += MicrosecondsOf(usage.ru_utime) + MicrosecondsOf(usage.ru_stime);
    if (faults)
      *faults += static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

private:
  static double MicrosecondsOf(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
  }

  posix_spawn_file_actions_t m_actions;
};

const std::vector<std::string> BARE_CALL = {BARE_WRITE, "/dev/null"};
const std::vector<std::string> BARE_DYNAMIC_CALL = {BARE_WRITE_DYNAMIC, "/dev/null"};
const std::vector<std::string> BAIRO_SCRIPT_CALL = {BAIRO_SCRIPT, "--port", "simulated", "write", "5"};

void RunEachTime(benchmark::State& state, const std::vector<std::string>& arguments) {
  Starter starter;
  for (auto _ : state)
    if (!starter.RunToEnd(arguments)) {
      state.SkipWithError("the program failed");
      break;
    }
}

void BM_BareStaticWrite(benchmark::State& state) { RunEachTime(state, BARE_CALL); }
void BM_BareDynamicWrite(benchmark::State& state) { RunEachTime(state, BARE_DYNAMIC_CALL); }
void BM_BairoScriptWrite(benchmark::State& state) { RunEachTime(state, BAIRO_SCRIPT_CALL); }

// The three by turns, a round of calls of each, so that all see the same load of a shared
// machine: the ratios of their times per call are the figures to compare, the median of
// the rounds with the lowest and highest. The wall time is what a shell loop waits; the
// processor time the programs took is less shaken by other work on the machine.
void BM_BairoScriptToFloor(benchmark::State& state) {
  constexpr int kCallsPerRound = 20;
  struct Program {
    const std::vector<std::string>& call;
    std::vector<double> wallUs, cpuUs, faults;
  };
  Program bareStatic{BARE_CALL, {}, {}, {}}, bareDynamic{BARE_DYNAMIC_CALL, {}, {}, {}},
      ours{BAIRO_SCRIPT_CALL, {}, {}, {}};
  Starter starter;
  bool ran = true;
  const auto round = [&](Program& program) {
    double cpuUs = 0;
    double faults = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int at = 0; at < kCallsPerRound; ++at)
      ran = starter.RunToEnd(program.call, &cpuUs, &faults) && ran;
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    program.wallUs.push_back(spent.count() / kCallsPerRound);
    program.cpuUs.push_back(cpuUs / kCallsPerRound);
    program.faults.push_back(faults / kCallsPerRound);
  };
  std::vector<double> wallToStatic, wallToDynamic, cpuToDynamic;
  for (auto _ : state) {
    round(bareStatic);
    round(bareDynamic);
    round(ours);
    if (!ran) {
      state.SkipWithError("a program failed");
      return;
    }
    wallToStatic.push_back(ours.wallUs.back() / bareStatic.wallUs.back());
    wallToDynamic.push_back(ours.wallUs.back() / bareDynamic.wallUs.back());
    cpuToDynamic.push_back(ours.cpuUs.back() / bareDynamic.cpuUs.back());
  }
  const auto lowest = [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); };
  const auto highest = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
  state.counters["static_us"] = Median(bareStatic.wallUs);
  state.counters["dynamic_us"] = Median(bareDynamic.wallUs);
  state.counters["bairo_us"] = Median(ours.wallUs);
  state.counters["to_static"] = Median(wallToStatic);
  state.counters["to_dynamic"] = Median(wallToDynamic);
  state.counters["to_dynamic_min"] = lowest(wallToDynamic);
  state.counters["to_dynamic_max"] = highest(wallToDynamic);
  state.counters["cpu_dynamic_us"] = Median(bareDynamic.cpuUs);
  state.counters["cpu_bairo_us"] = Median(ours.cpuUs);
  state.counters["cpu_to_dynamic"] = Median(cpuToDynamic);
  state.counters["cpu_to_dynamic_min"] = lowest(cpuToDynamic);
  state.counters["cpu_to_dynamic_max"] = highest(cpuToDynamic);
  state.counters["faults_static"] = Median(bareStatic.faults);
  state.counters["faults_dynamic"] = Median(bareDynamic.faults);
  state.counters["faults_bairo"] = Median(ours.faults);
}

BENCHMARK(BM_BareStaticWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDynamicWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BairoScriptWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BairoScriptToFloor)->Unit(benchmark::kMillisecond)->Iterations(31);

} // namespace

BENCHMARK_MAIN();
