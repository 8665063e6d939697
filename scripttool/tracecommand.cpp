// SPDX-License-Identifier: MIT
// bairo-script trace, and the trace's printing that time shares.
#include "commands.h"

#include "bytetext/bytetext.h"
#include "jsontext/jsonwriter.h"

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

void WriteEnvelopeJson(const EnvelopedRun& run, JsonWriter& json) {
  json.Key("envelope").BeginArray();
  for (const EnvelopeSpot& spot : run.spots)
    json.BeginObject()
        .Key("step").Number(spot.step)
        .Key("at_ms").Number(MillisecondsOf(spot.act.at), 3)
        .Key("line").Number(spot.act.line)
        .Key("rule").String(RuleName(spot.act.rule))
        .Key("act").String(ActName(spot.act.what))
        .Key("byte").Number(spot.act.shown)
        .EndObject();
  json.EndArray().Key("lines").BeginArray();
  for (const EnvelopedWrite& write : run.writes)
    json.BeginObject().Key("at_ms").Number(MillisecondsOf(write.at), 3).Key("byte").Number(write.byte).EndObject();
  json.EndArray();
}

void PrintJson(const ScriptTrace& trace, const EnvelopedRun* enveloped, std::ostream& out) {
  JsonWriter json(out);
  json.BeginObject().Key("steps").BeginArray();
  for (const ScriptStep& step : trace.steps) {
    json.BeginObject();
    if (step.kind == ScriptStep::Kind::Write)
      json.Key("op").String("write").Key("value").Number(step.numberRead).Key("byte").Number(LowByte(step.numberRead));
    else
      json.Key("op").String("wait").Key("delay").Number(step.numberRead).Key("iterations").Number(step.iterations);
    json.EndObject();
  }
  json.EndArray().Key("warnings").BeginArray();
  for (const TraceWarning& warning : trace.warnings)
    json.BeginObject()
        .Key("line").Number(warning.position.line)
        .Key("column").Number(warning.position.column)
        .Key("message").String(warning.message)
        .EndObject();
  json.EndArray();
  if (enveloped)
    WriteEnvelopeJson(*enveloped, json);
  json.EndObject();
  out << "\n";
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

const char TRACE_USAGE[] =
    "usage: bairo-script trace [--json] FILE\n"
    "Prints each write (the number read and the byte that reaches the port) and each wait\n"
    "(in delay units and spin iterations) that playing FILE would make, and a warning where\n"
    "the reading slips out of step with the text. --json prints\n"
    "{\"steps\": [...], \"warnings\": [...]}. Nothing is written to the port.\n"
    "With the safety envelope's settings (max-on, interlock, interlock-gap, min-off), each\n"
    "spot where it acts follows its step, with its rule, its time on the delay unit and the\n"
    "byte then on the lines; --json adds \"envelope\" (the spots) and \"lines\" (each byte\n"
    "that reaches the lines, with its time).\n";
