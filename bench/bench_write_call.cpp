// SPDX-License-Identifier: MIT
// What one `bairo-script write` costs when a shell loop switches lamps: the whole program
// started, run and waited for, beside a static program that opens a device and writes one
// byte. Compare the two as a ratio in one run: BM_BairoScriptToFloor starts them by turns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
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
  bool RunToEnd(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], &m_actions, nullptr, argv.data(), environ) != 0)
      return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

private:
  posix_spawn_file_actions_t m_actions;
};

const std::vector<std::string> BARE_CALL = {BARE_WRITE, "/dev/null"};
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
void BM_BairoScriptWrite(benchmark::State& state) { RunEachTime(state, BAIRO_SCRIPT_CALL); }

// The two by turns, so that both see the same load of a shared machine: the ratio of
// their times is the figure to compare.
void BM_BairoScriptToFloor(benchmark::State& state) {
  Starter starter;
  using Clock = std::chrono::steady_clock;
  Clock::duration floor{}, ours{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool bareRan = starter.RunToEnd(BARE_CALL);
    const auto between = Clock::now();
    const bool oursRan = starter.RunToEnd(BAIRO_SCRIPT_CALL);
    floor += between - start;
    ours += Clock::now() - between;
    if (!bareRan || !oursRan) {
      state.SkipWithError("a program failed");
      break;
    }
  }
  const auto perCall = [&](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["floor_us"] = perCall(floor);
  state.counters["bairo_us"] = perCall(ours);
  state.counters["ratio"] = perCall(ours) / perCall(floor);
}

BENCHMARK(BM_BareStaticWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BairoScriptWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BairoScriptToFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
