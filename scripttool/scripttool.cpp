// SPDX-License-Identifier: MIT
#include "scripttool/scripttool.h"

#include "port/portselection.h"
#include "script/scriptfile.h"
#include "script/scripttrace.h"
#include "scripttool/chartsvg.h"
#include "settings/programsettings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <iostream>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* USAGE =
    "usage: bairo-script COMMAND ...\n"
    "\n"
    "  trace [--json] FILE  how the controller reads FILE: each write and wait, and where\n"
    "                       the reading slips out of step with the text; nothing is written\n"
    "  time FILE            the same with the time each wait takes on this machine\n"
    "  play FILE            play FILE on the port as the controller does, ending with 0\n"
    "  chart FILE -o OUT    draw the eight data lines over FILE's run (OUT.svg or OUT.png)\n"
    "  write VALUE          put VALUE (its low 8 bits) on the port\n"
    "  reset                put 0 on the port\n"
    "  ports [--json]       the parallel ports the kernel knows, and which one is used\n"
    "  settings             the value in force of each setting, and where it came from\n"
    "\n"
    "FILE is loaded as the controller's 「ﾌｧｲﾙを開き実行」 loads it. The port is the\n"
    "parallel port at 0x378 through ppdev or direct I/O, or else a simulated port that\n"
    "logs each write on standard output, unless the port setting chooses another.\n"
    "Run 'bairo-script COMMAND --help' for one command.\n"
    "\n";

struct Options {
  bool json = false;
  bool steps = false;
  std::string output;
  const Settings* settings = nullptr;
};

struct Command {
  const char* name;
  const char* usage;
  std::size_t operands;
  int (*run)(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
};

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(byte));
  return text;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool Load(const std::string& path, std::string& text, ScriptToolContext& context) {
  try {
    text = LoadScriptText(path);
    return true;
  } catch (const ScriptFileError& error) {
    context.err << "bairo-script: " << error.what() << "\n";
    return false;
  }
}

std::string Location(const std::string& text, std::size_t offset) {
  const TextPosition position = PositionOf(text, offset);
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

// Prints the steps, each warning before the step where the reading slips, and the time
// of each wait when secondsPerIteration is given.
void PrintTrace(const std::string& text, const ScriptTrace& trace, double secondsPerIteration,
                std::ostream& out) {
  std::size_t nextWarning = 0;
  double totalSeconds = 0;
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    for (; nextWarning < trace.warnings.size() && trace.warnings[nextWarning].step <= at; ++nextWarning) {
      const TraceWarning& warning = trace.warnings[nextWarning];
      out << "warning: line " << warning.position.line << ", column " << warning.position.column << ": "
          << warning.message << "\n";
    }
    const ScriptStep& step = trace.steps[at];
    char line[160];
    if (step.kind == ScriptStep::Kind::Write) {
      const std::uint8_t byte = CParallelPort::LowByte(step.number);
      std::snprintf(line, sizeof line, "%-7s write %-11d -> %s%s\n", Location(text, step.offset).c_str(),
                    step.number, Hex(byte).c_str(), step.final ? "  (end of run)" : "");
    } else if (secondsPerIteration > 0) {
      const double seconds = step.iterations * secondsPerIteration;
      totalSeconds += seconds;
      std::snprintf(line, sizeof line, "%-7s wait  %-11d    %.3f ms\n", Location(text, step.offset).c_str(),
                    step.number, seconds * 1e3);
    } else {
      std::snprintf(line, sizeof line, "%-7s wait  %-11d    %d iterations%s\n",
                    Location(text, step.offset).c_str(), step.number, step.iterations,
                    step.iterations == 0 ? " (no wait)" : "");
    }
    out << line;
  }
  if (secondsPerIteration > 0) {
    char line[120];
    std::snprintf(line, sizeof line, "total %.3f ms (one delay unit is %.3f µs here)\n", totalSeconds * 1e3,
                  secondsPerIteration * DELAY_UNIT * 1e6);
    out << line;
  }
}

