// SPDX-License-Identifier: MIT
#include "pattern/patterntext.h"

#include "bytetext/bytetext.h"
#include "timing/delay.h"

namespace {

bool IsByte(std::int32_t value) { return value >= 0 && value <= 255; }
bool IsStepWait(std::int32_t delay) { return delay >= 0 && delay <= MAX_STEP_WAIT; }

// The steps of one item as it plays: a wait longer than a step holds goes on in further
// steps of the same lamps, which write the byte the lines already show.
void AppendPlayed(std::vector<PatternStep>& steps, std::uint8_t lamps, std::int32_t iterations) {
  std::int32_t units = iterations > 0 ? iterations / SPIN_ROUND_ITERATIONS : 0;
  do {
    const std::int32_t wait = units < MAX_STEP_WAIT ? units : MAX_STEP_WAIT;
    steps.push_back({lamps, wait});
    units -= wait;
  } while (units > 0);
}

} // namespace

PatternReading ReadPattern(std::string_view scriptText) {
  ScriptTrace trace = TraceScript(scriptText);
  PatternReading reading;
  reading.warnings = std::move(trace.warnings);
  const TextPositions positions(scriptText);
  // The walk gives each item as a write and its wait, then the run's own final write.
  for (std::size_t at = 0; at + 1 < trace.steps.size(); at += 2) {
    const ScriptStep& write = trace.steps[at];
    const ScriptStep& wait = trace.steps[at + 1];
    if (!IsByte(write.numberRead))
      reading.unplain.push_back({false, write.numberRead, write.offset, positions.At(write.offset)});
    if (!IsStepWait(wait.numberRead))
      reading.unplain.push_back({true, wait.numberRead, wait.offset, positions.At(wait.offset)});
    AppendPlayed(reading.steps, LowByte(write.numberRead), wait.iterations);
  }
  return reading;
}

namespace {

// How an item's delay ends where the line may break before the next value.
enum class Break {
  None,        // a comma: the reading would slip at a line break here
  AfterDelay,  // the delay, then the line break
  AfterComma,  // the delay and its comma, then the line break
  PaddedDelay, // the delay written with three digits, then the line break
};

// The run keeps in step at a line break directly after a three-digit delay; after a
// four-digit delay when the next value has one or two digits; after a delay and its comma
// when the next value has one digit. A shorter delay takes leading zeros to be three
// digits long, which read as the same number.
Break BreakBefore(const std::string& delay, const std::string& nextValue) {
  if (delay.size() == 3 || (delay.size() == 4 && nextValue.size() == 1))
    return Break::AfterDelay;
  if (delay.size() < 4 && nextValue.size() == 1)
    return Break::AfterComma;
  if (delay.size() < 3)
    return Break::PaddedDelay;
  return Break::None;
}

} // namespace

std::string WritePattern(std::span<const PatternStep> steps) {
  if (steps.empty())
    return {};
  std::string text = "out ";
  std::size_t lineStart = 0;
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const std::string value = std::to_string(steps[at].lamps);
    if (at > 0) {
      const std::string delay = std::to_string(steps[at - 1].wait);
      // The next item would pass the width: break the line if the reading allows.
      const std::size_t item = value.size() + 1 + std::to_string(steps[at].wait).size();
      const bool full = text.size() - lineStart + delay.size() + 1 + item > PATTERN_LINE_WIDTH;
      const Break kind = full ? BreakBefore(delay, value) : Break::None;
      switch (kind) {
      case Break::None:
        text += delay + ",";
        break;
      case Break::AfterDelay:
        text += delay + "\r\n";
        break;
      case Break::AfterComma:
        text += delay + ",\r\n";
        break;
      case Break::PaddedDelay:
        text += std::string(3 - delay.size(), '0') + delay + "\r\n";
        break;
      }
      if (kind != Break::None)
        lineStart = text.size();
    }
    text += value + ",";
  }
  const std::string lastDelay = std::to_string(steps.back().wait);
  text += lastDelay;
  if (lastDelay.size() < 4)
    text += "\r\n";
  return text;
}
