// SPDX-License-Identifier: MIT
// Runs inside the emulated PC, against the kernel's real parallel-port drivers. Each
// command prints "CHECK <name> PASS" or "CHECK <name> FAIL <why>" on the console.
//   guest_portcheck values
//   guest_portcheck report NAME TEXT...      start-up's report contains each TEXT
//   guest_portcheck report-as-user UID NAME TEXT...
//   guest_portcheck data NAME VALUE           the data register holds VALUE
//   guest_portcheck data-at NAME ADDR VALUE   the data register at ADDR holds VALUE
//   guest_portcheck writes-at NAME ADDR WATCH PROGRAM ARG...
//       runs PROGRAM ARG... VALUE for every value of the table: each lands at ADDR, and
//       the register at WATCH keeps what it held
#include "backends.h"
#include "port/parallelport.h"
#include "port/portselection.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/io.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int Result(const std::string& name, bool passed, const std::string& why = {}) {
  std::printf("CHECK %s %s%s%s\n", name.c_str(), passed ? "PASS" : "FAIL", why.empty() ? "" : " ",
              why.c_str());
  std::fflush(stdout);
  return passed ? 0 : 1;
}

// The register as the hardware holds it, read with the processor's input instruction.
int ReadDataRegister(unsigned short address = CParallelPort::DATA_PORT) {
  if (::ioperm(address, 1, 1) != 0)
    return -1;
  return ::inb(address);
}

unsigned short Address(const std::string& text) {
  return static_cast<unsigned short>(std::strtoul(text.c_str(), nullptr, 0));
}

constexpr int VALUES[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 300, 256, -1, 511, -256, 255, 170, 85};

int CheckValues(const char* name, IPortBackend* (*make)()) {
  std::string misses;
  try {
    CParallelPort port{std::unique_ptr<IPortBackend>(make())};
    for (const int value : VALUES) {
      port.Write(value);
      const int read = ReadDataRegister();
      if (read != CParallelPort::LowByte(value))
        misses += std::to_string(value) + "->" + std::to_string(read) + " ";
    }
  } catch (const std::exception& error) {
    return Result(name, false, error.what());
  }
  return Result(name, misses.empty(), misses);
}

int CheckReport(const std::string& name, const std::vector<std::string>& texts) {
  // A claim that blocked would hang start-up: fail instead.
  ::alarm(10);
  const PortSelection selection = SelectPortBackend(PortEnvironment{}, PortChoice{}, stdout);
  ::alarm(0);
  std::string missing;
  for (const std::string& text : texts)
    if (selection.report.find(text) == std::string::npos)
      missing += " [" + text + "]";
  std::printf("REPORT %s\n", selection.report.c_str());
  return Result(name, missing.empty(), missing.empty() ? "" : "missing" + missing);
}

int RunProgram(const std::vector<std::string>& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : command)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int CheckWritesAt(const std::string& name, unsigned short address, unsigned short watch,
                  const std::vector<std::string>& command) {
  const int watched = ReadDataRegister(watch);
  std::string misses;
  for (const int value : VALUES) {
    std::vector<std::string> run = command;
    run.push_back(std::to_string(value));
    const int status = RunProgram(run);
    const int read = ReadDataRegister(address);
    if (status != 0 || read != CParallelPort::LowByte(value))
      misses +=
          std::to_string(value) + "->" + std::to_string(read) + " (status " + std::to_string(status) + ") ";
  }
  if (ReadDataRegister(watch) != watched)
    misses += "the register at " + std::to_string(watch) + " changed";
  return Result(name, misses.empty(), misses);
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "values") {
    int failures = CheckValues("ppdev-values",
                               [] { return static_cast<IPortBackend*>(new PpdevBackend("/dev/parport0")); });
    failures +=
        CheckValues("direct-io-values", [] { return static_cast<IPortBackend*>(new DirectIoBackend()); });
    return failures;
  }
  if (args.size() >= 3 && args[0] == "report")
    return CheckReport(args[1], {args.begin() + 2, args.end()});
  if (args.size() >= 4 && args[0] == "report-as-user") {
    const auto uid = static_cast<uid_t>(std::atoi(args[1].c_str()));
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(uid) != 0 || ::setuid(uid) != 0)
        std::_Exit(Result(args[2], false, "could not drop privileges"));
      std::_Exit(CheckReport(args[2], {args.begin() + 3, args.end()}));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  if (args.size() == 3 && args[0] == "data") {
    const int read = ReadDataRegister();
    return Result(args[1], read == std::atoi(args[2].c_str()), "register holds " + std::to_string(read));
  }
  if (args.size() == 4 && args[0] == "data-at") {
    const int read = ReadDataRegister(Address(args[2]));
    return Result(args[1], read == std::atoi(args[3].c_str()), "register holds " + std::to_string(read));
  }
  if (args.size() >= 5 && args[0] == "writes-at")
    return CheckWritesAt(args[1], Address(args[2]), Address(args[3]), {args.begin() + 4, args.end()});
  std::fprintf(stderr,
               "usage: guest_portcheck values | report NAME TEXT... | report-as-user UID NAME TEXT... | "
               "data NAME VALUE | data-at NAME ADDR VALUE | writes-at NAME ADDR WATCH PROGRAM ARG...\n");
  return 2;
}
