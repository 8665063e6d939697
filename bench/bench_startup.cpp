// SPDX-License-Identifier: MIT
// bench_startup [ROUNDS]: what a dialog program costs to start, beside a bare QDialog
// program (bare_dialog), and one with Japanese text in a few controls (text_dialog). Each
// is started by turns on a private X server (Xvfb, no window
// manager) and timed from its start to the server's MapNotify of its first window, the
// moment it is on the screen; its peak resident memory (VmHWM) is read at that moment and
// again a second later, then it is ended. Gives each program's median time and peak memory over the rounds,
// and the ratios of the rounds to the bare dialog's (median, lowest, highest), and of
// bairo and zelko to the text dialog's.
#include "rounds.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<double> milliseconds;
  std::vector<double> peakMegabytes;
  std::vector<double> settledMegabytes;
};

pid_t Spawn(std::vector<std::string> arguments, const std::vector<std::string>& environment, int output) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int failed = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : child;
}

// VmHWM of the process, in megabytes; 0 when it cannot be read.
double PeakMegabytes(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// Waits for the next MapNotify under the root window; false after timeoutMs without one.
bool WaitForMap(xcb_connection_t* connection, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      std::free(event);
      if (mapped)
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || xcb_connection_has_error(connection))
      return false;
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left));
  }
}

void Drain(xcb_connection_t* connection) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
    std::free(event);
}

void PrintSpread(const char* what, const std::vector<double>& values) {
  std::printf(" %s %.2f (%.2f–%.2f)", what, Median(values), *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  // The programs' settings and files in a folder of their own, never the user's.
  char folder[] = "/tmp/bench_startup.XXXXXX";
  if (!::mkdtemp(folder))
    return 1;

  // Xvfb picks a free display and writes its number on the pipe.
  int numberPipe[2];
  if (::pipe(numberPipe) != 0)
    return 1;
  const pid_t server = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                             {"PATH=/usr/bin:/bin"}, numberPipe[1]);
  ::close(numberPipe[1]);
  std::string number;
  char byte = 0;
  while (::read(numberPipe[0], &byte, 1) == 1 && byte != '\n')
    number += byte;
  ::close(numberPipe[0]);
  if (server < 0 || number.empty()) {
    std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
    return 1;
  }
  const std::string display = ":" + number;
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection))
    return 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);

  const std::vector<std::string> environment{"DISPLAY=" + display,
                                             std::string("HOME=") + folder,
                                             std::string("XDG_CONFIG_HOME=") + folder,
                                             std::string("XDG_RUNTIME_DIR=") + folder,
                                             "QT_QPA_PLATFORM=xcb",
                                             "LANG=C.UTF-8",
                                             "PATH=/usr/bin:/bin"};
  std::vector<Program> programs{{"bare_dialog", {BARE_DIALOG}, {}, {}, {}},
                                {"text_dialog", {TEXT_DIALOG}, {}, {}, {}},
                                {"bairo", {BAIRO_PROGRAM_DIR "/bairo", "--port=simulated"}, {}, {}, {}},
                                {"zelko", {BAIRO_PROGRAM_DIR "/zelko", "--port=simulated"}, {}, {}, {}}};
  // A first start of each, not counted, so that every round finds the files in the cache.
  for (int round = -1; round < rounds; ++round)
    for (Program& program : programs) {
      Drain(connection);
      const auto start = Clock::now();
      const pid_t child = Spawn(program.arguments, environment, -1);
      const bool mapped = child > 0 && WaitForMap(connection, 20000);
      const std::chrono::duration<double, std::milli> took = Clock::now() - start;
      const double peak = mapped ? PeakMegabytes(child) : 0;
      // What it has come to once the work it leaves for after its first frame is done.
      if (mapped)
        ::usleep(1000000);
      const double settled = mapped ? PeakMegabytes(child) : 0;
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
      if (!mapped) {
        std::fprintf(stderr, "bench_startup: %s showed no window within 20 s\n", program.name.c_str());
        ::kill(server, SIGTERM);
        return 1;
      }
      if (round >= 0) {
        program.milliseconds.push_back(took.count());
        program.peakMegabytes.push_back(peak);
        program.settledMegabytes.push_back(settled);
      }
    }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ::rmdir(folder);

  const auto ratios = [](const Program& program, const Program& floor, const char* to) {
    std::vector<double> timeRatio, memoryRatio, settledRatio;
    for (std::size_t at = 0; at < program.milliseconds.size(); ++at) {
      timeRatio.push_back(program.milliseconds[at] / floor.milliseconds[at]);
      memoryRatio.push_back(program.peakMegabytes[at] / floor.peakMegabytes[at]);
      settledRatio.push_back(program.settledMegabytes[at] / floor.settledMegabytes[at]);
    }
    std::printf("\n            to %s:", to);
    PrintSpread("time×", timeRatio);
    PrintSpread(" memory×", memoryRatio);
    PrintSpread(" a second later", settledRatio);
  };
  for (const Program& program : programs) {
    std::printf("%-12s", program.name.c_str());
    PrintSpread("ms to the map", program.milliseconds);
    PrintSpread(" peak MB", program.peakMegabytes);
    PrintSpread(" a second later", program.settledMegabytes);
    if (&program != &programs[0])
      ratios(program, programs[0], "bare_dialog");
    if (&program != &programs[0] && &program != &programs[1])
      ratios(program, programs[1], "text_dialog");
    std::printf("\n");
  }
  return 0;
}
