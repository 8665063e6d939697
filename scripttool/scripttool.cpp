// SPDX-License-Identifier: MIT
#include "scripttool/scripttool.h"

#include "commands.h"

#include "port/runguard.h"
#include "programoutput/outputwords.h"
#include "programoutput/programoutput.h"
#include "settings/programsettings.h"
#include "station/stationsettings.h"
#include "timing/delay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <variant>

namespace {

constexpr const char* USAGE =
    "usage: bairo-script COMMAND ...\n"
    "\n"
    "  trace [--json] FILE  how the controller reads FILE: each write and wait, and where\n"
    "                       the reading slips out of step with the text; nothing is written\n"
    "  time FILE            the same with the time each wait takes\n"
    "  play [--repeat N] [--report] FILE  play FILE on the port as the controller does,\n"
    "                       ending with 0; --report: how late its writes came\n"
    "  chart FILE -o OUT    draw the eight data lines over FILE's run (OUT.svg or OUT.png)\n"
    "  write VALUE          put VALUE (its low 8 bits; 16, 0x10 or 0b00010000) on the port\n"
    "  reset                put 0 on the port\n"
    "  ports [--json]       the outputs the machine has, and which one is used\n"
    "  settings             the value in force of each setting, and where it came from\n"
    "  serve                serve the port on an MQTT broker as station bairo/NAME (the\n"
    "                       mqtt-* settings)\n"
    "\n"
    "FILE is loaded as the controller's 「ﾌｧｲﾙを開き実行」 loads it. The port is the\n"
    "first parallel port (0x378) through ppdev or direct I/O, or else a simulated port\n"
    "that logs each write on standard output, unless the port setting chooses another\n"
    "(--port below).\n"
    "Run 'bairo-script COMMAND --help' for one command.\n"
    "\n";


// What a command takes besides its operands.
enum CommandOption : unsigned {
  NO_OPTIONS = 0,
  JSON_OPTION = 1u << 0,      // --json
  STEPS_OPTION = 1u << 1,     // --steps
  OUTPUT_OPTION = 1u << 2,    // -o/--output OUT, which it needs
  NEGATIVE_OPERAND = 1u << 3, // "-5" is an operand, not an option
  REPORT_OPTION = 1u << 4,    // --report
  FORGET_OPTION = 1u << 5     // --forget
};

struct Command {
  const char* name;
  const char* usage;
  std::size_t operands;
  unsigned options; // CommandOption
  int (*run)(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
  // The part of its help that the kinds of output give, after the usage.
  std::string (*kindsHelp)(OutputKinds kinds) = nullptr;
};

// Says what went wrong on standard error and gives the status to end with.
// A wrong setting of a service's station: said unless it was the one said last, which
// then waits its turn of the back-off instead. The file holds the repeats and the words.
void SayOnce(ScriptToolContext& context, const std::string& words) {
  unsigned repeats = 0;
  std::string before;
  {
    std::ifstream said(context.saidFile);
    said >> repeats;
    said.ignore(1);
    std::getline(said, before, '\0');
  }
  const bool again = before == words;
  std::ofstream(context.saidFile, std::ios::trunc) << (again ? repeats + 1 : 0) << '\n' << words;
  if (!again) {
    context.err << "bairo-script: " << words << "\n";
    return;
  }
  const auto wait = std::min<std::chrono::seconds>(std::chrono::seconds(2 << std::min(repeats, 8u)),
                                                   std::chrono::minutes(5));
  std::this_thread::sleep_for(wait);
}

constexpr Command COMMANDS[] = {
    {"trace", TRACE_USAGE, 1, JSON_OPTION, Trace},
    {"time", TIME_USAGE, 1, NO_OPTIONS, Time},
    {"play", PLAY_USAGE, 1, REPORT_OPTION, Play},
    {"chart", CHART_USAGE, 1, STEPS_OPTION | OUTPUT_OPTION, Chart},
    {"write", WRITE_USAGE, 1, NEGATIVE_OPERAND, Write},
    {"reset", RESET_USAGE, 0, NO_OPTIONS, Reset},
    {"ports", PORTS_USAGE, 0, JSON_OPTION, Ports, PortsKindsHelp},
    {"serve", SERVE_USAGE, 0, FORGET_OPTION, Serve},
    {"settings", SETTINGS_USAGE, 0, NO_OPTIONS, ShowSettings},
};

} // namespace

int Fail(ScriptToolContext& context, int status, const std::string& message, const char* usage) {
  if (status == 2 && context.sayingOnce) {
    SayOnce(context, message);
    return status;
  }
  context.err << "bairo-script: " << message << "\n" << usage;
  return status;
}

namespace {

const Command* FindCommand(const std::string& name) {
  for (const Command& command : COMMANDS)
    if (name == command.name)
      return &command;
  return nullptr;
}

// A command's own options and operands, read from its arguments.
struct CommandLine {
  Options options;
  std::vector<std::string> operands;
};

// Reads the arguments after the command's name; on --help or an error, says so and
// gives the status to end with instead.
std::variant<CommandLine, int> ReadCommandLine(const Command& command,
                                               const std::vector<std::string>& arguments,
                                               ScriptToolContext& context) {
  CommandLine line;
  bool optionsEnded = false;
  const auto takes = [&](CommandOption option) { return (command.options & option) != 0; };
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (optionsEnded) {
      line.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      context.out << command.usage << (command.kindsHelp ? command.kindsHelp(context.kinds) : "");
      return 0;
    } else if (argument == "--json" && takes(JSON_OPTION)) {
      line.options.json = true;
    } else if (argument == "--report" && takes(REPORT_OPTION)) {
      line.options.report = true;
    } else if (argument == "--forget" && takes(FORGET_OPTION)) {
      line.options.forget = true;
    } else if (argument == "--steps" && takes(STEPS_OPTION)) {
      line.options.steps = true;
    } else if ((argument == "-o" || argument == "--output") && takes(OUTPUT_OPTION) &&
               at + 1 < arguments.size()) {
      line.options.output = arguments[++at];
    } else if (argument.size() > 1 && argument[0] == '-' &&
               !(takes(NEGATIVE_OPERAND) && argument[1] >= '0' && argument[1] <= '9')) {
      return Fail(context, 2, "unknown option '" + argument + "'", command.usage);
    } else {
      line.operands.push_back(argument);
    }
  }
  if (takes(OUTPUT_OPTION) && line.options.output.empty()) {
    return Fail(context, 2, "chart needs the name of its output, OUT.svg or OUT.png, after -o",
                command.usage);
  }
  if (line.operands.size() != command.operands) {
    context.err << command.usage;
    return 2;
  }
  return line;
}

// Runs the command; output that could not be written (a full disk, a closed pipe) is a
// failure too.
int RunCommand(const Command& command, const CommandLine& line, ScriptToolContext& context) {
  int status = 0;
  try {
    status = command.run(line.operands, line.options, context);
  } catch (const SettingError& error) {
    return Fail(context, 2, error.what());
  } catch (const OutputError& error) {
    // The output went away or failed in use; a run has already tried its final 0.
    return Fail(context, 2, OutputErrorInWords(error, *line.options.settings) + "; nothing more was written");
  }
  errno = 0;
  if (!context.out.Flush()) {
    const int error = errno;
    Fail(context, 1,
         std::string("cannot write the output") + (error ? std::string(": ") + std::strerror(error) : ""));
    return status == 0 ? 1 : status;
  }
  return status;
}

} // namespace

