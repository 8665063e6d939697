// SPDX-License-Identifier: MIT
#include "script/scripttrace.h"

#include <algorithm>
#include <optional>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// A number as a person reads it: an optional sign and its digits.
using Token = NumberReading;

struct Word {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct ReaderView {
  std::vector<Token> numbers;
  std::vector<Word> words; // keywords and other words after the first
};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Where the line holding offset ends: past its line feed, or at the text's end.
std::size_t LineEndAfter(std::string_view text, std::size_t offset) {
  const std::size_t lineBreak = text.find('\n', offset);
  return lineBreak == std::string_view::npos ? text.size() : lineBreak + 1;
}

// Whether a person takes the line starting at lineStart for a note: its first character
// other than a blank is #. The reader has no such thing.
bool IsCommentLine(std::string_view text, std::size_t lineStart) {
  const std::size_t first = text.find_first_not_of(" \t", lineStart);
  return first != std::string_view::npos && text[first] == '#';
}

ReaderView ReadAsAPerson(std::string_view text) {
  ReaderView view;
  // An editor shows no byte-order mark: a person reads the keyword after it, and after
  // the notes above it.
  std::size_t at = text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK ? BYTE_ORDER_MARK.size() : 0;
  while (at < text.size() && IsCommentLine(text, at))
    at = LineEndAfter(text, at);
  while (at < text.size() && IsLetter(text[at]))
    ++at; // the keyword at the start
  while (at < text.size()) {
    const char c = text[at];
    const bool signedNumber = (c == '+' || c == '-') && at + 1 < text.size() && IsDigit(text[at + 1]);
    if ((at == 0 || text[at - 1] == '\n') && IsCommentLine(text, at)) {
      at = LineEndAfter(text, at);
    } else if (IsDigit(c) || signedNumber) {
      const Token reading = ReadNumberAt(text, at);
      view.numbers.push_back(reading);
      at = reading.end;
    } else if (IsLetter(c)) {
      Word word{at, at};
      while (word.end < text.size() && IsLetter(text[word.end]))
        ++word.end;
      view.words.push_back(word);
      at = word.end;
    } else {
      ++at;
    }
  }
  return view;
}

std::string KindOf(std::size_t tokenIndex) { return tokenIndex % 2 == 0 ? "value" : "delay"; }

std::string Padded(const Token& delay) {
  std::string digits =
      std::to_string(delay.value < 0 ? -static_cast<std::int64_t>(delay.value) : delay.value);
  while (digits.size() < 3)
    digits.insert(digits.begin(), '0');
  return digits;
}

class Tracer {
public:
  explicit Tracer(std::string_view text)
      : m_text(ReadablePart(text)), m_view(ReadAsAPerson(m_text)), m_positions(m_text), m_reader(m_text) {}

  ScriptTrace Run() {
    ScriptTrace trace;
    trace.steps = ScriptSteps(m_text);
    Compare(trace);
    WarnCommentLines(trace);
    // In the order of the run, as a trace prints them beside its steps.
    std::stable_sort(trace.warnings.begin(), trace.warnings.end(),
                     [](const TraceWarning& a, const TraceWarning& b) {
                       return a.step != b.step ? a.step < b.step : a.offset < b.offset;
                     });
    return trace;
  }

private:
  // Where the walk's number reading starts: past the white space at the cursor.
  std::size_t ReadStart(std::size_t cursor) const { return m_reader.At(cursor).start; }

  bool InStep(const ScriptStep& step, std::size_t tokenIndex) const {
    if (tokenIndex >= m_view.numbers.size())
      return false;
    const Token& token = m_view.numbers[tokenIndex];
    return ReadStart(step.offset) == token.start && step.numberRead == token.value;
  }

  // The words and the numbers are in text order: both are searched by halves.
  const Word* WordAt(std::size_t offset) const {
    const auto after = std::upper_bound(m_view.words.begin(), m_view.words.end(), offset,
                                        [](std::size_t at, const Word& word) { return at < word.start; });
    if (after == m_view.words.begin() || offset >= std::prev(after)->end)
      return nullptr;
    return &*std::prev(after);
  }

