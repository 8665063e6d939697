// SPDX-License-Identifier: MIT
// Runs inside the emulated PC, against the kernel's real parallel-port drivers. Each
// command prints "CHECK <name> PASS" or "CHECK <name> FAIL <why>" on the console.
//   guest_portcheck values
//   guest_portcheck report NAME TEXT...      start-up's report contains each TEXT
//   guest_portcheck report-as-user UID NAME TEXT...
//   guest_portcheck data NAME VALUE           the data register holds VALUE
//   guest_portcheck data-at NAME ADDR VALUE   the data register at ADDR holds VALUE
//   guest_portcheck shown-at-open NAME VALUE  /dev/parport0 opened through ppdev tells VALUE
//   guest_portcheck writes-at NAME ADDR WATCH PROGRAM ARG...
//       runs PROGRAM ARG... VALUE for every value of the table: each lands at ADDR, and
//       the register at WATCH keeps what it held
//   guest_portcheck write-cost NAME WRITES
//       guest time per write of `bairo-script play` on /dev/parport0 and of a loop of
//       writes through the output a program opens, beside a bare loop of PPWDATA on it;
//       under -icount the guest's clock counts instructions
//   guest_portcheck as-user UID GID PROGRAM ARG...   runs PROGRAM as UID in group GID
//   guest_portcheck busy NAME UID GID TEXT PROGRAM ARG...
//       runs PROGRAM ARG... as UID in group GID while another program holds the port: it
//       ends with status 2, its standard error says TEXT, and the register keeps its byte
#include "backends.h"
#include "bytetext/bytetext.h"
#include "port/parallel/parallel.h"
#include "port/parallelport.h"
#include "programoutput/programoutput.h"
#include "settings/programsettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/io.h>
#include <sys/ioctl.h>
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
int ReadDataRegister(unsigned short address = FIRST_PORT_ADDRESS) {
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
      if (read != LowByte(value))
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
  std::string report;
  try {
    std::vector<std::string> noArguments;
    report = SelectProgramOutput(ReadProgramSettings(noArguments, {})).report;
  } catch (const SettingError& error) {
    report = std::string("refused: ") + error.what();
  }
  ::alarm(0);
  std::string missing;
  for (const std::string& text : texts)
    if (report.find(text) == std::string::npos)
      missing += " [" + text + "]";
  std::printf("REPORT %s\n", report.c_str());
  return Result(name, missing.empty(), missing.empty() ? "" : "missing" + missing);
}

// The process becomes uid in group gid (and that group only), or ends.
void BecomeUser(uid_t uid, gid_t gid) {
  if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    std::perror("guest_portcheck: cannot become the user");
    std::_Exit(126);
  }
}

[[noreturn]] void Exec(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& argument : command)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  std::_Exit(127);
}