int RunScriptTool(const std::vector<std::string>& commandLine, ScriptToolContext& context) {
  std::vector<std::string> arguments = commandLine;
  std::optional<Settings> settings;
  context.sayingOnce = !context.saidFile.empty() &&
                       std::find(commandLine.begin(), commandLine.end(), "serve") != commandLine.end();
  // The station's settings are every program's (they share the settings file) and serve's.
  const SettingGroup groups[] = {StationSettings()};
  try {
    settings = ReadSettings(ProgramSettingDefinitions(groups), arguments, context.settingsSources);
    context.sayingOnce = context.sayingOnce && !arguments.empty() && arguments[0] == "serve";
  } catch (const SettingError& error) {
    return Fail(context, 2,
                error.what() +
                    (IsOnASettingsFileLine(error) ? "\nbairo-script: " + SettingsFileMendHint("bairo") : ""));
  }
  if (!arguments.empty() && arguments[0] == "--version") {
    context.out << "bairo-script " << BAIRO_VERSION << "\n";
    return 0;
  }
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    (arguments.empty() ? context.err : context.out) << USAGE << ProgramSettingsHelp(groups);
    return arguments.empty() ? 2 : 0;
  }
  const Command* command = FindCommand(arguments[0]);
  if (!command)
    return Fail(context, 2, "unknown command '" + arguments[0] + "'", USAGE);
  std::variant<CommandLine, int> line = ReadCommandLine(*command, arguments, context);
  if (const int* status = std::get_if<int>(&line))
    return *status;
  std::get<CommandLine>(line).options.settings = &*settings;
  return RunCommand(*command, std::get<CommandLine>(line), context);
}

