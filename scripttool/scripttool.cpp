// SPDX-License-Identifier: MIT
#include "scripttool/scripttool.h"

#include "port/portselection.h"
#include "port/runguard.h"
#include "script/scriptfile.h"
#include "script/scripttrace.h"
#include "scripttool/chartsvg.h"
#include "settings/programsettings.h"
#include "timing/scheduleddelay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* USAGE =
    "usage: bairo-script COMMAND ...\n"
    "\n"
    "  trace [--json] FILE  how the controller reads FILE: each write and wait, and where\n"
    "                       the reading slips out of step with the text; nothing is written\n"
    "  time FILE            the same with the time each wait takes\n"
    "  play [--repeat N] FILE  play FILE on the port as the controller does, ending with 0\n"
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
  std::uint32_t repeat = 1;
  const Settings* settings = nullptr;
};

// What a command takes besides its operands.
enum CommandOption : unsigned {
  NO_OPTIONS = 0,
  JSON_OPTION = 1u << 0,     // --json
  REPEAT_OPTION = 1u << 1,   // --repeat N
  STEPS_OPTION = 1u << 2,    // --steps
  OUTPUT_OPTION = 1u << 3,   // -o/--output OUT, which it needs
  NEGATIVE_OPERAND = 1u << 4 // "-5" is an operand, not an option
};

struct Command {
  const char* name;
  const char* usage;
  std::size_t operands;
  unsigned options; // CommandOption
  int (*run)(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
};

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
  } catch (const FileError& error) {
    context.err << "bairo-script: " << error.what() << "\n";
    return false;
  }
}

// How long a wait takes: seconds per spin iteration, as a range where the unit is the
// spin, and what the unit is.
struct WaitTiming {
  double fastest = 0;
  double slowest = 0;
  std::string unit;
};

std::string Milliseconds(double fastest, double slowest) {
  char text[64];
  if (slowest > fastest)
    std::snprintf(text, sizeof text, "%.3f–%.3f ms", fastest * 1e3, slowest * 1e3);
  else
    std::snprintf(text, sizeof text, "%.3f ms", fastest * 1e3);
  return text;
}

// Prints the steps, each warning before the step where the reading slips, and the time
// of each wait when timing is given.
void PrintTrace(const std::string& text, const ScriptTrace& trace, const WaitTiming* timing,
                std::ostream& out) {
  const TextPositions positions(text);
  std::size_t nextWarning = 0;
  double totalIterations = 0;
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    for (; nextWarning < trace.warnings.size() && trace.warnings[nextWarning].step <= at; ++nextWarning) {
      const TraceWarning& warning = trace.warnings[nextWarning];
      out << "warning: line " << warning.position.line << ", column " << warning.position.column << ": "
          << warning.message << "\n";
    }
    const ScriptStep& step = trace.steps[at];
    char line[160];
    if (step.kind == ScriptStep::Kind::Write) {
      const std::uint8_t byte = CParallelPort::LowByte(step.numberRead);
      std::snprintf(line, sizeof line, "%-7s write %-11d -> %s%s\n",
                    positions.At(step.offset).ToString().c_str(), step.numberRead,
                    CParallelPort::ByteText(byte).c_str(), step.endsRun ? "  (end of run)" : "");
    } else if (timing) {
      const double iterations = std::max(0, step.iterations);
      totalIterations += iterations;
      std::snprintf(line, sizeof line, "%-7s wait  %-11d    %s\n",
                    positions.At(step.offset).ToString().c_str(), step.numberRead,
                    Milliseconds(iterations * timing->fastest, iterations * timing->slowest).c_str());
    } else {
      std::snprintf(line, sizeof line, "%-7s wait  %-11d    %d iterations%s\n",
                    positions.At(step.offset).ToString().c_str(), step.numberRead, step.iterations,
                    step.iterations == 0 ? " (no wait)" : "");
    }
    out << line;
  }
  if (timing)
    out << "total " << Milliseconds(totalIterations * timing->fastest, totalIterations * timing->slowest)
        << " (" << timing->unit << ")\n";
}

void PrintJson(const ScriptTrace& trace, std::ostream& out) {
  out << "{\"steps\": [";
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    const ScriptStep& step = trace.steps[at];
    out << (at ? ", " : "");
    if (step.kind == ScriptStep::Kind::Write)
      out << "{\"op\": \"write\", \"value\": " << step.numberRead
          << ", \"byte\": " << static_cast<int>(CParallelPort::LowByte(step.numberRead)) << "}";
    else
      out << "{\"op\": \"wait\", \"delay\": " << step.numberRead << ", \"iterations\": " << step.iterations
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
    PrintTrace(text, trace, nullptr, context.out);
  return 0;
}