int CheckBusy(const std::string& name, uid_t uid, gid_t gid, const std::string& text,
              const std::vector<std::string>& command) {
  const int before = ReadDataRegister();
  int errorPipe[2];
  if (::pipe(errorPipe) != 0)
    return Result(name, false, "no pipe");
  ::alarm(10); // a claim that waited for the holder would hang here
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errorPipe[1], 2);
    ::close(errorPipe[0]);
    BecomeUser(uid, gid);
    Exec(command);
  }
  ::close(errorPipe[1]);
  std::string error;
  char buffer[512];
  for (ssize_t got; (got = ::read(errorPipe[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<std::size_t>(got));
  ::close(errorPipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::alarm(0);
  std::printf("STDERR %s", error.c_str());
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  const int after = ReadDataRegister();
  std::string why;
  if (exitStatus != 2)
    why += "status " + std::to_string(exitStatus) + "; ";
  if (error.find(text) == std::string::npos)
    why += "no [" + text + "]; ";
  if (after != before)
    why += "the register went from " + std::to_string(before) + " to " + std::to_string(after);
  return Result(name, why.empty(), why);
}

int RunProgram(const std::vector<std::string>& command) {
  const pid_t child = ::fork();
  if (child == 0)
    Exec(command);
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
    if (status != 0 || read != LowByte(value))
      misses +=
          std::to_string(value) + "->" + std::to_string(read) + " (status " + std::to_string(status) + ") ";
  }
  if (ReadDataRegister(watch) != watched)
    misses += "the register at " + std::to_string(watch) + " changed";
  return Result(name, misses.empty(), misses);
}

double Seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Guest nanoseconds of writes values through PPWDATA, in a loop that does nothing else.
double BarePpwdataLoop(int writes) {
  const int fd = ::open("/dev/parport0", O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0)
    return -1;
  const double start = Seconds();
  for (int write = 0; write < writes; ++write) {
    unsigned char byte = static_cast<unsigned char>(write);
    ::ioctl(fd, PPWDATA, &byte);
  }
  const double seconds = Seconds() - start;
  ::ioctl(fd, PPRELEASE);
  ::close(fd);
  return seconds * 1e9;
}

// Guest nanoseconds of writes values through the output a program opens when nothing
// is set (the port's whole chain, as bairo-script's), in a loop that does nothing else.
double OutputLoop(int writes) {
  try {
    std::vector<std::string> noArguments;
    ProgramOutput output = SelectProgramOutput(ReadProgramSettings(noArguments, {}));
    const double start = Seconds();
    for (int write = 0; write < writes; ++write)
      output.port.Write(write);
    return (Seconds() - start) * 1e9;
  } catch (const std::exception&) {
    return -1;
  }
}

// Guest nanoseconds of `bairo-script play` of a script of that many writes and no waits,
// from its start to its end.
double PlayOf(int writes) {
  std::string script = "out ";
  for (int write = 1; write < writes; ++write)
    script += std::to_string(write % 256) + ",0,";
  const char* path = "/tmp/write-cost.txt";
  std::FILE* file = std::fopen(path, "w");
  if (!file || std::fputs(script.c_str(), file) < 0 || std::fclose(file) != 0)
    return -1;
  const double start = Seconds();
  const int status = RunProgram({"bairo-script", "play", path});
  return status == 0 ? (Seconds() - start) * 1e9 : -1;
}

// Per write, from the difference between twice and once the writes, so that the
// program's start and the claim cancel out; the least of three tries.
double PerWrite(double (*measure)(int), int writes) {
  double least = 1e300;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double once = measure(writes);
    const double twice = measure(2 * writes);
    if (once < 0 || twice < 0)
      return -1;
    least = std::min(least, (twice - once) / writes);
  }
  return least;
}

int CheckWriteCost(const std::string& name, int writes) {
  const double bare = PerWrite(BarePpwdataLoop, writes);
  const double play = PerWrite(PlayOf, writes);
  const double output = PerWrite(OutputLoop, writes);
  if (bare <= 0 || play <= 0 || output <= 0)
    return Result(name, false, "could not measure");
  char figures[200];
  std::snprintf(figures, sizeof figures,
                "per write: bairo-script play %.0f (%.3fx), the program's output %.0f (%.3fx), bare PPWDATA "
                "loop %.0f",
                play, play / bare, output, output / bare, bare);
  return Result(name, true, figures);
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
  if (args.size() == 3 && args[0] == "shown-at-open") {
    const std::optional<std::uint8_t> shown = PpdevBackend("/dev/parport0").Facts().shownAtOpen;
    return Result(args[1], shown == std::atoi(args[2].c_str()),
                  shown ? "told " + std::to_string(*shown) : std::string("told nothing"));
  }
  if (args.size() == 4 && args[0] == "data-at") {
    const int read = ReadDataRegister(Address(args[2]));
    return Result(args[1], read == std::atoi(args[3].c_str()), "register holds " + std::to_string(read));
  }
  if (args.size() >= 4 && args[0] == "as-user") {
    BecomeUser(static_cast<uid_t>(std::atoi(args[1].c_str())),
               static_cast<gid_t>(std::atoi(args[2].c_str())));
    Exec({args.begin() + 3, args.end()});
  }
  if (args.size() >= 6 && args[0] == "busy")
    return CheckBusy(args[1], static_cast<uid_t>(std::atoi(args[2].c_str())),
                     static_cast<gid_t>(std::atoi(args[3].c_str())), args[4], {args.begin() + 5, args.end()});
  if (args.size() >= 5 && args[0] == "writes-at")
    return CheckWritesAt(args[1], Address(args[2]), Address(args[3]), {args.begin() + 4, args.end()});
  if (args.size() == 3 && args[0] == "write-cost")
    return CheckWriteCost(args[1], std::atoi(args[2].c_str()));
  std::fprintf(
      stderr,
      "usage: guest_portcheck values | report NAME TEXT... | report-as-user UID NAME TEXT... | "
      "data NAME VALUE | data-at NAME ADDR VALUE | shown-at-open NAME VALUE | writes-at NAME ADDR WATCH PROGRAM ARG... | "
      "write-cost NAME WRITES | as-user UID GID PROGRAM ARG... | busy NAME UID GID TEXT PROGRAM ARG...\n");
  return 2;
}
