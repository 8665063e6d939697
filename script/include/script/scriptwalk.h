// SPDX-License-Identifier: MIT
#pragma once

#include "timing/delay.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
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
  // Counted in the script text, also when the walk reads a file's bytes.
  std::size_t offset = 0;
  // The write of 0 that ends every run.
  bool endsRun = false;

  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// A walk hands its steps, in the order the run performs them, to a sink: any object with
// OnStep(const ScriptStep&). It reads its characters from a text: std::string_view, or
// any small copyable object with size() and operator[] giving char (a test's text that
// counts each character read).

// The reading rules the walk and the trace share.

// The part of a text a run reads: up to its first zero byte.
constexpr std::string_view ReadablePart(std::string_view text) { return text.substr(0, text.find('\0')); }

// The white space a number may start with: space, tab, line feed, vertical tab, form feed
// and carriage return.
constexpr bool IsScriptSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsScriptDigit(char c) { return c >= '0' && c <= '9'; }

// A number read at an offset: white space, one optional sign, then decimal digits, the
// value wrapping in 32 bits (none at all reads as 0).
struct NumberReading {
  std::size_t start = 0; // past the white space: the sign or first digit
  std::size_t end = 0;   // past the last digit
  std::size_t digits = 0;
  std::int32_t value = 0;
};

// Reads numbers as the walk does, in time linear in the text over all the readings of a
// walk: a long run of white space or of digits is scanned once and remembered, however
// many readings start inside it. (A cursor that moves a few characters per number would
// otherwise rescan a long run of blanks or digits at every step.) Short runs are read
// afresh, which is cheaper than remembering them.
template <class Text>
class ForwardNumberReader {
public:
  constexpr explicit ForwardNumberReader(const Text& text) : m_text(text) {}

  constexpr NumberReading At(std::size_t at) {
    const std::size_t size = m_text.size();
    std::size_t start = at;
    if (start < m_spaceEnd && start >= m_spaceFrom) {
      start = m_spaceEnd;
    } else {
      while (start < size && IsScriptSpace(m_text[start]))
        ++start;
      if (start - at > LONG_RUN)
        m_spaceFrom = at, m_spaceEnd = start;
    }

    std::size_t first = start;
    bool negative = false;
    if (first < size && (m_text[first] == '+' || m_text[first] == '-')) {
      negative = m_text[first] == '-';
      ++first;
    }
    std::size_t end = first;
    std::uint32_t magnitude = 0;
    if (first < m_digitsEnd && first >= m_digitsFrom) {
      end = m_digitsEnd;
      // 10^32 is a multiple of 2^32: only the last 32 digits count in a wrapping value.
      for (std::size_t digit = end - first > 32 ? end - 32 : first; digit < end; ++digit)
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(m_text[digit] - '0');
    } else {
      for (; end < size && IsScriptDigit(m_text[end]); ++end)
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(m_text[end] - '0');
      if (end - first > LONG_RUN)
        m_digitsFrom = first, m_digitsEnd = end;
    }
    return {start, end, end - first, static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude)};
  }

private:
  static constexpr std::size_t LONG_RUN = 32;

  Text m_text;
  // Long runs seen last: [from, end) all white space or all digits, and end is not.
  std::size_t m_spaceFrom = 0;
  std::size_t m_spaceEnd = 0;
  std::size_t m_digitsFrom = 0;
  std::size_t m_digitsEnd = 0;
};

constexpr NumberReading ReadNumberAt(std::string_view text, std::size_t at) {
  return ForwardNumberReader<std::string_view>(text).At(at);
}

namespace script_walk_detail {

// Where in [from, to) the text first holds c, or to.
template <class Text>
constexpr std::size_t Find(const Text& text, char c, std::size_t from, std::size_t to) {
  if constexpr (std::is_same_v<Text, std::string_view>) {
    const std::size_t found = from < to ? text.substr(0, to).find(c, from) : to;
    return found < to ? found : to;
  } else {
    while (from < to && text[from] != c)
      ++from;
    return from;
  }
}

// A script text as the script box holds it, read where it is. Ends at the text's end or
// its first zero byte.
template <class Text>
class TextCursor {
public:
  constexpr explicit TextCursor(const Text& text)
      : m_text(text), m_end(Find(text, '\0', 0, text.size())), m_reader(text) {}

  constexpr char Current() const { return m_at < m_end ? m_text[m_at] : '\0'; }
  constexpr bool AtEnd() const { return m_at >= m_end; }
  // One character on; stops on the end rather than pass it.
  constexpr void Advance() {
    if (m_at < m_end)
      ++m_at;
  }
  constexpr std::size_t Offset() const { return m_at; }
  constexpr std::int32_t ReadNumber() { return m_reader.At(m_at).value; }

