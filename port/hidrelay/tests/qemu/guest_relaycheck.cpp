// SPDX-License-Identifier: MIT
// Runs inside the emulated PC: presents USB HID relay boards through the kernel's uhid
// driver (the kernel's own hid, hid-generic and hidraw then make /dev/hidrawN of them, as
// for a board on the bus), answers their feature reports as a board does, and runs
// bairo-script against them. Each command prints "CHECK <name> PASS" or
// "CHECK <name> FAIL <why>" on the console.
//   guest_relaycheck values NAME RELAYS INVERT [ENV=VALUE...] -- PROGRAM ARG...
//       PROGRAM ARG... VALUE for every byte: the board shows VALUE, its lines in the mask
//       INVERT inverted (low bits only on a smaller board), and only the relays that
//       change are switched
//   guest_relaycheck listed NAME             two boards; `ports` gives each its setting
//   guest_relaycheck ambiguous NAME          two boards; "hidrelay" alone refuses, naming both
//   guest_relaycheck busy NAME               a second program on a board in use: status 2
//   guest_relaycheck refused NAME UID        a node the user may not open: status 2, named
//   guest_relaycheck gone NAME               the board removed mid-play: status 2 within 1 s
//   guest_relaycheck signal NAME             SIGTERM mid-play: the board ends with no relay on
//   guest_relaycheck silent NAME             the board stops answering mid-play: status 2, in
//                                            the kernel's waits for its reports, no longer
//   guest_relaycheck silent-signal NAME      SIGTERM while a report waits on a board that
//                                            stopped answering: the program ends within 1 s
//   guest_relaycheck station NAME            bairo-script serve on a local mosquitto, started
//       before its board is plugged in: offline, then online within 2 s of the plug; a set
//       reaches the relays; the board pulled: offline, no exit; put back: online, the byte
//       last held on its relays, the state published again
// The other commands run bairo-script from $BAIRO_SCRIPT (default: the one on the PATH).
#include "port/hidrelay/testing/uhidboard.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using uhidrelay::Board;
using uhidrelay::LetTheKernelSee;
using uhidrelay::ServeBoards;

int Result(const std::string& name, bool passed, const std::string& why = {}) {
  std::printf("CHECK %s %s%s%s\n", name.c_str(), passed ? "PASS" : "FAIL", why.empty() ? "" : " ", why.c_str());
  std::fflush(stdout);
  return passed ? 0 : 1;
}

struct Child {
  pid_t pid = -1;
  int output = -1; // its standard output and error
  std::string text;
  std::optional<int> status;
};

Child Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
            uid_t uid = 0) {
  int ends[2];
  Child child;
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    for (const std::string& setting : environment)
      ::putenv(const_cast<char*>(setting.c_str()));
    if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
      ::_exit(100);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  child.output = ends[0];
  ::fcntl(child.output, F_SETFL, O_NONBLOCK);
  return child;
}

bool Ended(Child& child) {
  char buffer[512];
  for (ssize_t got; (got = ::read(child.output, buffer, sizeof buffer)) > 0;)
    child.text.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  if (!child.status && ::waitpid(child.pid, &status, WNOHANG) == child.pid)
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return child.status.has_value();
}

// Runs bairo-script with ARG... to its end while the boards are served.
Child RunServed(const std::vector<Board*>& boards, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}, uid_t uid = 0) {
  Child child = Start(arguments, environment, uid);
  ServeBoards(boards, 20000, [&] { return Ended(child); });
  return child;
}

std::string BairoScript() {
  const char* program = std::getenv("BAIRO_SCRIPT");
  return program ? program : "bairo-script";
}

std::string Outcome(const Child& child) {
  return "status " + (child.status ? std::to_string(*child.status) : std::string("none")) + ": " + child.text;
}

