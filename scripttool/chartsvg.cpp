// SPDX-License-Identifier: MIT
#include "scripttool/chartsvg.h"

#include "port/parallelport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double LEFT = 64;
constexpr double RIGHT = 64; // room for the last labels, which stand right of their mark
constexpr double TOP = 40;
constexpr double LANE = 36;
constexpr double SWING = 22; // from low to high within a lane
constexpr double PLOT_WIDTH = 900;
// Warnings whose text is written out beneath the chart; the rest are marked on the
// chart and counted in one line, so that any script charts at a sensible size.
constexpr std::size_t MAX_WARNING_TEXTS = 12;
// Closest that two thin write lines, two byte labels and two warning marks are drawn.
constexpr double MIN_GRID_SPACING = 2;
constexpr double MIN_LABEL_SPACING = 11;
constexpr double MIN_MARK_SPACING = 60;

struct Write {
  double time; // delay units, or slots
  std::uint8_t byte;
  std::size_t step; // in the walk
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// " x,y" after the points so far (none before the first). Appended piece by piece:
// chains of string + string trip GCC 12's -Wrestrict at -O3.
void AppendPoint(std::string& points, double x, double y) {
  if (!points.empty())
    points.append(" ");
  points.append(Number(x)).append(",").append(Number(y));
}

// A label: no decimals where there are none to show.
std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text,
                value == static_cast<double>(static_cast<long long>(value)) ? "%.0f" : "%.2f", value);
  return text;
}

std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '&':
      escaped += "&amp;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

// A warning's text in lines that fit the picture's width.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width = 140) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = space == std::string::npos ? text.size() : space + 1;
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

std::vector<Write> Writes(const ScriptTrace& trace, bool oneSlotPerWrite) {
  std::vector<Write> writes;
  double time = 0;
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    const ScriptStep& step = trace.steps[at];
    if (step.kind == ScriptStep::Kind::Write) {
      if (oneSlotPerWrite && !writes.empty())
        time += 1;
      writes.push_back({time, CParallelPort::LowByte(step.numberRead), at});
    } else if (!oneSlotPerWrite) {
      time += static_cast<double>(step.iterations) / DELAY_UNIT;
    }
  }
  return writes;
}

} // namespace