void PrintJson(const ScriptTrace& trace, std::ostream& out) {
  out << "{\"steps\": [";
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    const ScriptStep& step = trace.steps[at];
    out << (at ? ", " : "");
    if (step.kind == ScriptStep::Kind::Write)
      out << "{\"op\": \"write\", \"value\": " << step.number
          << ", \"byte\": " << static_cast<int>(CParallelPort::LowByte(step.number)) << "}";
    else
      out << "{\"op\": \"wait\", \"delay\": " << step.number << ", \"iterations\": " << step.iterations
          << "}";
  }
  out << "], \"warnings\": [";
  for (std::size_t at = 0; at < trace.warnings.size(); ++at) {
    const TraceWarning& warning = trace.warnings[at];
    out << (at ? ", " : "") << "{\"line\": " << warning.position.line
        << ", \"column\": " << warning.position.column << ", \"message\": " << JsonString(warning.message)
        << "}";
  }
  out << "]}\n";
}

int Trace(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  const ScriptTrace trace = TraceScript(text);
  if (options.json)
    PrintJson(trace, context.out);
  else
    PrintTrace(text, trace, 0, context.out);
  return 0;
}

int Time(const std::vector<std::string>& operands, const Options&, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  PrintTrace(text, TraceScript(text), MeasureSecondsPerIteration(context.delay), context.out);
  return 0;
}

// Plays like the controller's run, but looks for Ctrl+C between steps.
class InterruptiblePlay final : public IScriptSink {
public:
  InterruptiblePlay(CParallelPort& port, ScriptToolContext& context) : m_port(port), m_context(context) {}

  void OnStep(const ScriptStep& step) override {
    if (m_stopped)
      return;
    if (m_context.interrupted.load()) {
      m_port.Write(0);
      m_stopped = true;
      return;
    }
    if (step.kind == ScriptStep::Kind::Write)
      m_port.Write(step.number);
    else
      m_context.delay.Spin(step.iterations);
  }

  bool Stopped() const { return m_stopped; }

private:
  CParallelPort& m_port;
  ScriptToolContext& m_context;
  bool m_stopped = false;
};

int Play(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  CParallelPort port = context.openPort(*options.settings);
  InterruptiblePlay play(port, context);
  WalkScript(text, play);
  return play.Stopped() ? EXIT_INTERRUPTED : 0;
}

int Write(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  const std::string& text = operands[0];
  std::int32_t value = 0;
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    context.err << "bairo-script: not a whole number from -2147483648 to 2147483647: '" << text << "'\n";
    return 2;
  }
  context.openPort(*options.settings).Write(value);
  return 0;
}

int Reset(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  context.openPort(*options.settings).Write(0);
  return 0;
}

// Whether this user may open the device, and if not, why.
std::string AccessOf(const std::string& device) {
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0)
    return "no device node (load the ppdev module)";
  if (::access(device.c_str(), R_OK | W_OK) == 0)
    return "";
  const group* owner = ::getgrgid(status.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return std::string("no permission (group ") + (owner ? owner->gr_name : std::to_string(status.st_gid)) +
         ", mode " + mode + ")";
}

