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
//   guest_gpiocheck gone NAME SETTING          removing the chip mid-write ends the writes
#include "port/gpio/gpiooutput.h"
#include "port/testing/systemcalls.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gpiod.hpp>
#include <string>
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

// Writes without pause while another thread removes the chip: the write after the
// removal says the chip is gone, within a second of it.
int CheckGone(const std::string& name, const std::string& setting) {
  const auto output = GpioOutputKind().Open(setting);
  std::chrono::steady_clock::time_point removed;
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    removed = std::chrono::steady_clock::now();
    WriteFile(REMOVE, "1");
  });
  std::string outcome = "no error";
  bool gone = false;
  const auto start = std::chrono::steady_clock::now();
  try {
    for (unsigned byte = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(5); ++byte)
      output->WriteData(static_cast<std::uint8_t>(byte));
  } catch (const OutputError& error) {
    gone = error.reason() == OutputError::Reason::Gone;
    outcome = error.what();
  }
  const auto after = std::chrono::steady_clock::now();
  remover.join();
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(after - removed);
  return Result(name, gone && late < std::chrono::seconds(1),
                outcome + " " + std::to_string(late.count()) + " ms after the removal");
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() < 2)
    return 2;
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
    if (command == "gone" && arguments.size() == 3)
      return CheckGone(name, arguments[2]);
  } catch (const std::exception& error) {
    return Result(name, false, error.what());
  }
  return Result(name, false, "unknown command " + command);
}
