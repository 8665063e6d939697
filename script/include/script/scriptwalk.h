// SPDX-License-Identifier: MIT
#pragma once

#include "timing/delay.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// One thing a script run does: a write to the port or a wait after it.
struct ScriptStep {
  enum class Kind { Write, Wait };
  Kind kind = Kind::Write;
  // The signed 32-bit number the run read: the value written, or the delay in units.
  std::int32_t numberRead = 0;
  // Waits: the iterations the spin counts (0 when the delay does not wait).
  std::int32_t iterations = 0;
  // Where the cursor stood when the number was read; the final write stands at the end.
  std::size_t offset = 0;
  // The write of 0 that ends every run.
  bool endsRun = false;

  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// Receives the steps of a walk in the order the run performs them.
class IScriptSink {
public:
  virtual ~IScriptSink() = default;
  virtual void OnStep(const ScriptStep& step) = 0;
};

// Reads a script text the way the run does, without touching the port or waiting.
// The text ends at its first zero byte. Allocates nothing.
void WalkScript(std::string_view scriptText, IScriptSink& sink);

// The same walk, collected.
std::vector<ScriptStep> ScriptSteps(std::string_view scriptText);

// The reading rules the walk and the trace share.

// The part of a text a run reads: up to its first zero byte.
constexpr std::string_view ReadablePart(std::string_view text) { return text.substr(0, text.find('\0')); }

// The white space a number may start with: space, tab, line feed, vertical tab, form feed
// and carriage return.
constexpr bool IsScriptSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A number read at an offset: white space, one optional sign, then decimal digits, the
// value wrapping in 32 bits (none at all reads as 0).
struct NumberReading {
  std::size_t start = 0; // past the white space: the sign or first digit
  std::size_t end = 0;   // past the last digit
  std::size_t digits = 0;
  std::int32_t value = 0;
};

constexpr NumberReading ReadNumberAt(std::string_view text, std::size_t at) {
  while (at < text.size() && IsScriptSpace(text[at]))
    ++at;
  NumberReading reading{at, at, 0, 0};
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  std::uint32_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++reading.digits)
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[at] - '0');
  reading.end = at;
  reading.value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  return reading;
}