int Values(const std::string& name, unsigned relays, std::uint8_t invert, const std::vector<std::string>& environment,
           const std::vector<std::string>& arguments) {
  Board board("BR001", relays);
  if (!board.Created())
    return Result(name, false, "no uhid board");
  LetTheKernelSee({&board});
  const auto mask = static_cast<std::uint8_t>((1u << relays) - 1u);
  std::string misses;
  board.SetRelaysOn(static_cast<std::uint8_t>(invert & mask)); // all lamps off
  std::uint8_t before = 0;
  for (int step = 0; step < 256; ++step) {
    const auto value = static_cast<std::uint8_t>(step * 37 + 11); // every byte, in a mixed order
    std::vector<std::string> command = arguments;
    command.push_back(std::to_string(value));
    board.ForgetSwitches();
    const Child child = RunServed({&board}, command, environment);
    const auto expected = static_cast<std::uint8_t>((value ^ invert) & mask);
    const auto changed = static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>((before ^ value) & mask)));
    if (child.status != 0 || board.RelaysOn() != expected || board.Switches() != changed)
      misses += std::to_string(value) + "->" + std::to_string(board.RelaysOn()) + "/" +
                std::to_string(board.Switches()) + " (" + Outcome(child) + ") ";
    before = value;
  }
  return Result(name, misses.empty(), misses);
}

int Listed(const std::string& name) {
  Board eight("BR001", 8), two("BR002", 2);
  LetTheKernelSee({&eight, &two});
  eight.SetRelaysOn(0x81);
  const Child child = RunServed({&eight, &two}, {BairoScript(), "ports"});
  std::printf("%s", child.text.c_str());
  const bool both = child.text.find("hidrelay:BR001") != std::string::npos &&
                    child.text.find("hidrelay:BR002") != std::string::npos;
  return Result(name, child.status == 0 && both, Outcome(child));
}

int Ambiguous(const std::string& name) {
  Board first("BR001", 8), second("BR002", 8);
  LetTheKernelSee({&first, &second});
  const Child child = RunServed({&first, &second}, {BairoScript(), "--port", "hidrelay", "write", "1"});
  const bool named = child.text.find("hidrelay:BR001") != std::string::npos &&
                     child.text.find("hidrelay:BR002") != std::string::npos;
  return Result(name, child.status == 2 && named && first.RelaysOn() == 0 && second.RelaysOn() == 0,
                Outcome(child));
}

// A play of text on 10 ms units, started and seen to have switched its first relay.
Child StartPlay(Board& board, const char* text) {
  if (FILE* script = std::fopen("/tmp/play.txt", "w")) {
    std::fputs(text, script);
    std::fclose(script);
  }
  Child play = Start({BairoScript(), "--port", "hidrelay:BR001", "--delay-unit", "10ms", "play", "/tmp/play.txt"});
  ServeBoards({&board}, 10000, [&] { return board.RelaysOn() != 0 || Ended(play); });
  return play;
}

// Relay 1 on for five minutes.
constexpr const char* LONG_PLAY = "out 1,30000\r\n";
// A write every 200 ms for 16 s.
constexpr const char* STEPPING_PLAY = "out 1,20,2,20,4,20,8,20,16,20,32,20,64,20,128,20,1,20,2,20,4,20,8,20,"
                                      "16,20,32,20,64,20,128,20,1,20,2,20,4,20,8,20,16,20,32,20,64,20,128,20,"
                                      "1,20,2,20,4,20,8,20,16,20,32,20,64,20,128,20,1,20,2,20,4,20,8,20\r\n";

void EndChild(Child& child) {
  ::kill(child.pid, SIGKILL);
  while (!Ended(child))
    ::usleep(1000);
}

int Busy(const std::string& name) {
  Board board("BR001", 8);
  LetTheKernelSee({&board});
  Child play = StartPlay(board, LONG_PLAY);
  const Child second = RunServed({&board}, {BairoScript(), "--port", "hidrelay:BR001", "write", "2"});
  // The message names the holder: the first program, by its name and pid.
  const bool passed = second.status == 2 && board.RelaysOn() == 1 &&
                      second.text.find("(pid " + std::to_string(play.pid) + ")") != std::string::npos;
  EndChild(play);
  return Result(name, passed, Outcome(second));
}

