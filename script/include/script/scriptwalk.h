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
  // Counted in the script text, also when the walk reads a file's bytes.
  std::size_t offset = 0;
  // The write of 0 that ends every run.
  bool endsRun = false;

  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// A walk hands its steps, in the order the run performs them, to a sink: any object with
// OnStep(const ScriptStep&). It reads its characters from a text: std::string_view, or
// any object with size() and operator[] giving char (a test's text that counts each
// character read).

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
// walk: a run of white space or of digits is scanned once, however many readings start
// inside it. (A cursor that moves a few characters per number would otherwise rescan a
// long run of blanks or digits at every step.)
template <class Text>
class ForwardNumberReader {
public:
  constexpr explicit ForwardNumberReader(const Text& text) : m_text(text) {}

  constexpr NumberReading At(std::size_t at) {
    // [m_spaceFrom, m_spaceEnd) is white space, and so are the digits' bounds below.
    if (at < m_spaceFrom || at > m_spaceEnd)
      m_spaceFrom = m_spaceEnd = at;
    while (m_spaceEnd < m_text.size() && IsScriptSpace(m_text[m_spaceEnd]))
      ++m_spaceEnd;
    const std::size_t start = m_spaceEnd;

    std::size_t first = start;
    bool negative = false;
    if (first < m_text.size() && (m_text[first] == '+' || m_text[first] == '-')) {
      negative = m_text[first] == '-';
      ++first;
    }
    if (first < m_digitsFrom || first > m_digitsEnd)
      m_digitsFrom = m_digitsEnd = first;
    while (m_digitsEnd < m_text.size() && IsScriptDigit(m_text[m_digitsEnd]))
      ++m_digitsEnd;
    const std::size_t end = m_digitsEnd;

    // 10^32 is a multiple of 2^32: only the last 32 digits count in a wrapping value.
    std::uint32_t magnitude = 0;
    for (std::size_t digit = end - first > 32 ? end - 32 : first; digit < end; ++digit)
      magnitude = magnitude * 10u + static_cast<std::uint32_t>(m_text[digit] - '0');
    return {start, end, end - first, static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude)};
  }

private:
  const Text& m_text;
  std::size_t m_spaceFrom = 0;
  std::size_t m_spaceEnd = 0;
  std::size_t m_digitsFrom = 0;
  std::size_t m_digitsEnd = 0;
};

constexpr NumberReading ReadNumberAt(std::string_view text, std::size_t at) {
  return ForwardNumberReader<std::string_view>(text).At(at);
}

namespace script_walk_detail {

// A script text as the script box holds it, read where it is. Ends at the text's end or
// its first zero byte.
template <class Text>
class TextCursor {
public:
  constexpr explicit TextCursor(const Text& text) : m_text(text), m_reader(text) {}

  constexpr char Current() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
  constexpr bool AtEnd() const { return Current() == '\0'; }
  // One character on; stops on the end rather than pass it.
  constexpr void Advance() {
    if (!AtEnd())
      ++m_at;
  }
  constexpr std::size_t Offset() const { return m_at; }
  constexpr std::int32_t ReadNumber() { return m_reader.At(m_at).value; }

private:
  const Text& m_text;
  ForwardNumberReader<Text> m_reader;
  std::size_t m_at = 0;
};

// A script file's bytes, read where they are as the text they load as: a line feed
// without a carriage return before it counts as CR LF, and a last line without a line
// feed ends with CR LF (ScriptTextFromFileBytes). Offsets count in that text.
template <class Text>
class FileBytesCursor {
public:
  constexpr explicit FileBytesCursor(const Text& bytes)
      : m_bytes(bytes), m_reader(bytes), m_size(bytes.size()),
        m_lineEndAdded(m_size > 0 && bytes[m_size - 1] != '\n' ? 2 : 0), m_onAddedReturn(IsBareLineFeed(0)) {}

  constexpr char Current() const {
    if (m_onAddedReturn)
      return '\r';
    if (m_at < m_size)
      return m_bytes[m_at];
    return m_at - m_size < m_lineEndAdded ? "\r\n"[m_at - m_size] : '\0';
  }
  constexpr bool AtEnd() const { return Current() == '\0'; }
  constexpr void Advance() {
    if (m_onAddedReturn) {
      m_onAddedReturn = false;
    } else if (AtEnd()) {
      return;
    } else {
      ++m_at;
      m_onAddedReturn = IsBareLineFeed(m_at);
    }
    ++m_offset;
  }
  constexpr std::size_t Offset() const { return m_offset; }
  // The added CR and LF are white space: a number reads the same from the bytes.
  constexpr std::int32_t ReadNumber() { return m_reader.At(m_at < m_size ? m_at : m_size).value; }

private:
  constexpr bool IsBareLineFeed(std::size_t at) const {
    return at < m_size && m_bytes[at] == '\n' && (at == 0 || m_bytes[at - 1] != '\r');
  }

  const Text& m_bytes;
  ForwardNumberReader<Text> m_reader;
  std::size_t m_size;
  std::size_t m_lineEndAdded;
  std::size_t m_at = 0;
  std::size_t m_offset = 0;
  bool m_onAddedReturn;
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

// The run reads a script with a cursor that moves by fixed counts of characters, not by
// tokens: the keyword is skipped by its first letter, a value is taken to be up to three
// digits and a delay up to four. Scripts depend on exactly these counts.
template <class Cursor, class Sink>
constexpr void Walk(Cursor& cursor, Sink& sink) {
  for (std::size_t skip = KeywordLength(cursor.Current()); skip > 0; --skip)
    cursor.Advance();

  while (!cursor.AtEnd()) {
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
