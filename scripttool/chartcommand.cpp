// SPDX-License-Identifier: MIT
// bairo-script chart.
#include "commands.h"

#include "files/filecontents.h"
#include "files/fileerror.h"
#include "scripttool/chartsvg.h"
#include "timing/scheduleddelay.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

int Chart(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  const bool png = EndsWith(options.output, ".png");
  if (!png && !EndsWith(options.output, ".svg"))
    return Fail(context, 2, "the chart is written as OUT.svg or OUT.png, not '" + options.output + "'");
  if (png && !context.renderPng)
    return Fail(context, 2, "this build writes no PNG; write OUT.svg");
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  ChartOptions chart;
  chart.oneSlotPerWrite = options.steps;
  if (!options.steps)
    chart.secondsPerUnit = TimingOf(*options.settings, context).fastest * SPIN_ROUND_ITERATIONS;
  const ScriptTrace trace = TraceScript(text);
  const std::optional<EnvelopedRun> enveloped = EnvelopedRunOf(trace, *options.settings, context);
  if (enveloped) {
    chart.enveloped = &*enveloped;
    chart.unitLength = UnitLengthOf(*options.settings, context);
  }
  std::string bytes = ChartSvg(trace, chart);
  if (png) {
    std::string error;
    bytes = context.renderPng(bytes, error);
    if (bytes.empty())
      return Fail(context, 1, "cannot draw the PNG: " + error);
  }
  try {
    ReplaceFileContents(options.output, bytes);
  } catch (const FileError& error) {
    return Fail(context, 1, error.what());
  }
  return 0;
}

const char CHART_USAGE[] =
    "usage: bairo-script chart [--steps] FILE -o OUT.svg|OUT.png\n"
    "Draws the eight data lines D0 to D7 over the run of FILE, from the first write to the\n"
    "final 0: a time axis in delay units with each write's byte, milliseconds on this\n"
    "machine beneath, and the out-of-step warnings of trace where they happen. --steps\n"
    "gives each write a slot of its own instead. Nothing is written to the port.\n"
    "With the safety envelope's settings the lines are drawn as it lets them through, and\n"
    "each spot where it acts is marked with its rule.\n";