int Refused(const std::string& name, uid_t uid) {
  Board board("BR001", 8);
  LetTheKernelSee({&board});
  ::chmod("/dev/hidraw0", 0600);
  const Child child = RunServed({&board}, {BairoScript(), "--port", "hidrelay:/dev/hidraw0", "write", "1"},
                                {"HOME=/tmp"}, uid);
  return Result(name, child.status == 2 && child.text.find("/dev/hidraw0") != std::string::npos, Outcome(child));
}

int Gone(const std::string& name) {
  Board board("BR001", 8);
  LetTheKernelSee({&board});
  Child play = StartPlay(board, STEPPING_PLAY);
  if (board.RelaysOn() == 0)
    return Result(name, false, "the play did not start: " + Outcome(play));
  const auto removed = Clock::now();
  board.Remove();
  while (!Ended(play) && Clock::now() - removed < std::chrono::seconds(5))
    ::usleep(1000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed).count();
  if (!play.status)
    EndChild(play);
  return Result(name, play.status == 2 && took < 1000, Outcome(play) + " after " + std::to_string(took) + " ms");
}

int Signal(const std::string& name) {
  Board board("BR001", 8);
  LetTheKernelSee({&board});
  Child play = StartPlay(board, LONG_PLAY);
  ::kill(play.pid, SIGTERM);
  ServeBoards({&board}, 5000, [&] { return Ended(play); });
  ServeBoards({&board}, 200, [] { return false; });
  return Result(name, board.RelaysOn() == 0 && play.status.has_value(), Outcome(play));
}

// Waits for the child's end, up to `limit`; how long it took, in milliseconds.
long long WaitForEnd(Child& child, std::chrono::seconds limit) {
  const auto from = Clock::now();
  while (!Ended(child) && Clock::now() - from < limit)
    ::usleep(1000);
  const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  if (!child.status)
    EndChild(child);
  return took;
}

int Silent(const std::string& name) {
  Board board("BR001", 8);
  LetTheKernelSee({&board});
  // Served until the play's first relay is on, then no more: each later report waits out
  // the kernel's timeout for the board's answer.
  Child play = StartPlay(board, STEPPING_PLAY);
  if (board.RelaysOn() == 0)
    return Result(name, false, "the play did not start: " + Outcome(play));
  // The write after it waits 5 s for the board, and the run's final 0 as long again.
  const long long took = WaitForEnd(play, std::chrono::seconds(60));
  return Result(name, play.status == 2 && took < 15000, Outcome(play) + " after " + std::to_string(took) + " ms");
}