namespace {

extern "C" void OnSignalOutsideARun(int signalNumber) { ::_exit(128 + signalNumber); }

// Standard output and error as C++ streams, writing through the C library's own buffers as
// std::cout does with its default synchronisation, so that their text and the C library's
// keep their order. Not std::cout: its library builds it, and the locale, at every start.
class StdioBuffer final : public std::streambuf {
public:
  explicit StdioBuffer(std::FILE* file) : m_file(file) {}

protected:
  int_type overflow(int_type byte) override {
    if (traits_type::eq_int_type(byte, traits_type::eof()))
      return traits_type::not_eof(byte);
    return std::fputc(byte, m_file) == EOF ? traits_type::eof() : byte;
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(size), m_file));
  }
  int sync() override { return std::fflush(m_file) == 0 ? 0 : -1; }

private:
  std::FILE* m_file;
};

std::ostream& StandardOutput() {
  static StdioBuffer buffer(stdout);
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& StandardError() {
  static StdioBuffer buffer(stderr);
  static std::ostream stream(&buffer);
  return stream;
}

// Every command ends at once on these signals, also while it waits in a system call,
// with the status a shell gives a program ended by the signal. A play's run writes 0
// first (CRunGuard takes these over while it runs). A signal ignored from the start
// (nohup) stays ignored.
void EndOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignalOutsideARun;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : CRunGuard::GUARDED_SIGNALS) {
    struct sigaction before {};
    if (::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      ::sigaction(signalNumber, &action, nullptr);
  }
}

} // namespace

int ScriptToolMain(int argc, char** argv,
                   std::function<std::string(const std::string& svg, std::string& error)> renderPng) {
  EndOnSignals();
  BusySpin spin;
  ScriptToolContext context{LazyStream(StandardOutput, stdout),
                            LazyStream(StandardError, stderr),
                            [](const Settings& settings) { return OpenProgramOutput(settings); },
                            spin,
                            std::move(renderPng),
                            ProcessSettingsSources()};
  // systemd gives a service with RuntimeDirectory= its folder, kept across restarts.
  if (const char* folder = std::getenv("RUNTIME_DIRECTORY"); folder && *folder)
    context.saidFile = std::string(folder) + "/setting-said";
  try {
    return RunScriptTool(std::vector<std::string>(argv + 1, argv + argc), context);
  } catch (const std::exception& error) {
    StandardError() << "bairo-script: " << error.what() << "\n";
    return 1;
  }
}
