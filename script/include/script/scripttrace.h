// SPDX-License-Identifier: MIT
#pragma once

#include "script/scriptwalk.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The positions of many offsets in one text, each found in logarithmic time.
class TextPositions {
public:
  explicit TextPositions(std::string_view text);
  TextPosition At(std::size_t offset) const;
  // Where the line holding offset starts.
  std::size_t LineStart(std::size_t offset) const;

private:
  std::string_view m_text;
  std::vector<std::size_t> m_lineStarts;
};

// What a warning is about.
enum class SlipKind {
  ReadAsOther,       // a number written is read as another
  ReadWithoutNumber, // an item is read where the text has no number
  ExtraItem,         // an item read from the line break after the last delay
  CommentLine,       // a line a person takes for a comment, read as script text
};

// Why the reading slipped, and so how to write it instead.
enum class SlipCause {
  None,                      // the warning's kind says it all
  ByteOrderMark,             // before the keyword, skipped in its place
  CommentLine,               // read from a line starting with #
  KeywordOnFurtherLine,      // a keyword read as a value
  NoKeyword,                 // the first four characters are skipped as the keyword
  EndAfterLastDelay,         // text after the last delay
  ValueTooLong,              // causeNumber: the value, of more than three digits
  DelayTooLong,              // more than four digits
  ShortDelayBeforeLineBreak, // causeNumber: the delay, of one or two digits
  ShortValueAfterLongDelay,  // after a four-digit delay and a line break
  ItemsOutOfShape,           // anything else
};

// An item as the run reads it.
struct ReadItem {
  bool isDelay = false;
  std::int64_t number = 0;
};

// Where the run's reading slips out of step with what the text says to a person: a
// number read other than the one written there, an item read from a line break or a
// keyword, or a line a person takes for a comment. The facts say what was written, what
// is read, why, and how far the slip runs; message words them in English.
struct TraceWarning {
  std::size_t step = 0;   // the step of the walk where the reading slips
  std::size_t offset = 0; // what was written there
  TextPosition position;
  std::string message;
  // The text read out of step: from the earlier of what was written and where the run
  // reads it, to where the reading is back in step with the text (or the text's end).
  std::size_t startOffset = 0;
  std::size_t endOffset = 0;

  SlipKind kind = SlipKind::ReadAsOther;
  bool writtenIsDelay = false; // what was written is a delay, not a value
  std::string written;         // the number as written (ReadAsOther)
  std::int64_t numberRead = 0; // what the run reads instead
  TextPosition readAt;         // where it reads it
  SlipCause cause = SlipCause::None;
  std::int64_t causeNumber = 0;
  std::optional<TextPosition> backInStep; // none: out of step to the end
  std::vector<ReadItem> itemsRead;        // CommentLine: what is read on the line
};

// A warning's facts in English, as the trace and the chart show them.
std::string WarningMessage(const TraceWarning& warning);

struct ScriptTrace {
  std::vector<ScriptStep> steps; // exactly what the run does
  std::vector<TraceWarning> warnings;
};

// Walks the text as the run does, and compares what it reads with the numbers a person
// sees in the text: after the keyword, value and delay by turns.
ScriptTrace TraceScript(std::string_view scriptText);
