// SPDX-License-Identifier: MIT
#include "scripttool/chartsvg.h"

#include "bytetext/bytetext.h"

#include <algorithm>
#include <array>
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
// The narrowest detail a trace draws (a pixel), and the most writes the picture lists one
// by one; beyond that one group stands for the writes of each column.
constexpr double COLUMN_WIDTH = 1;
// A trace with more points than this is drawn with a one-pixel pen: crowded edges hide
// the difference, and such a pen is drawn many times faster.
constexpr std::size_t MAX_POINTS_FOR_A_WIDE_PEN = 2 * static_cast<std::size_t>(PLOT_WIDTH);
constexpr std::size_t MAX_WRITE_GROUPS = 10000;

struct Write {
  double time; // delay units, or slots
  std::uint8_t byte;
  std::size_t step; // in the walk
};

// Coordinates, times and milliseconds in the picture.
std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// " x,y" after the points so far (none before the first). Appended piece by piece:
// chains of string + string trip GCC 12's -Wrestrict at -O3.
void AppendPoint(std::string& points, double x, double y) {
  if (!points.empty())
    points.append(" ");
  points.append(TwoDecimals(x)).append(",").append(TwoDecimals(y));
}

// A label: no decimals where there are none to show.
std::string TickLabel(double value) {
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

// The envelope's writes, each at its time in delay units, or in a slot of its own.
std::vector<Write> EnvelopedWrites(const ChartOptions& options) {
  std::vector<Write> writes;
  const double unit = static_cast<double>(options.unitLength.count());
  for (const EnvelopedWrite& write : options.enveloped->writes)
    writes.push_back({options.oneSlotPerWrite ? static_cast<double>(writes.size())
                                              : static_cast<double>(write.at.count()) / unit,
                      write.byte, write.step});
  return writes;
}

std::vector<Write> Writes(const ScriptTrace& trace, bool oneSlotPerWrite) {
  std::vector<Write> writes;
  double time = 0;
  for (std::size_t at = 0; at < trace.steps.size(); ++at) {
    const ScriptStep& step = trace.steps[at];
    if (step.kind == ScriptStep::Kind::Write) {
      if (oneSlotPerWrite && !writes.empty())
        time += 1;
      writes.push_back({time, LowByte(step.numberRead), at});
    } else if (!oneSlotPerWrite) {
      time += static_cast<double>(step.iterations) / SPIN_ROUND_ITERATIONS;
    }
  }
  return writes;
}

// Where things stand in the picture.
struct Layout {
  double end = 0;  // the time of the final 0
  double span = 1; // the time across the plot: a run with no waits still spreads its writes
  bool milliseconds = false;
  double axisY = TOP + 8 * LANE + 8;
  double unitsY = TOP + 8 * LANE + 8 + 44;
  double width = LEFT + PLOT_WIDTH + RIGHT;
  double height = 0;

  double X(double time) const { return LEFT + time / span * PLOT_WIDTH; }
  static double Y(int line, bool high) {
    return TOP + (7 - line) * LANE + (high ? LANE - SWING - 6 : LANE - 6);
  }
  double Below() const { return unitsY + (milliseconds ? 32 : 16); }
};

// The first warnings' texts, each in lines that fit the width.
std::vector<std::vector<std::string>> WarningTexts(const ScriptTrace& trace) {
  std::vector<std::vector<std::string>> texts;
  for (std::size_t at = 0; at < std::min(trace.warnings.size(), MAX_WARNING_TEXTS); ++at) {
    const TraceWarning& warning = trace.warnings[at];
    texts.push_back(Wrapped(warning.position.ToString() + " " + warning.message));
  }
  return texts;
}

void AppendStart(std::string& svg, const Layout& layout, const ChartOptions& options) {
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + TwoDecimals(layout.width) + "\" height=\"" +
         TwoDecimals(layout.height) + "\" viewBox=\"0 0 " + TwoDecimals(layout.width) + " " +
         TwoDecimals(layout.height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + TwoDecimals(LEFT) + "\" y=\"20\" font-size=\"13\">" +
         std::string(options.oneSlotPerWrite ? "Data lines, one slot per write"
                                             : "Data lines over time (delay units)") +
         "</text>\n";
}

// Thin lines at every write, so that writes with no wait between them show too; where
// writes crowd, one line stands for those within a few pixels.
void AppendGrid(std::string& svg, const Layout& layout, const std::vector<Write>& writes) {
  double lastGridX = -1e9;
  for (const Write& write : writes) {
    const double x = layout.X(write.time);
    if (x - lastGridX < MIN_GRID_SPACING)
      continue;
    lastGridX = x;
    svg += "<line x1=\"" + TwoDecimals(x) + "\" y1=\"" + TwoDecimals(TOP) + "\" x2=\"" + TwoDecimals(x) +
           "\" y2=\"" + TwoDecimals(layout.axisY) + "\" stroke=\"#d0d0d0\" stroke-width=\"0.5\"/>\n";
  }
}

// One stepped trace per data line. The edges of a line that fall within one column of
// the picture are drawn as what the picture can show of them: the first edge, the span
// between low and high, and the level the column ends on; a column with one or two edges
// keeps them as they are. The trace then grows with the picture's width, not with the
// script.
void AppendTraces(std::string& svg, const Layout& layout, const std::vector<Write>& writes) {
  for (int line = 0; line < 8; ++line) {
    svg += "<text x=\"8\" y=\"" + TwoDecimals(Layout::Y(line, false)) + "\">D" + std::to_string(line) +
           "</text>\n";
    std::string points;
    std::size_t pointCount = 0;
    const auto append = [&](double x, double y) {
      AppendPoint(points, x, y);
      ++pointCount;
    };
    bool level = false;
    append(layout.X(0), Layout::Y(line, false));
    auto write = writes.begin();
    while (write != writes.end()) {
      if (((write->byte >> line) & 1) == level) {
        ++write;
        continue;
      }
      // The edges of this column: where they start and end, how many, and the level after.
      const double firstX = layout.X(write->time);
      const double column = std::floor(firstX / COLUMN_WIDTH);
      double lastX = firstX;
      int edges = 0;
      bool after = level;
      for (; write != writes.end() && std::floor(layout.X(write->time) / COLUMN_WIDTH) == column; ++write) {
        const bool next = (write->byte >> line) & 1;
        if (next == after)
          continue;
        ++edges;
        lastX = layout.X(write->time);
        after = next;
        if (edges <= 2) {
          append(lastX, Layout::Y(line, !next));
          append(lastX, Layout::Y(line, next));
        }
      }
      if (edges > 2) {
        // The first two edges drew the column's span; the last sets the level it ends on.
        append(lastX, Layout::Y(line, level));
        if (after != level)
          append(lastX, Layout::Y(line, after));
      }
      level = after;
    }
    append(layout.X(layout.end > 0 ? layout.end : layout.span), Layout::Y(line, level));
    svg += "<polyline class=\"trace\" data-line=\"" + std::to_string(line) + "\" points=\"" + points +
           "\" fill=\"none\" stroke=\"#0050a0\" stroke-width=\"" +
           (pointCount > MAX_POINTS_FOR_A_WIDE_PEN ? "1" : "1.5") + "\"/>\n";
  }
}

// The time axis with each write's byte. Every write is in the picture's data, each in a
// group of its own up to MAX_WRITE_GROUPS writes, beyond that one group per column for
// the writes within it (data-count of them, data-byte the last one's); its tick and byte
// are drawn where there is room.
void AppendWriteAxis(std::string& svg, const Layout& layout, const std::vector<Write>& writes) {
  svg += "<line x1=\"" + TwoDecimals(LEFT) + "\" y1=\"" + TwoDecimals(layout.axisY) + "\" x2=\"" +
         TwoDecimals(LEFT + PLOT_WIDTH) + "\" y2=\"" + TwoDecimals(layout.axisY) + "\" stroke=\"black\"/>\n";
  const bool groupByColumn = writes.size() > MAX_WRITE_GROUPS;
  double lastLabelX = -1e9;
  for (auto write = writes.begin(); write != writes.end();) {
    const double x = layout.X(write->time);
    auto last = write;
    std::size_t count = 1;
    if (groupByColumn)
      for (const double column = std::floor(x / COLUMN_WIDTH);
           last + 1 != writes.end() && std::floor(layout.X((last + 1)->time) / COLUMN_WIDTH) == column;
           ++last)
        ++count;
    const std::string byte = ByteText(last->byte);
    svg += "<g class=\"write\" data-time=\"" + TwoDecimals(write->time) + "\" data-byte=\"" + byte + "\"";
    if (groupByColumn)
      svg += " data-count=\"" + std::to_string(count) + "\"";
    svg += " data-x=\"" + TwoDecimals(x) + "\">";
    if (x - lastLabelX >= MIN_LABEL_SPACING) {
      lastLabelX = x;
      svg += "<line x1=\"" + TwoDecimals(x) + "\" y1=\"" + TwoDecimals(layout.axisY) + "\" x2=\"" +
             TwoDecimals(x) + "\" y2=\"" + TwoDecimals(layout.axisY + 5) +
             "\" stroke=\"black\"/><text transform=\"translate(" + TwoDecimals(x + 3) + "," +
             TwoDecimals(layout.axisY + 7) + ") rotate(90)\" font-size=\"9\">" + byte + "</text>";
    }
    svg += "</g>\n";
    write = last + 1;
  }
}

// Ticks in delay units (or slots), four steps across, and beneath them the same times in
// milliseconds on this machine.
void AppendTicks(std::string& svg, const Layout& layout, const ChartOptions& options) {
  svg += "<text x=\"8\" y=\"" + TwoDecimals(layout.unitsY) + "\">" +
         std::string(options.oneSlotPerWrite ? "slot" : "units") + "</text>\n";
  if (layout.milliseconds)
    svg += "<text x=\"8\" y=\"" + TwoDecimals(layout.unitsY + 16) + "\">ms</text>\n";
  // Slots are whole numbers, so their ticks are too.
  const double tickStep =
      options.oneSlotPerWrite ? std::max(1.0, std::ceil(layout.span / 4)) : layout.span / 4;
  for (int tick = 0; tick <= 4 && tickStep * tick <= layout.span + 1e-9; ++tick) {
    const double time = tickStep * tick;
    svg += "<text class=\"units\" x=\"" + TwoDecimals(layout.X(time)) + "\" y=\"" +
           TwoDecimals(layout.unitsY) + "\" text-anchor=\"middle\">" + TickLabel(time) + "</text>\n";
    if (layout.milliseconds)
      svg += "<text class=\"ms\" x=\"" + TwoDecimals(layout.X(time)) + "\" y=\"" +
             TwoDecimals(layout.unitsY + 16) + "\" text-anchor=\"middle\">" +
             TwoDecimals(time * options.secondsPerUnit * 1e3) + " ms</text>\n";
  }
}

// Where the reading slips out of step: a mark at the write read there, the first texts
// beneath the axis, and a count of the rest.
void AppendWarnings(std::string& svg, const Layout& layout, const ScriptTrace& trace,
                    const std::vector<Write>& writes, const std::vector<std::vector<std::string>>& texts) {
  double textY = layout.Below();
  double lastMarkX = -1e9;
  auto write = writes.begin();
  for (std::size_t at = 0; at < trace.warnings.size(); ++at) {
    const TraceWarning& warning = trace.warnings[at];
    // Warnings come in the order of the walk: the write they mark only moves on.
    while (write != writes.end() && write->step < warning.step)
      ++write;
    const double x = layout.X(write == writes.end() ? writes.back().time : write->time);
    svg += "<g class=\"warning\" data-line=\"" + std::to_string(warning.position.line) + "\" data-column=\"" +
           std::to_string(warning.position.column) + "\" data-x=\"" + TwoDecimals(x) + "\">";
    // Marks closer than their labels' width are drawn once.
    if (x - lastMarkX >= MIN_MARK_SPACING) {
      lastMarkX = x;
      svg += "<path d=\"M" + TwoDecimals(x - 5) + "," + TwoDecimals(TOP - 10) + " L" + TwoDecimals(x + 5) +
             "," + TwoDecimals(TOP - 10) + " L" + TwoDecimals(x) + "," + TwoDecimals(TOP - 2) +
             " Z\" fill=\"#d02020\"/><text x=\"" + TwoDecimals(x + 6) + "\" y=\"" + TwoDecimals(TOP - 3) +
             "\" fill=\"#d02020\">" + warning.position.ToString() + "</text>";
    }
    if (at < texts.size())
      for (const std::string& line : texts[at]) {
        svg += "<text x=\"" + TwoDecimals(LEFT) + "\" y=\"" + TwoDecimals(textY) + "\" fill=\"#d02020\">" +
               Escaped(line) + "</text>";
        textY += 14;
      }
    svg += "</g>\n";
  }
  const std::size_t untold = trace.warnings.size() - texts.size();
  if (untold > 0)
    svg += "<text class=\"untold\" x=\"" + TwoDecimals(LEFT) + "\" y=\"" + TwoDecimals(textY) +
           "\" fill=\"#d02020\">and " + std::to_string(untold) + " more warning" + (untold == 1 ? "" : "s") +
           " (bairo-script trace lists them all)</text>\n";
}

// A mark above the line's trace at each spot where the envelope acts, with its rule's name
// where there is room.
void AppendEnvelopeSpots(std::string& svg, const Layout& layout, const ChartOptions& options,
                         const std::vector<Write>& writes) {
  std::array<double, 8> lastLabelX;
  lastLabelX.fill(-1e9);
  const auto& run = *options.enveloped;
  std::size_t write = 0;
  for (const EnvelopeSpot& spot : run.spots) {
    // In slots, at the first write at or after the spot.
    while (write + 1 < writes.size() && run.writes[write].at < spot.act.at)
      ++write;
    const double time = options.oneSlotPerWrite
                            ? writes[write].time
                            : static_cast<double>(spot.act.at.count()) / static_cast<double>(options.unitLength.count());
    const double x = layout.X(time);
    const double y = Layout::Y(static_cast<int>(spot.act.line), true) - 4;
    svg += "<g class=\"envelope\" data-line=\"" + std::to_string(spot.act.line) + "\" data-rule=\"" +
           RuleName(spot.act.rule) + "\" data-act=\"" + ActName(spot.act.what) + "\" data-x=\"" + TwoDecimals(x) +
           "\"><circle cx=\"" + TwoDecimals(x) + "\" cy=\"" + TwoDecimals(y) + "\" r=\"3\" fill=\"#e07000\"/>";
    if (x - lastLabelX[spot.act.line] >= MIN_MARK_SPACING) {
      lastLabelX[spot.act.line] = x;
      svg += "<text x=\"" + TwoDecimals(x + 5) + "\" y=\"" + TwoDecimals(y + 3) + "\" fill=\"#e07000\" font-size=\"9\">" +
             RuleName(spot.act.rule) + " " + ActName(spot.act.what) + "</text>";
    }
    svg += "</g>\n";
  }
}

} // namespace

std::string ChartSvg(const ScriptTrace& trace, const ChartOptions& options) {
  const std::vector<Write> writes =
      options.enveloped ? EnvelopedWrites(options) : Writes(trace, options.oneSlotPerWrite);
  const std::vector<std::vector<std::string>> texts = WarningTexts(trace);
  Layout layout;
  layout.end = writes.back().time;
  layout.span = layout.end > 0 ? layout.end : 1;
  layout.milliseconds = options.secondsPerUnit > 0 && !options.oneSlotPerWrite;
  std::size_t textLines = trace.warnings.size() > texts.size() ? 1 : 0; // the count of the rest
  for (const auto& text : texts)
    textLines += text.size();
  layout.height = layout.Below() + (layout.milliseconds ? 20 : 16) + 14.0 * static_cast<double>(textLines);

  std::string svg;
  AppendStart(svg, layout, options);
  AppendGrid(svg, layout, writes);
  AppendTraces(svg, layout, writes);
  AppendWriteAxis(svg, layout, writes);
  AppendTicks(svg, layout, options);
  AppendWarnings(svg, layout, trace, writes, texts);
  if (options.enveloped)
    AppendEnvelopeSpots(svg, layout, options, writes);
  svg += "</svg>\n";
  return svg;
}
