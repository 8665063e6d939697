// SPDX-License-Identifier: MIT
#pragma once

#include "script/scripttrace.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A light pattern as the step editor shows it: one step per column, the eight lines' lamps
// on or off, then a wait. A script of items V,D is such a pattern when the run reads it in
// step with what it says.
struct PatternStep {
  std::uint8_t lamps = 0;
  std::int32_t wait = 0; // delay units, 0 to MAX_STEP_WAIT

  friend bool operator==(const PatternStep&, const PatternStep&) = default;
};

// The longest wait of one step: a delay has at most four digits.
inline constexpr std::int32_t MAX_STEP_WAIT = 9999;

// A number the run reads in step that a step cannot hold as it is: a value that is not a
// byte (the port takes its low 8 bits), or a wait below 0 (no wait) or above MAX_STEP_WAIT.
struct UnplainNumber {
  bool isDelay = false;
  std::int32_t number = 0;
  std::size_t offset = 0;
  TextPosition position;
};

// A script text read as a pattern.
struct PatternReading {
  // What the run plays, as steps: exactly the text's items when Editable(); otherwise
  // what a rewrite in the plain form keeps (each value's byte, each wait as long as it
  // lasts, a wait too long for one step spread over steps of the same lamps).
  std::vector<PatternStep> steps;
  std::vector<TraceWarning> warnings; // where the reading slips out of step
  std::vector<UnplainNumber> unplain;

  bool Editable() const { return warnings.empty() && unplain.empty(); }
};

// Reads a script text (CR LF line breaks) as the run reads it.
PatternReading ReadPattern(std::string_view scriptText);

// The plain form of steps: "out V,D,V,D..." with CR LF line breaks only where the reading
// stays in step, lines kept near LINE_WIDTH characters; the run reads exactly these steps.
// After a last wait of one to three digits the text ends with CR LF, as a loaded file does;
// after one of four digits it ends without, since the run would read a line break there as
// one more item. No steps give the empty text.
std::string WritePattern(std::span<const PatternStep> steps);

inline constexpr std::size_t PATTERN_LINE_WIDTH = 64;