  // The number a person sees starting at offset, if any.
  std::optional<std::size_t> TokenStartingAt(std::size_t offset) const {
    const auto found = std::lower_bound(m_view.numbers.begin(), m_view.numbers.end(), offset,
                                        [](const Token& token, std::size_t at) { return token.start < at; });
    if (found == m_view.numbers.end() || found->start != offset)
      return std::nullopt;
    return static_cast<std::size_t>(found - m_view.numbers.begin());
  }

  // Why the reading slipped at token tokenIndex, and how to write it instead.
  std::string Cause(std::size_t readAt, std::size_t tokenIndex) const {
    if (tokenIndex == 0 && m_text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
      return "the file starts with a byte-order mark, which stands before the keyword and is skipped in its "
             "place; save the file as UTF-8 without a byte-order mark";
    const std::size_t lineStart = readAt == 0 ? 0 : m_text.rfind('\n', readAt - 1) + 1;
    if (IsCommentLine(m_text, lineStart))
      return "it is read from a line starting with #, which the reader takes as script text";
    if (WordAt(readAt))
      return "a keyword on a further line is read as a value; write further lines without the keyword";
    if (tokenIndex == 0)
      return "the first four characters are skipped as the keyword; start the script with \"out \"";
    if (tokenIndex >= m_view.numbers.size())
      return "end the script after its last delay";
    const Token& previous = m_view.numbers[tokenIndex - 1];
    const bool breakAfterPrevious = previous.end < m_text.size() && IsLineBreak(m_text[previous.end]);
    if (tokenIndex % 2 == 1 && previous.digits > 3)
      return "a value has at most three digits; the port takes the low 8 bits, so write " +
             std::to_string(previous.value & 0xFF) + " for " + std::to_string(previous.value);
    if (tokenIndex % 2 == 0 && previous.digits > 4)
      return "a delay has at most four digits";
    if (tokenIndex % 2 == 0 && previous.digits < 3 && breakAfterPrevious)
      return "a delay of one or two digits before a line break; put a comma before the line break, or write "
             "the delay with three digits (" +
             Padded(previous) + ")";
    if (tokenIndex % 2 == 1 && tokenIndex >= 2) {
      const Token& delayBefore = m_view.numbers[tokenIndex - 2];
      if (delayBefore.digits == 4 && delayBefore.end < m_text.size() && IsLineBreak(m_text[delayBefore.end]))
        return "after a four-digit delay and a line break the next value may have only one or two digits; "
               "continue on the same line after a comma";
    }
    return "write each item as value,delay with single commas between them, a value of one to three digits "
           "and "
           "a delay of one to four";
  }

  // How far a slip from offset runs, for its message.
  std::string Reach(std::size_t endOffset) const {
    if (endOffset >= m_text.size())
      return "; the reading stays out of step to the end of the script";
    const TextPosition end = m_positions.At(endOffset);
    return "; the reading is back in step at line " + std::to_string(end.line) + ", column " +
           std::to_string(end.column);
  }

  void Warn(ScriptTrace& trace, std::size_t step, std::size_t offset, std::size_t endOffset,
            std::string message) const {
    const std::size_t readAt = ReadStart(trace.steps[step].offset);
    trace.warnings.push_back({step, offset, m_positions.At(offset), std::move(message),
                              std::min(offset, readAt), std::max(endOffset, offset)});
  }

  // What the steps read from offset on up to end: "value 12, delay 3".
  std::string ReadBetween(const std::vector<ScriptStep>& steps, std::size_t first, std::size_t end) const {
    std::string items;
    for (std::size_t step = first;
         step < steps.size() && !steps[step].endsRun && ReadStart(steps[step].offset) < end; ++step)
      items += (items.empty() ? "" : ", ") + KindOf(step) + " " + std::to_string(steps[step].numberRead);
    return items;
  }

  // A line that starts with # is a note to a person, and script text to the reader.
  void WarnCommentLines(ScriptTrace& trace) const {
    const std::vector<ScriptStep>& steps = trace.steps;
    std::size_t step = 0;
    for (std::size_t lineStart = 0; lineStart < m_text.size(); lineStart = LineEndAfter(m_text, lineStart)) {
      if (!IsCommentLine(m_text, lineStart))
        continue;
      const std::size_t hash = m_text.find('#', lineStart);
      while (step + 1 < steps.size() && ReadStart(steps[step].offset) < lineStart)
        ++step;
      std::size_t lineEnd = LineEndAfter(m_text, lineStart);
      const std::string items = ReadBetween(steps, step, lineEnd);
      while (lineEnd > hash && IsLineBreak(m_text[lineEnd - 1]))
        --lineEnd;
      Warn(trace, step, hash, lineEnd,
           "the reader has no comments: a line starting with # is read as script text" +
               (items.empty() ? std::string(", though no item is read from this one")
                              : "; it reads " + items + " here") +
               "; keep notes in another file");
    }
  }

  // An item read where the text has no number: from the line break after the last delay.
  void WarnExtraItem(ScriptTrace& trace, std::size_t step) const {
    Warn(
        trace, step, trace.steps[step].offset, m_text.size(),
        "an extra item is read from the line break after the last delay: it writes 0 with no wait before the "
        "final 0 (harmless; a last delay of one to three digits avoids it)" +
            Reach(m_text.size()));
  }

  void Compare(ScriptTrace& trace) const {
    const std::vector<ScriptStep>& steps = trace.steps;
    const std::size_t itemSteps = steps.size() - 1; // the final 0 is no item
    std::size_t step = 0;
    std::size_t token = 0;
    while (step < itemSteps) {
      if (InStep(steps[step], token)) {
        ++step, ++token;
        continue;
      }
      const std::size_t readAt = ReadStart(steps[step].offset);
      if (token >= m_view.numbers.size()) {
        if (readAt >= m_text.size())
          WarnExtraItem(trace, step);
        else
          Warn(trace, step, readAt, m_text.size(),
               "an item is read where the text has no number, as " + std::to_string(steps[step].numberRead) +
                   "; " + Cause(readAt, token) + Reach(m_text.size()));
        return;
      }
      const Token& written = m_view.numbers[token];
      const std::string message =
          KindOf(token) + " " + std::string(m_text.substr(written.start, written.end - written.start)) +
          " written here is read as " + std::to_string(steps[step].numberRead) + " (from line " +
          std::to_string(m_positions.At(readAt).line) + ", column " +
          std::to_string(m_positions.At(readAt).column) + "); " + Cause(readAt, token);
      const std::size_t slipStep = step;
      const bool backInStep = Resynchronise(steps, itemSteps, step, token);
      const std::size_t endOffset = backInStep ? ReadStart(steps[step].offset) : m_text.size();
      Warn(trace, slipStep, written.start, endOffset, message + Reach(endOffset));
      if (!backInStep)
        return;
    }
  }

  // Finds the next step that reads a number where a person sees one of the same kind.
  // Each step reads where at most one number starts, so each later step is one look-up.
  bool Resynchronise(const std::vector<ScriptStep>& steps, std::size_t itemSteps, std::size_t& step,
                     std::size_t& token) const {
    for (std::size_t later = step + 1; later < itemSteps; ++later) {
      const auto candidate = TokenStartingAt(ReadStart(steps[later].offset));
      if (candidate && *candidate >= token && *candidate % 2 == later % 2 &&
          InStep(steps[later], *candidate)) {
        step = later;
        token = *candidate;
        return true;
      }
    }
    return false;
  }

  std::string_view m_text;
  ReaderView m_view;
  TextPositions m_positions;
  // The steps' offsets are read in order, so that a long run of white space is scanned once.
  mutable ForwardNumberReader<std::string_view> m_reader;
};

} // namespace

TextPosition PositionOf(std::string_view text, std::size_t offset) { return TextPositions(text).At(offset); }

TextPositions::TextPositions(std::string_view text) : m_text(text), m_lineStarts{0} {
  for (std::size_t at = 0; at < text.size(); ++at)
    if (text[at] == '\n')
      m_lineStarts.push_back(at + 1);
}

TextPosition TextPositions::At(std::size_t offset) const {
  offset = std::min(offset, m_text.size());
  const auto line = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset) - 1;
  std::size_t column = offset - *line + 1;
  // The CR of a CR LF is no column of its own; within a line it can only stand last.
  if (offset > *line && offset < m_text.size() && m_text[offset - 1] == '\r' && m_text[offset] == '\n')
    --column;
  return {static_cast<int>(line - m_lineStarts.begin()) + 1, static_cast<int>(column)};
}

ScriptTrace TraceScript(std::string_view scriptText) { return Tracer(scriptText).Run(); }
