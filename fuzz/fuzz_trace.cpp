// SPDX-License-Identifier: MIT
// The trace and the chart on any bytes: the trace's steps are the walk's, its warnings
// and the spans they cover stand inside the text in the order of the walk, and the chart
// is one whole picture.
#include "largeinputs.h"
#include "script/scripttrace.h"
#include "scripttool/chartsvg.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ScriptTrace trace = TraceScript(text);
  if (trace.steps != ScriptSteps(text))
    std::abort();
  std::size_t previousStep = 0;
  for (const TraceWarning& warning : trace.warnings) {
    if (warning.step < previousStep || warning.step >= trace.steps.size() || warning.offset > size ||
        warning.position.line < 1 || warning.position.column < 1 || warning.message.empty() ||
        warning.startOffset > warning.offset || warning.offset > warning.endOffset ||
        warning.endOffset > size)
      std::abort();
    previousStep = warning.step;
  }
  for (const bool slots : {false, true}) {
    ChartOptions options;
    options.oneSlotPerWrite = slots;
    options.secondsPerUnit = 6e-6;
    const std::string svg = ChartSvg(trace, options);
    if (svg.rfind("<?xml", 0) != 0 || svg.size() < 7 || svg.compare(svg.size() - 7, 7, "</svg>\n") != 0)
      std::abort();
  }
  return 0;
}
