// SPDX-License-Identifier: MIT
// Runs inside the emulated PC, against the kernel's GPIO character device and the test
// chip of bairo_testgpio.ko. Each command prints "CHECK <name> PASS" or
// "CHECK <name> FAIL <why>" on the console.
//   guest_gpiocheck values NAME SETTING LINES  every byte lands on the chip, the low LINES bits
//   guest_gpiocheck signal NAME SETTING        the signal path's write lands
//   guest_gpiocheck calls NAME SETTING         a write is one system call
//   guest_gpiocheck listed NAME DEVICE LINES   the chip is listed with LINES lines, LAMP3 held
//   guest_gpiocheck busy NAME SETTING          a line held as "lamp-test" is refused, naming it
//   guest_gpiocheck refused NAME UID SETTING   an open as UID is refused, naming the device
//   guest_gpiocheck logged NAME BYTE...        the chip's last set calls gave these bytes
//   guest_gpiocheck run [--user UID] [--hold LINE CONSUMER] PROGRAM ARG...
//       runs PROGRAM as UID, while another holds LINE; exits with its status
//   guest_gpiocheck removed-mid-run NAME PROGRAM ARG...
//       removes the chip while PROGRAM writes: it ends with status 2 within a second
#include "port/gpio/gpiooutput.h"
#include "port/testing/systemcalls.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gpiod.hpp>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char WRITES[] = "/sys/module/bairo_testgpio/parameters/writes";
const char REMOVE[] = "/sys/module/bairo_testgpio/parameters/remove";

int Result(const std::string& name, bool passed, const std::string& why = {}) {
  std::printf("CHECK %s %s%s%s\n", name.c_str(), passed ? "PASS" : "FAIL", why.empty() ? "" : " ",
              why.c_str());
  std::fflush(stdout);
  return passed ? 0 : 1;
}

void WriteFile(const char* path, const char* text) { std::ofstream(path) << text; }

// The chip's byte after each of its set calls since the log was cleared.
std::vector<unsigned> LoggedWrites() {
  std::ifstream log(WRITES);
  std::vector<unsigned> bytes;
  unsigned byte = 0;
  while (log >> std::hex >> byte)
    bytes.push_back(byte);
  return bytes;
}

int CheckValues(const std::string& name, const std::string& setting, unsigned lines) {
  const auto output = GpioOutputKind().Open(setting);
  WriteFile(WRITES, "0");
  for (unsigned byte = 0; byte < 256; ++byte)
    output->WriteData(static_cast<std::uint8_t>(byte));
  const std::vector<unsigned> logged = LoggedWrites();
  std::string misses;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned expected = byte & ((1u << lines) - 1);
    if (byte >= logged.size() || logged[byte] != expected)
      misses += std::to_string(byte) + " ";
  }
  return Result(name, logged.size() == 256 && misses.empty() && output->Facts().outputs == lines,
                std::to_string(logged.size()) + " set calls, misses: " + misses);
}

int CheckSignal(const std::string& name, const std::string& setting) {
  const auto output = GpioOutputKind().Open(setting);
  WriteFile(WRITES, "0");
  output->WriteDataFromSignal(0x5a);
  const std::vector<unsigned> logged = LoggedWrites();
  return Result(name, output->Facts().writesFromSignal && logged == std::vector<unsigned>{0x5a},
                logged.empty() ? "nothing written" : "wrote " + std::to_string(logged.back()));
}

int CheckCalls(const std::string& name, const std::string& setting) {
  const auto output = GpioOutputKind().Open(setting);
  std::uint8_t byte = 0;
  const double calls = SystemCallsPerCall([&] { output->WriteData(++byte); }, 1000);
  return Result(name, calls == 1.0, std::to_string(calls) + " system calls per write");
}

int CheckListed(const std::string& name, const std::string& device, unsigned lines) {
  gpiod::chip chip(device);
  const gpiod::line held = chip.get_line(3);
  held.request({"lamp-test", gpiod::line_request::DIRECTION_OUTPUT, 0});
  for (const FoundOutput& found : GpioOutputKind().List()) {
    if (found.facts.device != device)
      continue;
    const bool listed = found.setting == "gpio:" + device.substr(5) && found.facts.identity == "bairo-test" &&
                        found.lines == lines && found.mayOpen &&
                        found.held == std::vector<std::pair<unsigned, std::string>>{{3, "lamp-test"}};
    return Result(name, listed,
                  found.setting + " " + found.facts.identity + " " + std::to_string(found.lines));
  }
  return Result(name, false, "not listed");
}