int Ports(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  const std::vector<KernelPort> ports = ListKernelPorts(context.portEnvironment);
  const SettingValue& setting = options.settings->Get("port");
  const PortChoice choice = *ParsePortChoice(setting.value);
  const std::optional<KernelPort> chosen = ChosenKernelPort(ports, choice);
  const auto isChosen = [&](const KernelPort& port) { return chosen && chosen->name == port.name; };
  const auto addresses = [](const KernelPort& port, const char* separator) {
    std::string text;
    for (const unsigned long address : port.baseAddresses)
      text += (text.empty() ? "" : separator) + HexAddress(address);
    return text;
  };
  const auto joined = [](const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items)
      text += (text.empty() ? "" : separator) + item;
    return text;
  };
  if (options.json) {
    context.out << "{\"ports\": [";
    for (std::size_t at = 0; at < ports.size(); ++at) {
      const KernelPort& port = ports[at];
      const std::string access = AccessOf(port.device);
      std::vector<std::string> quoted;
      for (const unsigned long address : port.baseAddresses)
        quoted.push_back(JsonString(HexAddress(address)));
      std::vector<std::string> holders;
      for (const std::string& holder : port.holders)
        holders.push_back(JsonString(holder));
      context.out << (at ? ", " : "") << "{\"device\": " << JsonString(port.device) << ", \"addresses\": ["
                  << joined(quoted, ", ") << "], \"modes\": " << JsonString(port.modes) << ", \"drivers\": ["
                  << joined(holders, ", ") << "], \"accessible\": " << (access.empty() ? "true" : "false")
                  << ", \"why\": " << JsonString(access)
                  << ", \"used\": " << (isChosen(port) ? "true" : "false") << "}";
    }
    context.out << "], \"setting\": {\"value\": " << JsonString(setting.value)
                << ", \"origin\": " << JsonString(setting.origin) << "}}\n";
    return 0;
  }
  if (ports.empty())
    context.out << "no parallel port known to the kernel (load the parport_pc module, and ppdev)\n";
  for (const KernelPort& port : ports) {
    const std::string access = AccessOf(port.device);
    context.out << port.device << "  " << addresses(port, ",") << "  modes "
                << (port.modes.empty() ? "-" : port.modes) << "  held by "
                << (port.holders.empty() ? "none" : joined(port.holders, ",")) << "  "
                << (access.empty() ? "may open" : access) << (isChosen(port) ? "  <- used" : "") << "\n";
  }
  context.out << "port setting: " << setting.value << " (" << setting.origin << "); ";
  if (choice.kind == PortChoice::Kind::Simulated)
    context.out << "the simulated port is used\n";
  else if (chosen)
    context.out << "the programs use " << chosen->device << "\n";
  else if (choice.kind == PortChoice::Kind::Device)
    context.out << "the programs use " << choice.device << ", which the kernel does not list\n";
  else if (choice.kind == PortChoice::Kind::Automatic)
    context.out << "no port at 0x378: the simulated port is used\n";
  else
    context.out << "no port at " << HexAddress(choice.address) << ": the programs will refuse to start\n";
  return 0;
}

