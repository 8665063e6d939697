// SPDX-License-Identifier: MIT
#pragma once

#include "script/scriptwalk.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A place in a script text, counted from 1; columns count bytes.
struct TextPosition {
  int line = 1;
  int column = 1;

  // "line:column", as traces and charts show a place.
  std::string ToString() const { return std::to_string(line) + ":" + std::to_string(column); }
};

TextPosition PositionOf(std::string_view text, std::size_t offset);

// The positions of many offsets in one text, each found in logarithmic time.
class TextPositions {
public:
  explicit TextPositions(std::string_view text);
  TextPosition At(std::size_t offset) const;

private:
  std::string_view m_text;
  std::vector<std::size_t> m_lineStarts;
};

// Where the run's reading slips out of step with what the text says to a person: a
// number read other than the one written there, an item read from a line break or a
// keyword, or a line a person takes for a comment. The message says what was written,
// what is read, how to write it so that it reads in step, and how far the slip runs.
struct TraceWarning {
  std::size_t step = 0;   // the step of the walk where the reading slips
  std::size_t offset = 0; // what was written there
  TextPosition position;
  std::string message;
  // The text read out of step: from the earlier of what was written and where the run
  // reads it, to where the reading is back in step with the text (or the text's end).
  std::size_t startOffset = 0;
  std::size_t endOffset = 0;
};

struct ScriptTrace {
  std::vector<ScriptStep> steps; // exactly what the run does
  std::vector<TraceWarning> warnings;
};

// Walks the text as the run does, and compares what it reads with the numbers a person
// sees in the text: after the keyword, value and delay by turns.
ScriptTrace TraceScript(std::string_view scriptText);