int SilentSignal(const std::string& name) {
  Board board("BR001", 8);
  LetTheKernelSee({&board});
  Child play = StartPlay(board, STEPPING_PLAY); // served until its first relay is on
  if (board.RelaysOn() == 0)
    return Result(name, false, "the play did not start: " + Outcome(play));
  ::usleep(500'000); // the next write's report (200 ms on) now waits for the board
  ::kill(play.pid, SIGTERM);
  const long long took = WaitForEnd(play, std::chrono::seconds(90));
  return Result(name, play.status == 128 + SIGTERM && took < 1000,
                Outcome(play) + " after " + std::to_string(took) + " ms");
}

// Where text (from at) has what, the place after it; npos when not.
std::size_t After(const std::string& text, std::size_t at, const std::string& what) {
  const std::size_t found = text.find(what, at);
  return found == std::string::npos ? found : found + what.size();
}

int Station(const std::string& name) {
  if (FILE* config = std::fopen("/tmp/mosquitto.conf", "w")) {
    std::fputs("listener 18830 127.0.0.1\nallow_anonymous true\nuser root\n", config);
    std::fclose(config);
  }
  Child broker = Start({"mosquitto", "-c", "/tmp/mosquitto.conf"});
  ::usleep(500000);
  Child watch = Start({"mosquitto_sub", "-h", "127.0.0.1", "-p", "18830", "-v", "-t", "bairo/q/#"});
  ::usleep(300000);
  Child station = Start({BairoScript(), "serve", "--port", "hidrelay", "--mqtt-broker", "127.0.0.1:18830",
                         "--mqtt-name", "q"},
                        {"HOME=/tmp/home"});
  std::string failure;
  std::size_t seen = 0;
  // Waits up to limit, serving the boards, until the watcher has seen what after seen.
  const auto waitFor = [&](const std::vector<Board*>& boards, const std::string& what, int limit) {
    std::size_t at = std::string::npos;
    ServeBoards(boards, limit, [&] {
      Ended(watch);
      Ended(station);
      at = After(watch.text, seen, what);
      return at != std::string::npos;
    });
    if (at == std::string::npos) {
      failure += "no '" + what + "' ";
      return false;
    }
    seen = at;
    return true;
  };
  const auto ends = [&] {
    for (Child* child : {&station, &watch, &broker})
      EndChild(*child);
    std::printf("%s\n%s", watch.text.c_str(), station.text.c_str());
  };
  if (!waitFor({}, "bairo/q/available offline", 10000) || !waitFor({}, "bairo/q/error the output is missing", 5000)) {
    ends();
    return Result(name, false, failure);
  }
  {
    const auto plugged = Clock::now();
    Board board("BR001", 8);
    LetTheKernelSee({&board});
    const bool online = waitFor({&board}, "bairo/q/available online", 5000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - plugged).count();
    if (online && took > 2000)
      failure += "online " + std::to_string(took) + " ms after the plug ";
    Child set = Start({"mosquitto_pub", "-h", "127.0.0.1", "-p", "18830", "-q", "1", "-t", "bairo/q/set", "-m", "5"});
    ServeBoards({&board}, 5000, [&] { return board.RelaysOn() == 5; });
    if (board.RelaysOn() != 5)
      failure += "the set reached " + std::to_string(board.RelaysOn()) + " ";
    waitFor({&board}, "bairo/q/state 5", 5000);
    EndChild(set);
    board.Remove();
  }
  waitFor({}, "bairo/q/available offline", 5000);
  ServeBoards({}, 1000, [] { return false; });
  if (Ended(station))
    failure += "the station ended (" + Outcome(station) + ") ";
  const auto replugged = Clock::now();
  const std::size_t pulled = seen;
  Board back("BR001", 8);
  LetTheKernelSee({&back});
  waitFor({&back}, "bairo/q/available online", 5000);
  // The state comes again with the board (before online, so that nothing shows stale).
  if (After(watch.text, pulled, "bairo/q/state 5") == std::string::npos)
    failure += "no state again ";
  const auto tookBack = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - replugged).count();
  if (tookBack > 2000)
    failure += "online again " + std::to_string(tookBack) + " ms after the plug ";
  ServeBoards({&back}, 5000, [&] { return back.RelaysOn() == 5; });
  if (back.RelaysOn() != 5)
    failure += "the board put back shows " + std::to_string(back.RelaysOn()) + " ";
  ends();
  return Result(name, failure.empty(), failure);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  const std::string command = argv[1];
  const std::string name = argv[2];
  if (command == "values" && argc >= 5) {
    std::vector<std::string> environment, arguments;
    int at = 5;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at)
      environment.push_back(argv[at]);
    for (++at; at < argc; ++at)
      arguments.push_back(argv[at]);
    return Values(name, static_cast<unsigned>(std::atoi(argv[3])),
                  static_cast<std::uint8_t>(std::strtoul(argv[4], nullptr, 0)), environment, arguments);
  }
  if (command == "listed")
    return Listed(name);
  if (command == "ambiguous")
    return Ambiguous(name);
  if (command == "busy")
    return Busy(name);
  if (command == "refused" && argc >= 4)
    return Refused(name, static_cast<uid_t>(std::atoi(argv[3])));
  if (command == "gone")
    return Gone(name);
  if (command == "signal")
    return Signal(name);
  if (command == "silent")
    return Silent(name);
  if (command == "silent-signal")
    return SilentSignal(name);
  if (command == "station")
    return Station(name);
  return Result(name, false, "unknown command " + command);
}