// The length of a delay unit with the settings in force: exact for a fixed unit,
// measured on this machine for the spin.
WaitTiming TimingOf(const Settings& settings, ScriptToolContext& context) {
  const SettingValue& setting = settings.Get("delay-unit");
  const DelayUnit unit = *ParseDelayUnit(setting.value);
  if (!unit.IsSpin()) {
    const double seconds = std::chrono::duration<double>(*unit.length).count() / DELAY_UNIT;
    return {seconds, seconds, "delay unit " + unit.ToString() + ", " + setting.origin};
  }
  const SpinCost cost = MeasureSpinCost(context.delay);
  char text[200];
  std::snprintf(text, sizeof text,
                "delay unit: the busy spin, %s; one unit measured here at %.3f–%.3f µs, and it changes with "
                "the processor's clock",
                setting.origin.c_str(), cost.fastest * DELAY_UNIT * 1e6, cost.slowest * DELAY_UNIT * 1e6);
  return {cost.fastest, cost.slowest, text};
}

int Time(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  const WaitTiming timing = TimingOf(*options.settings, context);
  PrintTrace(text, TraceScript(text), &timing, context.out);
  return 0;
}

int Play(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  ProgramDelay delay(*options.settings, &context.delay);
  CParallelPort port = context.openPort(*options.settings);
  // A signal during the run writes 0 and ends the program (CRunGuard).
  CScriptRunner(port, delay.Delay()).Run(text, options.repeat);
  return 0;
}

int Write(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  const std::string& text = operands[0];
  std::int32_t value = 0;
  // One sign at most: from_chars takes a minus after the plus that is skipped here.
  const bool plus = text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+';
  const char* begin = text.data() + (plus ? 1 : 0);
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

std::vector<std::string> AddressesOf(const KernelPort& port) {
  std::vector<std::string> addresses;
  for (const unsigned long address : port.baseAddresses)
    addresses.push_back(HexAddress(address));
  return addresses;
}

// Whether this user may open the device, and if not, why.
std::string AccessOf(const std::string& device) {
  const DeviceAccess access = AccessOfDevice(device);
  if (!access.exists)
    return "no device node (load the ppdev module)";
  if (access.permitted)
    return "";
  return "no permission (group " + access.group + ", mode " + access.mode + ")";
}

int Ports(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  const std::vector<KernelPort> ports = ListKernelPorts(context.portEnvironment);
  const SettingValue& setting = options.settings->Get("port");
  const PortChoice choice = *ParsePortChoice(setting.value);
  const std::optional<KernelPort> chosen = ChosenKernelPort(ports, choice);
  const auto isChosen = [&](const KernelPort& port) { return chosen && chosen->name == port.name; };
  const auto joined = [](const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
      if (!text.empty())
        text.append(separator);
      text.append(item);
    }
    return text;
  };
  if (options.json) {
    context.out << "{\"ports\": [";
    for (std::size_t at = 0; at < ports.size(); ++at) {
      const KernelPort& port = ports[at];
      const std::string access = AccessOf(port.device);
      std::vector<std::string> quoted;
      for (const std::string& address : AddressesOf(port))
        quoted.push_back(JsonString(address));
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
    context.out << port.device << "  " << joined(AddressesOf(port), ",") << "  modes "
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
    chart.secondsPerUnit = TimingOf(*options.settings, context).fastest * DELAY_UNIT;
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
  } catch (const FileError& error) {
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
     1, JSON_OPTION, Trace},
    {"time",
     "usage: bairo-script time FILE\n"
     "Like trace, with the time each wait takes and the total. With a fixed delay unit\n"
     "(--delay-unit 10ms) the times are exact; with the busy spin they are measured here,\n"
     "as the range between the fastest and the slowest of a short sampling.\n",
     1, NO_OPTIONS, Time},
    {"play",
     "usage: bairo-script play [--repeat N] FILE\n"
     "Plays FILE on the port exactly as the controller does and writes 0 at the end.\n"
     "--repeat plays it N times in a row (0: until stopped), the final 0 written once.\n"
     "Ctrl+C, SIGTERM, SIGHUP and SIGQUIT write 0 at once, also in the middle of a wait,\n"
     "and end the play with status 128 + the signal's number (Ctrl+C: 130).\n",
     1, REPEAT_OPTION, Play},
    {"chart",
     "usage: bairo-script chart [--steps] FILE -o OUT.svg|OUT.png\n"
     "Draws the eight data lines D0 to D7 over the run of FILE, from the first write to the\n"
     "final 0: a time axis in delay units with each write's byte, milliseconds on this\n"
     "machine beneath, and the out-of-step warnings of trace where they happen. --steps\n"
     "gives each write a slot of its own instead. Nothing is written to the port.\n",
     1, STEPS_OPTION | OUTPUT_OPTION, Chart},
    {"write",
     "usage: bairo-script write VALUE\n"
     "Puts the low 8 bits of VALUE (a whole number) on the port.\n",
     1, NEGATIVE_OPERAND, Write},
    {"reset", "usage: bairo-script reset\nPuts 0 on the port.\n", 0, NO_OPTIONS, Reset},
    {"ports",
     "usage: bairo-script ports [--json]\n"
     "Lists every parallel port the kernel knows: its device, base address(es), the modes\n"
     "the kernel reports, the drivers registered on it (such as lp), whether this user may\n"
     "open it, and which one the programs use with the settings in force. Nothing is\n"
     "opened or written.\n",
     0, JSON_OPTION, Ports},
    {"settings",
     "usage: bairo-script settings\n"
     "Prints the value in force of each setting and where it came from: an option, an\n"
     "environment variable, a line of the settings file, or the built-in default.\n",
     0, NO_OPTIONS, ShowSettings},
};

} // namespace

