// SPDX-License-Identifier: MIT
// bairo-script trace, and the trace's printing that time shares.
#include "commands.h"

#include "bytetext/bytetext.h"
#include "jsontext/jsontext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

std::string Milliseconds(double fastest, double slowest) {
  char text[64];
  if (slowest > fastest)
    std::snprintf(text, sizeof text, "%.3f–%.3f ms", fastest * 1e3, slowest * 1e3);
  else
    std::snprintf(text, sizeof text, "%.3f ms", fastest * 1e3);
  return text;
}

const char* ActWords(EnvelopeAct::What what) {
  switch (what) {
  case EnvelopeAct::What::SwitchedOff:
    return "switched off";
  case EnvelopeAct::What::HeldOff:
    return "held off";
  case EnvelopeAct::What::CameOn:
    return "on";
  }
  return "";
}

double MillisecondsOf(std::chrono::nanoseconds at) { return std::chrono::duration<double, std::milli>(at).count(); }

// The envelope's spots at one step, each on a line of its own after it.
void PrintSpots(const EnvelopedRun& run, std::size_t step, std::size_t& next, std::ostream& out) {
  for (; next < run.spots.size() && run.spots[next].step == step; ++next) {
    const EnvelopeAct& act = run.spots[next].act;
    char line[160];
    std::snprintf(line, sizeof line, "        %-9s D%u %s at %.3f ms -> %s\n", RuleName(act.rule), act.line,
                  ActWords(act.what), MillisecondsOf(act.at), ByteText(act.shown).c_str());
    out << line;
  }
}

} // namespace

void PrintTrace(const std::string& text, const ScriptTrace& trace, const WaitTiming* timing,
                const EnvelopedRun* enveloped, std::ostream& out) {
  const TextPositions positions(text);
  std::size_t nextWarning = 0;
  std::size_t nextSpot = 0;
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
      const std::uint8_t byte = LowByte(step.numberRead);
      std::snprintf(line, sizeof line, "%-7s write %-11d -> %s%s\n",
                    positions.At(step.offset).ToString().c_str(), step.numberRead, ByteText(byte).c_str(),
                    step.endsRun ? "  (end of run)" : "");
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
    if (enveloped)
      PrintSpots(*enveloped, at, nextSpot, out);
  }
  if (timing)
    out << "total " << Milliseconds(totalIterations * timing->fastest, totalIterations * timing->slowest)
        << " (" << timing->unit << ")\n";
}

namespace {

void PrintEnvelopeJson(const EnvelopedRun& run, std::ostream& out) {
  out << ", \"envelope\": [";
  for (std::size_t at = 0; at < run.spots.size(); ++at) {
    const EnvelopeAct& act = run.spots[at].act;
    char item[200];
    std::snprintf(item, sizeof item,
                  "%s{\"step\": %zu, \"at_ms\": %.3f, \"line\": %u, \"rule\": \"%s\", \"act\": \"%s\", "
                  "\"byte\": %d}",
                  at ? ", " : "", run.spots[at].step, MillisecondsOf(act.at), act.line, RuleName(act.rule),
                  ActName(act.what), static_cast<int>(act.shown));
    out << item;
  }
  out << "], \"lines\": [";
  for (std::size_t at = 0; at < run.writes.size(); ++at) {
    char item[80];
    std::snprintf(item, sizeof item, "%s{\"at_ms\": %.3f, \"byte\": %d}", at ? ", " : "",
                  MillisecondsOf(run.writes[at].at), static_cast<int>(run.writes[at].byte));
    out << item;
  }
  out << "]";
}

void PrintJson(const ScriptTrace& trace, const EnvelopedRun* enveloped, std::ostream& out) {
  out << "{\"steps\": [";
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    const ScriptStep& step = trace.steps[at];
    out << (at ? ", " : "");
    if (step.kind == ScriptStep::Kind::Write)
      out << "{\"op\": \"write\", \"value\": " << step.numberRead
          << ", \"byte\": " << static_cast<int>(LowByte(step.numberRead)) << "}";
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
  out << "]";
  if (enveloped)
    PrintEnvelopeJson(*enveloped, out);
  out << "}\n";
}

} // namespace

int Trace(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  const ScriptTrace trace = TraceScript(text);
  const std::optional<EnvelopedRun> enveloped = EnvelopedRunOf(trace, *options.settings, context);
  if (options.json)
    PrintJson(trace, enveloped ? &*enveloped : nullptr, context.out);
  else
    PrintTrace(text, trace, nullptr, enveloped ? &*enveloped : nullptr, context.out);
  return 0;
}
