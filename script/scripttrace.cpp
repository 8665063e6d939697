// SPDX-License-Identifier: MIT
#include "script/scripttrace.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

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

  // Whether the line holding offset is one a person takes for a note. Warnings come in
  // text order, many on one line: the last line's answer is kept, so that a long line
  // of blanks is looked through once rather than once a warning.
  bool IsCommentLineHolding(std::size_t offset) const {
    const std::size_t lineStart = m_positions.LineStart(offset);
    if (lineStart != m_commentCheckedLine) {
      m_commentCheckedLine = lineStart;
      m_checkedLineIsComment = IsCommentLine(m_text, lineStart);
    }
    return m_checkedLineIsComment;
  }

  // Why the reading slipped at token tokenIndex, and so how to write it instead.
  std::pair<SlipCause, std::int64_t> Cause(std::size_t readAt, std::size_t tokenIndex) const {
    if (tokenIndex == 0 && m_text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
      return {SlipCause::ByteOrderMark, 0};
    if (IsCommentLineHolding(readAt))
      return {SlipCause::CommentLine, 0};
    if (WordAt(readAt))
      return {SlipCause::KeywordOnFurtherLine, 0};
    if (tokenIndex == 0)
      return {SlipCause::NoKeyword, 0};
    if (tokenIndex >= m_view.numbers.size())
      return {SlipCause::EndAfterLastDelay, 0};
    const Token& previous = m_view.numbers[tokenIndex - 1];
    const bool breakAfterPrevious = previous.end < m_text.size() && IsLineBreak(m_text[previous.end]);
    if (tokenIndex % 2 == 1 && previous.digits > 3)
      return {SlipCause::ValueTooLong, previous.value};
    if (tokenIndex % 2 == 0 && previous.digits > 4)
      return {SlipCause::DelayTooLong, 0};
    if (tokenIndex % 2 == 0 && previous.digits < 3 && breakAfterPrevious)
      return {SlipCause::ShortDelayBeforeLineBreak, previous.value};
    if (tokenIndex % 2 == 1 && tokenIndex >= 2) {
      const Token& delayBefore = m_view.numbers[tokenIndex - 2];
      if (delayBefore.digits == 4 && delayBefore.end < m_text.size() && IsLineBreak(m_text[delayBefore.end]))
        return {SlipCause::ShortValueAfterLongDelay, 0};
    }
    return {SlipCause::ItemsOutOfShape, 0};
  }

  // A warning of the slip at step from offset to endOffset, with its message.
  TraceWarning Slip(const ScriptTrace& trace, SlipKind kind, std::size_t step, std::size_t offset,
                    std::size_t endOffset) const {
    const std::size_t readAt = ReadStart(trace.steps[step].offset);
    TraceWarning warning;
    warning.kind = kind;
    warning.step = step;
    warning.offset = offset;
    warning.position = m_positions.At(offset);
    warning.startOffset = std::min(offset, readAt);
    warning.endOffset = std::max(endOffset, offset);
    warning.numberRead = trace.steps[step].numberRead;
    warning.readAt = m_positions.At(readAt);
    if (endOffset < m_text.size())
      warning.backInStep = m_positions.At(endOffset);
    return warning;
  }

  static void Add(ScriptTrace& trace, TraceWarning warning) {
    warning.message = WarningMessage(warning);
    trace.warnings.push_back(std::move(warning));
  }

  // What the steps read from offset on up to end.
  std::vector<ReadItem> ReadBetween(const std::vector<ScriptStep>& steps, std::size_t first,
                                    std::size_t end) const {
    std::vector<ReadItem> items;
    for (std::size_t step = first;
         step < steps.size() && !steps[step].endsRun && ReadStart(steps[step].offset) < end; ++step)
      items.push_back({step % 2 == 1, steps[step].numberRead});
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
      std::vector<ReadItem> items = ReadBetween(steps, step, lineEnd);
      while (lineEnd > hash && IsLineBreak(m_text[lineEnd - 1]))
        --lineEnd;
      TraceWarning warning = Slip(trace, SlipKind::CommentLine, step, hash, lineEnd);
      warning.itemsRead = std::move(items);
      Add(trace, std::move(warning));
    }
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
        // An item read where the text has no number; past the text's end, from the line
        // break after the last delay.
        const bool extra = readAt >= m_text.size();
        TraceWarning warning = Slip(trace, extra ? SlipKind::ExtraItem : SlipKind::ReadWithoutNumber, step,
                                    extra ? steps[step].offset : readAt, m_text.size());
        if (!extra)
          std::tie(warning.cause, warning.causeNumber) = Cause(readAt, token);
        Add(trace, std::move(warning));
        return;
      }
      const Token& written = m_view.numbers[token];
      const auto [cause, causeNumber] = Cause(readAt, token);
      const std::size_t slipStep = step;
      const std::size_t slipToken = token;
      const bool backInStep = Resynchronise(steps, itemSteps, step, token);
      const std::size_t endOffset = backInStep ? ReadStart(steps[step].offset) : m_text.size();
      TraceWarning warning = Slip(trace, SlipKind::ReadAsOther, slipStep, written.start, endOffset);
      warning.writtenIsDelay = slipToken % 2 == 1;
      warning.written = std::string(m_text.substr(written.start, written.end - written.start));
      warning.cause = cause;
      warning.causeNumber = causeNumber;
      Add(trace, std::move(warning));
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
  mutable std::size_t m_commentCheckedLine = std::string_view::npos;
  mutable bool m_checkedLineIsComment = false;
};

} // namespace