SpinCost MeasureSpinCost(IDelay& spin) {
  // Twenty samples of 20 units, a millisecond apart: a few tens of milliseconds in all.
  constexpr std::int32_t iterations = 20 * DELAY_UNIT;
  SpinCost cost{std::numeric_limits<double>::max(), 0};
  for (int sample = 0; sample < 20; ++sample) {
    const auto start = std::chrono::steady_clock::now();
    spin.Spin(iterations);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.fastest = std::min(cost.fastest, seconds / iterations);
    cost.slowest = std::max(cost.slowest, seconds / iterations);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cost;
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
  if (!arguments.empty() && arguments[0] == "--version") {
    context.out << "bairo-script " << BAIRO_VERSION << "\n";
    return 0;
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
  const auto takes = [&](CommandOption option) { return (command->options & option) != 0; };
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (optionsEnded) {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      context.out << command->usage;
      return 0;
    } else if (argument == "--json" && takes(JSON_OPTION)) {
      options.json = true;
    } else if (argument == "--repeat" && takes(REPEAT_OPTION) && at + 1 < arguments.size()) {
      const std::string& count = arguments[++at];
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), options.repeat);
      if (count.empty() || error != std::errc() || end != count.data() + count.size()) {
        context.err
            << "bairo-script: --repeat takes a whole number from 0 (until stopped) to 4294967295, not '"
            << count << "'\n";
        return 2;
      }
    } else if (argument == "--steps" && takes(STEPS_OPTION)) {
      options.steps = true;
    } else if ((argument == "-o" || argument == "--output") && takes(OUTPUT_OPTION) &&
               at + 1 < arguments.size()) {
      options.output = arguments[++at];
    } else if (argument.size() > 1 && argument[0] == '-' &&
               !(takes(NEGATIVE_OPERAND) && argument[1] >= '0' && argument[1] <= '9')) {
      context.err << "bairo-script: unknown option '" << argument << "'\n" << command->usage;
      return 2;
    } else {
      operands.push_back(argument);
    }
  }
  if (takes(OUTPUT_OPTION) && options.output.empty()) {
    context.err << "bairo-script: chart needs the name of its output, OUT.svg or OUT.png, after -o\n"
                << command->usage;
    return 2;
  }
  if (operands.size() != command->operands) {
    context.err << command->usage;
    return 2;
  }
  int status = 0;
  try {
    status = command->run(operands, options, context);
  } catch (const SettingError& error) {
    context.err << "bairo-script: " << error.what() << "\n";
    return 2;
  }
  // Output that could not be written (a full disk, a closed pipe) is a failure too.
  errno = 0;
  if (!context.out.flush()) {
    const int error = errno;
    context.err << "bairo-script: cannot write the output"
                << (error ? std::string(": ") + std::strerror(error) : "") << "\n";
    return status == 0 ? 1 : status;
  }
  return status;
}

namespace {

extern "C" void OnSignalOutsideARun(int signalNumber) { ::_exit(128 + signalNumber); }

// Every command ends at once on these signals, also while it waits in a system call,
// with the status a shell gives a program ended by the signal. A play's run writes 0
// first (CRunGuard takes these over while it runs).
void EndOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignalOutsideARun;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : CRunGuard::GUARDED_SIGNALS)
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

int ScriptToolMain(int argc, char** argv,
                   std::function<std::string(const std::string& svg, std::string& error)> renderPng) {
  EndOnSignals();
  BusySpin spin;
  ScriptToolContext context{std::cout,
                            std::cerr,
                            [](const Settings& settings) { return OpenParallelPort(settings); },
                            spin,
                            std::move(renderPng),
                            ProcessSettingsSources()};
  try {
    return RunScriptTool(std::vector<std::string>(argv + 1, argv + argc), context);
  } catch (const std::exception& error) {
    std::cerr << "bairo-script: " << error.what() << "\n";
    return 1;
  }
}