  // The plain stretch ahead: characters that are the text's own bytes, up to the end.
  constexpr std::size_t PlainAhead() const { return m_end - m_at; }
  constexpr std::size_t Index() const { return m_at; }
  constexpr char Byte(std::size_t index) const { return m_text[index]; }
  constexpr std::int32_t ReadNumberAt(std::size_t index) { return m_reader.At(index).value; }
  // On by count characters of the plain stretch.
  constexpr void Skip(std::size_t count) { m_at += count; }

private:
  Text m_text;
  std::size_t m_end;
  ForwardNumberReader<Text> m_reader;
  std::size_t m_at = 0;
};

// A script file's bytes, read where they are as the text they load as: a line feed
// without a carriage return before it counts as CR LF, and a last line without a line
// feed ends with CR LF (ScriptTextFromFileBytes). Offsets count in that text. Between
// line feeds a step on is one count; the line feeds and the end take the longer way.
template <class Text>
class FileBytesCursor {
public:
  constexpr explicit FileBytesCursor(const Text& bytes)
      : m_bytes(bytes), m_end(Find(bytes, '\0', 0, bytes.size())),
        m_lineEndAdded(m_end == bytes.size() && m_end > 0 && bytes[m_end - 1] != '\n' ? 2 : 0),
        m_reader(bytes) {
    ArriveAtLine();
  }

  constexpr char Current() const { return m_at < m_lineFeed ? m_bytes[m_at] : CurrentAtLineFeedOrEnd(); }
  constexpr bool AtEnd() const { return m_at >= m_end && m_pastEnd >= m_lineEndAdded; }
  constexpr void Advance() {
    if (m_at + 1 < m_lineFeed)
      ++m_at;
    else
      AdvanceToOrPastLineFeed();
  }
  constexpr std::size_t Offset() const { return m_at + m_added + m_pastEnd; }
  // The added CR and LF are white space: a number reads the same from the bytes.
  constexpr std::int32_t ReadNumber() { return m_reader.At(m_at).value; }

  // The plain stretch ahead: bytes that are characters of the text as they are, up to the
  // next line feed or the end.
  constexpr std::size_t PlainAhead() const { return m_lineFeed - m_at; }
  constexpr std::size_t Index() const { return m_at; }
  constexpr char Byte(std::size_t index) const { return m_bytes[index]; }
  constexpr std::int32_t ReadNumberAt(std::size_t index) { return m_reader.At(index).value; }
  // On by count characters of the plain stretch.
  constexpr void Skip(std::size_t count) { m_at += count; }

private:
  constexpr char CurrentAtLineFeedOrEnd() const {
    if (m_at < m_end)
      return m_onAddedReturn ? '\r' : '\n';
    return m_pastEnd < m_lineEndAdded ? "\r\n"[m_pastEnd] : '\0';
  }

  constexpr void AdvanceToOrPastLineFeed() {
    if (m_at < m_lineFeed) {
      ++m_at;
      m_onAddedReturn = m_at < m_end && m_bytes[m_at - 1] != '\r';
    } else if (m_at < m_end) {
      if (m_onAddedReturn) {
        m_onAddedReturn = false;
        ++m_added;
      } else {
        ++m_at;
        ArriveAtLine();
      }
    } else if (m_pastEnd < m_lineEndAdded) {
      ++m_pastEnd;
    }
  }

  // At the start of a line (or the end): where its line feed is, and whether the cursor
  // stands on it already.
  constexpr void ArriveAtLine() {
    m_lineFeed = Find(m_bytes, '\n', m_at, m_end);
    m_onAddedReturn = m_lineFeed == m_at && m_at < m_end && (m_at == 0 || m_bytes[m_at - 1] != '\r');
  }

  Text m_bytes;
  std::size_t m_end;          // the first zero byte, or the end
  std::size_t m_lineEndAdded; // 2 where the last line has no line feed of its own
  ForwardNumberReader<Text> m_reader;
  std::size_t m_at = 0;
  std::size_t m_lineFeed = 0; // the next line feed from m_at on, or m_end
  std::size_t m_added = 0;    // carriage returns counted before line feeds passed
  std::size_t m_pastEnd = 0;  // of the added CR LF
  bool m_onAddedReturn = false;
};

constexpr std::size_t KeywordLength(char first) {
  switch (first) {
  case ' ':
    return 1;
  case 't':
    return 2;
  case 'u':
    return 3;
  default: // "o" and anything else
    return 4;
  }
}

// The number at index in a plain stretch of at least five characters: one to four digits
// as the common case, anything else as the reader reads it.
template <class Cursor>
constexpr std::int32_t NumberInPlainStretch(Cursor& cursor, std::size_t index) {
  const auto digit = [&cursor](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(cursor.Byte(at))) - '0';
  };
  // Spelt out digit by digit: this is the run's innermost work.
  const std::uint32_t first = digit(index);
  if (first > 9)
    return cursor.ReadNumberAt(index);
  const std::uint32_t second = digit(index + 1);
  if (second > 9)
    return static_cast<std::int32_t>(first);
  const std::uint32_t third = digit(index + 2);
  if (third > 9)
    return static_cast<std::int32_t>(first * 10 + second);
  const std::uint32_t fourth = digit(index + 3);
  if (fourth > 9)
    return static_cast<std::int32_t>((first * 10 + second) * 10 + third);
  if (digit(index + 4) > 9)
    return static_cast<std::int32_t>(((first * 10 + second) * 10 + third) * 10 + fourth);
  return cursor.ReadNumberAt(index);
}

