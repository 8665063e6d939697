// SPDX-License-Identifier: MIT
#include "scripttool/scripttool.h"

#include "port/portselection.h"
#include "script/scriptfile.h"
#include "script/scripttrace.h"
#include "scripttool/chartsvg.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <ostream>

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
    "\n"
    "FILE is loaded as the controller's 「ﾌｧｲﾙを開き実行」 loads it. The port is the\n"
    "parallel port at 0x378 through ppdev or direct I/O, or else a simulated port that\n"
    "logs each write on standard output. Run 'bairo-script COMMAND --help' for one command.\n";

struct Options {
  bool json = false;
  bool steps = false;
  std::string output;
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

int Play(const std::vector<std::string>& operands, const Options&, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  CParallelPort port = context.openPort();
  InterruptiblePlay play(port, context);
  WalkScript(text, play);
  return play.Stopped() ? EXIT_INTERRUPTED : 0;
}

int Write(const std::vector<std::string>& operands, const Options&, ScriptToolContext& context) {
  const std::string& text = operands[0];
  std::int32_t value = 0;
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    context.err << "bairo-script: not a whole number from -2147483648 to 2147483647: '" << text << "'\n";
    return 2;
  }
  context.openPort().Write(value);
  return 0;
}

int Reset(const std::vector<std::string>&, const Options&, ScriptToolContext& context) {
  context.openPort().Write(0);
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

int RunScriptTool(const std::vector<std::string>& arguments, ScriptToolContext& context) {
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    (arguments.empty() ? context.err : context.out) << USAGE;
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
  std::vector<std::string> operands;
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--help" || argument == "-h") {
      context.out << command->usage;
      return 0;
    }
    if (argument == "--json" && command->run == Trace) {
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
  return command->run(operands, options, context);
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
  ScriptToolContext context{std::cout, std::cerr,     [] { return OpenParallelPort(); },
                            spin,      g_interrupted, std::move(renderPng)};
  return RunScriptTool(std::vector<std::string>(argv + 1, argv + argc), context);
}