namespace {

std::string KindText(bool isDelay) { return isDelay ? "delay" : "value"; }

std::string Padded(std::int64_t delay) {
  std::string digits = std::to_string(delay < 0 ? -delay : delay);
  while (digits.size() < 3)
    digits.insert(digits.begin(), '0');
  return digits;
}

std::string CauseText(SlipCause cause, std::int64_t number) {
  switch (cause) {
  case SlipCause::ByteOrderMark:
    return "the file starts with a byte-order mark, which stands before the keyword and is skipped in its "
           "place; save the file as UTF-8 without a byte-order mark";
  case SlipCause::CommentLine:
    return "it is read from a line starting with #, which the reader takes as script text";
  case SlipCause::KeywordOnFurtherLine:
    return "a keyword on a further line is read as a value; write further lines without the keyword";
  case SlipCause::NoKeyword:
    return "the first four characters are skipped as the keyword; start the script with \"out \"";
  case SlipCause::EndAfterLastDelay:
    return "end the script after its last delay";
  case SlipCause::ValueTooLong:
    return "a value has at most three digits; the port takes the low 8 bits, so write " +
           std::to_string(number & 0xFF) + " for " + std::to_string(number);
  case SlipCause::DelayTooLong:
    return "a delay has at most four digits";
  case SlipCause::ShortDelayBeforeLineBreak:
    return "a delay of one or two digits before a line break; put a comma before the line break, or write "
           "the delay with three digits (" +
           Padded(number) + ")";
  case SlipCause::ShortValueAfterLongDelay:
    return "after a four-digit delay and a line break the next value may have only one or two digits; "
           "continue on the same line after a comma";
  case SlipCause::ItemsOutOfShape:
  case SlipCause::None:
    break;
  }
  return "write each item as value,delay with single commas between them, a value of one to three digits and "
         "a delay of one to four";
}

std::string ReachText(const std::optional<TextPosition>& backInStep) {
  if (!backInStep)
    return "; the reading stays out of step to the end of the script";
  return "; the reading is back in step at line " + std::to_string(backInStep->line) + ", column " +
         std::to_string(backInStep->column);
}

} // namespace

std::string WarningMessage(const TraceWarning& warning) {
  switch (warning.kind) {
  case SlipKind::ReadAsOther:
    return KindText(warning.writtenIsDelay) + " " + warning.written + " written here is read as " +
           std::to_string(warning.numberRead) + " (from line " + std::to_string(warning.readAt.line) +
           ", column " + std::to_string(warning.readAt.column) + "); " +
           CauseText(warning.cause, warning.causeNumber) + ReachText(warning.backInStep);
  case SlipKind::ReadWithoutNumber:
    return "an item is read where the text has no number, as " + std::to_string(warning.numberRead) + "; " +
           CauseText(warning.cause, warning.causeNumber) + ReachText(warning.backInStep);
  case SlipKind::ExtraItem:
    return "an extra item is read from the line break after the last delay: it writes 0 with no wait before "
           "the final 0 (harmless; a last delay of one to three digits avoids it)" +
           ReachText(warning.backInStep);
  case SlipKind::CommentLine:
    break;
  }
  std::string items;
  for (const ReadItem& item : warning.itemsRead)
    items += (items.empty() ? "" : ", ") + KindText(item.isDelay) + " " + std::to_string(item.number);
  return "the reader has no comments: a line starting with # is read as script text" +
         (items.empty() ? std::string(", though no item is read from this one")
                        : "; it reads " + items + " here") +
         "; keep notes in another file";
}

TextPositions::TextPositions(std::string_view text) : m_text(text), m_lineStarts{0} {
  for (std::size_t at = 0; at < text.size(); ++at)
    if (text[at] == '\n')
      m_lineStarts.push_back(at + 1);
}

std::size_t TextPositions::LineStart(std::size_t offset) const {
  return *(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), std::min(offset, m_text.size())) - 1);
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