// An item whose characters all lie in a plain stretch: the same counts as the walk's, by
// index, without a look at the end or a line feed at each step.
constexpr std::size_t PLAIN_ITEM = 11;

template <class Cursor, class Sink>
constexpr void WalkPlainItem(Cursor& cursor, Sink& sink) {
  // The whole item is read before its steps are handed on: the sink's writes are calls the
  // compiler cannot see into, after which it would read the text and the cursor again.
  const std::size_t at = cursor.Index();
  const std::size_t offset = cursor.Offset();
  const std::int32_t value = NumberInPlainStretch(cursor, at);
  std::size_t delayAt = at + (cursor.Byte(at + 1) == ',' ? 2 : 3);
  if (cursor.Byte(delayAt) == ',')
    ++delayAt;
  const std::int32_t delay = NumberInPlainStretch(cursor, delayAt);
  std::size_t next = delayAt + 1;
  for (int digit = 1; digit < 4 && cursor.Byte(next) != ','; ++digit)
    ++next;
  cursor.Skip(next + 1 - at);
  const std::int32_t bound = SpinBound(delay);
  sink.OnStep(ScriptStep{ScriptStep::Kind::Write, value, 0, offset, false});
  sink.OnStep(
      ScriptStep{ScriptStep::Kind::Wait, delay, bound > 0 ? bound : 0, offset + (delayAt - at), false});
}

// The run reads a script with a cursor that moves by fixed counts of characters, not by
// tokens: the keyword is skipped by its first letter, a value is taken to be up to three
// digits and a delay up to four. Scripts depend on exactly these counts.
template <class Cursor, class Sink>
constexpr void Walk(Cursor& cursor, Sink& sink) {
  for (std::size_t skip = KeywordLength(cursor.Current()); skip > 0; --skip)
    cursor.Advance();

  for (;;) {
    if (cursor.PlainAhead() >= PLAIN_ITEM) {
      WalkPlainItem(cursor, sink);
      continue;
    }
    if (cursor.AtEnd())
      break;
    sink.OnStep(ScriptStep{ScriptStep::Kind::Write, cursor.ReadNumber(), 0, cursor.Offset(), false});

    // Past the value and its comma.
    cursor.Advance();
    if (cursor.Current() != ',')
      cursor.Advance();
    cursor.Advance();
    if (cursor.Current() == ',')
      cursor.Advance();

    const std::int32_t delay = cursor.ReadNumber();
    const std::int32_t bound = SpinBound(delay);
    sink.OnStep(ScriptStep{ScriptStep::Kind::Wait, delay, bound > 0 ? bound : 0, cursor.Offset(), false});

    // Past a delay of up to three digits and its comma, or four digits and any one
    // character.
    cursor.Advance();
    for (int digit = 1; digit < 4 && cursor.Current() != ','; ++digit)
      cursor.Advance();
    cursor.Advance();
  }
  sink.OnStep(ScriptStep{ScriptStep::Kind::Write, 0, 0, cursor.Offset(), true});
}

} // namespace script_walk_detail

// Reads a script text the way the run does, without touching the port or waiting, and
// hands each step to the sink. The text ends at its first zero byte. Allocates nothing.
template <class Text, class Sink>
constexpr void WalkScript(const Text& scriptText, Sink& sink) {
  script_walk_detail::TextCursor<Text> cursor(scriptText);
  script_walk_detail::Walk(cursor, sink);
}

// The same walk over a script file's bytes as they are on disk, giving the steps of the
// text they load as (ScriptTextFromFileBytes) without making it.
template <class Text, class Sink>
constexpr void WalkScriptFileBytes(const Text& fileBytes, Sink& sink) {
  script_walk_detail::FileBytesCursor<Text> cursor(fileBytes);
  script_walk_detail::Walk(cursor, sink);
}

// The walk, collected.
std::vector<ScriptStep> ScriptSteps(std::string_view scriptText);
std::vector<ScriptStep> ScriptStepsOfFileBytes(std::string_view fileBytes);