int CheckBusy(const std::string& name, const std::string& setting) {
  gpiod::chip chip("bairo-test");
  const gpiod::line held = chip.get_line(3);
  held.request({"lamp-test", gpiod::line_request::DIRECTION_OUTPUT, 0});
  try {
    GpioOutputKind().Open(setting);
  } catch (const OutputError& error) {
    return Result(name, error.reason() == OutputError::Reason::Busy && error.holder() == "lamp-test",
                  error.device() + " held by " + error.holder());
  }
  return Result(name, false, "opened");
}

int CheckRefused(const std::string& name, unsigned uid, const std::string& setting) {
  if (::setuid(uid) != 0)
    return Result(name, false, "setuid");
  try {
    GpioOutputKind().Open(setting);
  } catch (const OutputError& error) {
    return Result(name, error.reason() == OutputError::Reason::Refused && error.device() == "/dev/gpiochip0",
                  error.what());
  }
  return Result(name, false, "opened");
}

int CheckLogged(const std::string& name, const std::vector<std::string>& bytes) {
  const std::vector<unsigned> logged = LoggedWrites();
  std::vector<unsigned> expected;
  for (const std::string& byte : bytes)
    expected.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 0)));
  const bool ends =
      logged.size() >= expected.size() && std::equal(expected.rbegin(), expected.rend(), logged.rbegin());
  std::string why = std::to_string(logged.size()) + " set calls, the last:";
  for (std::size_t at = logged.size() > 4 ? logged.size() - 4 : 0; at < logged.size(); ++at)
    why.append(" ").append(std::to_string(logged[at]));
  return Result(name, ends, why);
}

pid_t Start(const std::vector<std::string>& command, uid_t uid = 0) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
      std::_Exit(126);
    std::vector<char*> argv;
    for (const std::string& argument : command)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
  }
  return child;
}

int Run(std::vector<std::string> arguments) {
  uid_t uid = 0;
  std::optional<gpiod::line> held;
  while (arguments.size() > 1 && arguments[0].starts_with("--")) {
    if (arguments[0] == "--user") {
      uid = static_cast<uid_t>(std::stoul(arguments[1]));
      arguments.erase(arguments.begin(), arguments.begin() + 2);
    } else if (arguments[0] == "--hold" && arguments.size() > 2) {
      held = gpiod::chip("bairo-test").get_line(static_cast<unsigned>(std::stoul(arguments[1])));
      held->request({arguments[2], gpiod::line_request::DIRECTION_OUTPUT, 0});
      arguments.erase(arguments.begin(), arguments.begin() + 3);
    } else {
      return 125;
    }
  }
  int status = 0;
  ::waitpid(Start(arguments, uid), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int CheckRemovedMidRun(const std::string& name, const std::vector<std::string>& command) {
  const pid_t child = Start(command);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto removed = std::chrono::steady_clock::now();
  WriteFile(REMOVE, "1");
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - removed > std::chrono::seconds(3)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return Result(name, false, "still running 3 s after the removal");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto late =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - removed);
  const bool two = WIFEXITED(status) && WEXITSTATUS(status) == 2;
  return Result(name, two && late < std::chrono::seconds(1),
                "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                    " " + std::to_string(late.count()) + " ms after the removal");
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() < 2)
    return 2;
  if (arguments[0] == "run")
    return Run({arguments.begin() + 1, arguments.end()});
  const std::string& command = arguments[0];
  const std::string& name = arguments[1];
  try {
    if (command == "values" && arguments.size() == 4)
      return CheckValues(name, arguments[2], static_cast<unsigned>(std::stoul(arguments[3])));
    if (command == "signal" && arguments.size() == 3)
      return CheckSignal(name, arguments[2]);
    if (command == "calls" && arguments.size() == 3)
      return CheckCalls(name, arguments[2]);
    if (command == "listed" && arguments.size() == 4)
      return CheckListed(name, arguments[2], static_cast<unsigned>(std::stoul(arguments[3])));
    if (command == "busy" && arguments.size() == 3)
      return CheckBusy(name, arguments[2]);
    if (command == "refused" && arguments.size() == 4)
      return CheckRefused(name, static_cast<unsigned>(std::stoul(arguments[2])), arguments[3]);
    if (command == "logged" && arguments.size() > 2)
      return CheckLogged(name, {arguments.begin() + 2, arguments.end()});
    if (command == "removed-mid-run" && arguments.size() > 2)
      return CheckRemovedMidRun(name, {arguments.begin() + 2, arguments.end()});
  } catch (const std::exception& error) {
    return Result(name, false, error.what());
  }
  return Result(name, false, "unknown command " + command);
}