std::string ChartSvg(const ScriptTrace& trace, const ChartOptions& options) {
  const std::vector<Write> writes = Writes(trace, options.oneSlotPerWrite);
  const double end = writes.back().time;
  // A run with no waits at all still spreads its writes over the width.
  const double span = end > 0 ? end : 1;
  const auto xOf = [&](double time) { return LEFT + time / span * PLOT_WIDTH; };
  const auto yOf = [&](int line, bool high) {
    return TOP + (7 - line) * LANE + (high ? LANE - SWING - 6 : LANE - 6);
  };
  const double axisY = TOP + 8 * LANE + 8;
  const double width = LEFT + PLOT_WIDTH + RIGHT;
  const bool milliseconds = options.secondsPerUnit > 0 && !options.oneSlotPerWrite;
  std::vector<std::vector<std::string>> warningLines;
  std::size_t warningLineCount = 0;
  for (std::size_t at = 0; at < std::min(trace.warnings.size(), MAX_WARNING_TEXTS); ++at) {
    const TraceWarning& warning = trace.warnings[at];
    warningLines.push_back(Wrapped(warning.position.ToString() + " " + warning.message));
    warningLineCount += warningLines.back().size();
  }
  const std::size_t untold = trace.warnings.size() - warningLines.size();
  warningLineCount += untold > 0 ? 1 : 0;
  const double height = axisY + (milliseconds ? 96 : 76) + 14.0 * static_cast<double>(warningLineCount);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
         "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Number(LEFT) + "\" y=\"20\" font-size=\"13\">" +
         std::string(options.oneSlotPerWrite ? "Data lines, one slot per write"
                                             : "Data lines over time (delay units)") +
         "</text>\n";

  // Thin lines at every write, so that writes with no wait between them show too; where
  // writes crowd, one line stands for those within a few pixels.
  double lastGridX = -1e9;
  for (const Write& write : writes) {
    const double x = xOf(write.time);
    if (x - lastGridX < MIN_GRID_SPACING)
      continue;
    lastGridX = x;
    svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(TOP) + "\" x2=\"" + Number(x) + "\" y2=\"" +
           Number(axisY) + "\" stroke=\"#d0d0d0\" stroke-width=\"0.5\"/>\n";
  }

  for (int line = 0; line < 8; ++line) {
    svg += "<text x=\"8\" y=\"" + Number(yOf(line, false)) + "\">D" + std::to_string(line) + "</text>\n";
    std::string points;
    bool level = false;
    AppendPoint(points, xOf(0), yOf(line, false));
    for (const Write& write : writes) {
      const bool next = (write.byte >> line) & 1;
      if (next == level)
        continue;
      AppendPoint(points, xOf(write.time), yOf(line, level));
      AppendPoint(points, xOf(write.time), yOf(line, next));
      level = next;
    }
    AppendPoint(points, xOf(end > 0 ? end : span), yOf(line, level));
    svg += "<polyline class=\"trace\" data-line=\"" + std::to_string(line) + "\" points=\"" + points +
           "\" fill=\"none\" stroke=\"#0050a0\" stroke-width=\"1.5\"/>\n";
  }

  // The time axis: each write with its byte; then milliseconds on this machine.
  svg += "<line x1=\"" + Number(LEFT) + "\" y1=\"" + Number(axisY) + "\" x2=\"" + Number(LEFT + PLOT_WIDTH) +
         "\" y2=\"" + Number(axisY) + "\" stroke=\"black\"/>\n";
  // Every write is in the picture's data; its tick and byte are drawn where there is room.
  double lastLabelX = -1e9;
  for (const Write& write : writes) {
    const double x = xOf(write.time);
    const std::string byte = CParallelPort::ByteText(write.byte);
    svg += "<g class=\"write\" data-time=\"" + Number(write.time) + "\" data-byte=\"" + byte +
           "\" data-x=\"" + Number(x) + "\">";
    if (x - lastLabelX >= MIN_LABEL_SPACING) {
      lastLabelX = x;
      svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(axisY) + "\" x2=\"" + Number(x) + "\" y2=\"" +
             Number(axisY + 5) + "\" stroke=\"black\"/><text transform=\"translate(" + Number(x + 3) + "," +
             Number(axisY + 7) + ") rotate(90)\" font-size=\"9\">" + byte + "</text>";
    }
    svg += "</g>\n";
  }
  // Ticks in delay units (or slots), and beneath them the same times in milliseconds.
  const double unitsY = axisY + 44;
  svg += "<text x=\"8\" y=\"" + Number(unitsY) + "\">" +
         std::string(options.oneSlotPerWrite ? "slot" : "units") + "</text>\n";
  if (milliseconds)
    svg += "<text x=\"8\" y=\"" + Number(unitsY + 16) + "\">ms</text>\n";
  // Four steps across; slots are whole numbers, so their ticks are too.
  const double tickStep = options.oneSlotPerWrite ? std::max(1.0, std::ceil(span / 4)) : span / 4;
  for (int tick = 0; tick <= 4 && tickStep * tick <= span + 1e-9; ++tick) {
    const double time = tickStep * tick;
    svg += "<text class=\"units\" x=\"" + Number(xOf(time)) + "\" y=\"" + Number(unitsY) +
           "\" text-anchor=\"middle\">" + Short(time) + "</text>\n";
    if (milliseconds)
      svg += "<text class=\"ms\" x=\"" + Number(xOf(time)) + "\" y=\"" + Number(unitsY + 16) +
             "\" text-anchor=\"middle\">" + Number(time * options.secondsPerUnit * 1e3) + " ms</text>\n";
  }
  const double below = unitsY + (milliseconds ? 32 : 16);

  // Where the reading slips out of step: a mark at the write read there, and the text.
  double textY = below;
  double lastMarkX = -1e9;
  auto write = writes.begin();
  for (std::size_t at = 0; at < trace.warnings.size(); ++at) {
    const TraceWarning& warning = trace.warnings[at];
    // Warnings come in the order of the walk: the write they mark only moves on.
    while (write != writes.end() && write->step < warning.step)
      ++write;
    const double x = xOf(write == writes.end() ? writes.back().time : write->time);
    const std::string where = warning.position.ToString();
    svg += "<g class=\"warning\" data-line=\"" + std::to_string(warning.position.line) + "\" data-column=\"" +
           std::to_string(warning.position.column) + "\" data-x=\"" + Number(x) + "\">";
    // Marks closer than their labels' width are drawn once.
    if (x - lastMarkX >= MIN_MARK_SPACING) {
      lastMarkX = x;
      svg += "<path d=\"M" + Number(x - 5) + "," + Number(TOP - 10) + " L" + Number(x + 5) + "," +
             Number(TOP - 10) + " L" + Number(x) + "," + Number(TOP - 2) +
             " Z\" fill=\"#d02020\"/><text x=\"" + Number(x + 6) + "\" y=\"" + Number(TOP - 3) +
             "\" fill=\"#d02020\">" + where + "</text>";
    }
    if (at < warningLines.size())
      for (const std::string& line : warningLines[at]) {
        svg += "<text x=\"" + Number(LEFT) + "\" y=\"" + Number(textY) + "\" fill=\"#d02020\">" +
               Escaped(line) + "</text>";
        textY += 14;
      }
    svg += "</g>\n";
  }
  if (untold > 0)
    svg += "<text class=\"untold\" x=\"" + Number(LEFT) + "\" y=\"" + Number(textY) +
           "\" fill=\"#d02020\">and " + std::to_string(untold) + " more warning" + (untold == 1 ? "" : "s") +
           " (bairo-script trace lists them all)</text>\n";
  svg += "</svg>\n";
  return svg;
}