int ShowSettings(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  for (const SettingValue& setting : options.settings->All())
    context.out << setting.key << " = " << setting.value << "  (" << setting.origin << ")\n";
  const std::string& file = options.settings->FilePath();
  struct stat status {};
  context.out << "settings file: " << (file.empty() ? "none (HOME is not set)" : file)
              << (file.empty() || ::stat(file.c_str(), &status) == 0 ? "" : " (not present)") << "\n";
  return 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int Chart(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  const bool png = EndsWith(options.output, ".png");
  if (!png && !EndsWith(options.output, ".svg")) {
    context.err << "bairo-script: the chart is written as OUT.svg or OUT.png, not '" << options.output
                << "'\n";
    return 2;
  }
  if (png && !context.renderPng) {
    context.err << "bairo-script: this build writes no PNG; write OUT.svg\n";
    return 2;
  }
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  ChartOptions chart;
  chart.oneSlotPerWrite = options.steps;
  if (!options.steps)
    chart.secondsPerUnit = MeasureSecondsPerIteration(context.delay) * DELAY_UNIT;
  std::string bytes = ChartSvg(TraceScript(text), chart);
  if (png) {
    std::string error;
    bytes = context.renderPng(bytes, error);
    if (bytes.empty()) {
      context.err << "bairo-script: cannot draw the PNG: " << error << "\n";
      return 1;
    }
  }
  try {
    ReplaceFileContents(options.output, bytes);
  } catch (const ScriptFileError& error) {
    context.err << "bairo-script: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

constexpr Command kCommands[] = {
    {"trace",
     "usage: bairo-script trace [--json] FILE\n"
     "Prints each write (the number read and the byte that reaches the port) and each wait\n"
     "(in delay units and spin iterations) that playing FILE would make, and a warning where\n"
     "the reading slips out of step with the text. --json prints\n"
     "{\"steps\": [...], \"warnings\": [...]}. Nothing is written to the port.\n",
     1, Trace},
    {"time",
     "usage: bairo-script time FILE\n"
     "Like trace, with the time each wait takes on this machine, measured by running the\n"
     "run's own spin, and the total.\n",
     1, Time},
    {"play",
     "usage: bairo-script play FILE\n"
     "Plays FILE on the port exactly as the controller does and writes 0 at the end.\n"
     "Ctrl+C writes 0 and ends the play.\n",
     1, Play},
    {"chart",
     "usage: bairo-script chart [--steps] FILE -o OUT.svg|OUT.png\n"
     "Draws the eight data lines D0 to D7 over the run of FILE, from the first write to the\n"
     "final 0: a time axis in delay units with each write's byte, milliseconds on this\n"
     "machine beneath, and the out-of-step warnings of trace where they happen. --steps\n"
     "gives each write a slot of its own instead. Nothing is written to the port.\n",
     1, Chart},
    {"write",
     "usage: bairo-script write VALUE\n"
     "Puts the low 8 bits of VALUE (a whole number) on the port.\n",
     1, Write},
    {"reset", "usage: bairo-script reset\nPuts 0 on the port.\n", 0, Reset},
    {"ports",
     "usage: bairo-script ports [--json]\n"
     "Lists every parallel port the kernel knows: its device, base address(es), the modes\n"
     "the kernel reports, the drivers registered on it (such as lp), whether this user may\n"
     "open it, and which one the programs use with the settings in force. Nothing is\n"
     "opened or written.\n",
     0, Ports},
    {"settings",
     "usage: bairo-script settings\n"
     "Prints the value in force of each setting and where it came from: an option, an\n"
     "environment variable, a line of the settings file, or the built-in default.\n",
     0, ShowSettings},
};

} // namespace

double MeasureSecondsPerIteration(IDelay& spin) {
  constexpr std::int32_t iterations = 100 * DELAY_UNIT;
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    spin.Spin(iterations);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best / iterations;
}

int RunScriptTool(const std::vector<std::string>& commandLine, ScriptToolContext& context) {
  std::vector<std::string> arguments = commandLine;
  std::optional<Settings> settings;
  try {
    settings = ReadSettings(ProgramSettingDefinitions(), arguments, context.settingsSources);
  } catch (const SettingError& error) {
    context.err << "bairo-script: " << error.what() << "\n";
    return 2;
  }
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    (arguments.empty() ? context.err : context.out) << USAGE << ProgramSettingsHelp();
    return arguments.empty() ? 2 : 0;
  }
  const Command* command = nullptr;
  for (const Command& candidate : kCommands)
    if (arguments[0] == candidate.name)
      command = &candidate;
  if (!command) {
    context.err << "bairo-script: unknown command '" << arguments[0] << "'\n" << USAGE;
    return 2;
  }

  Options options;
  options.settings = &*settings;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (optionsEnded) {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      context.out << command->usage;
      return 0;
    } else if (argument == "--json" && (command->run == Trace || command->run == Ports)) {
      options.json = true;
    } else if (argument == "--steps" && command->run == Chart) {
      options.steps = true;
    } else if ((argument == "-o" || argument == "--output") && command->run == Chart &&
               at + 1 < arguments.size()) {
      options.output = arguments[++at];
    } else if (argument.size() > 1 && argument[0] == '-' &&
               !(command->run == Write && argument[1] >= '0' && argument[1] <= '9')) {
      // "-5" is a value for write, not an option.
      context.err << "bairo-script: unknown option '" << argument << "'\n" << command->usage;
      return 2;
    } else {
      operands.push_back(argument);
    }
  }
  if (command->run == Chart && options.output.empty()) {
    context.err << command->usage;
    return 2;
  }
  if (operands.size() != command->operands) {
    context.err << command->usage;
    return 2;
  }
  try {
    return command->run(operands, options, context);
  } catch (const SettingError& error) {
    context.err << "bairo-script: " << error.what() << "\n";
    return 2;
  }
}

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

} // namespace

int ScriptToolMain(int argc, char** argv,
                   std::function<std::string(const std::string& svg, std::string& error)> renderPng) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  BusySpin spin;
  ScriptToolContext context{std::cout,
                            std::cerr,
                            [](const Settings& settings) { return OpenParallelPort(settings); },
                            spin,
                            g_interrupted,
                            std::move(renderPng),
                            ProcessSettingsSources()};
  return RunScriptTool(std::vector<std::string>(argv + 1, argv + argc), context);
}
