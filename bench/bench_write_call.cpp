// SPDX-License-Identifier: MIT
// What one `bairo-script write` costs when a shell loop switches lamps: the whole program
// started, run and waited for, beside a static program that opens a device and writes one
// byte. Compare the two as a ratio in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

void RunToEnd(benchmark::State& state, std::vector<std::string> arguments) {
  // No settings of the user's: an empty settings folder of its own.
  static const std::string settings = [] {
    char folder[] = "/tmp/bench_write_call.XXXXXX";
    return std::string(::mkdtemp(folder) ? folder : "/nonexistent");
  }();
  ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start the program");
      break;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_BareStaticWrite(benchmark::State& state) { RunToEnd(state, {BARE_WRITE, "/dev/null"}); }
void BM_BairoScriptWrite(benchmark::State& state) {
  RunToEnd(state, {BAIRO_SCRIPT, "--port", "simulated", "write", "5"});
}

BENCHMARK(BM_BareStaticWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BairoScriptWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
