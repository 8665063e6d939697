// SPDX-License-Identifier: MIT
#include "script/scriptwalk.h"

namespace {

// The run reads a script with a cursor that moves by fixed counts of characters, not by
// tokens: the keyword is skipped by its first letter, a value is taken to be up to three
// digits and a delay up to four. Scripts depend on exactly these counts.
class Cursor {
public:
  explicit Cursor(std::string_view text) : m_text(ReadablePart(text)) {}

  char Current() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }
  bool AtEnd() const { return m_position >= m_text.size(); }
  bool OnComma() const { return Current() == ','; }
  std::size_t Position() const { return m_position; }

  // Stops on the terminating zero rather than pass it.
  void Advance(std::size_t count) {
    const std::size_t left = m_text.size() - m_position;
    m_position += count < left ? count : left;
  }

  // The number at the cursor, which does not move.
  std::int32_t ReadNumber() const { return ReadNumberAt(m_text, m_position).value; }

private:
  std::string_view m_text;
  std::size_t m_position = 0;
};

std::size_t KeywordLength(char first) {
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

class CollectingSink final : public IScriptSink {
public:
  explicit CollectingSink(std::vector<ScriptStep>& steps) : m_steps(steps) {}
  void OnStep(const ScriptStep& step) override { m_steps.push_back(step); }

private:
  std::vector<ScriptStep>& m_steps;
};

} // namespace

void WalkScript(std::string_view scriptText, IScriptSink& sink) {
  Cursor cursor(scriptText);
  cursor.Advance(KeywordLength(cursor.Current()));

  while (!cursor.AtEnd()) {
    const std::int32_t value = cursor.ReadNumber();
    sink.OnStep({ScriptStep::Kind::Write, value, 0, cursor.Position(), false});

    // Past the value and its comma.
    cursor.Advance(1);
    cursor.Advance(cursor.OnComma() ? 1 : 2);
    if (cursor.OnComma())
      cursor.Advance(1);

    const std::int32_t delay = cursor.ReadNumber();
    const std::int32_t bound = SpinBound(delay);
    sink.OnStep({ScriptStep::Kind::Wait, delay, bound > 0 ? bound : 0, cursor.Position(), false});

    // Past a delay of up to three digits and its comma, or four digits and any one
    // character.
    cursor.Advance(1);
    if (!cursor.OnComma()) {
      cursor.Advance(1);
      if (!cursor.OnComma()) {
        cursor.Advance(1);
        if (!cursor.OnComma())
          cursor.Advance(1);
      }
    }
    cursor.Advance(1);
  }
  sink.OnStep({ScriptStep::Kind::Write, 0, 0, cursor.Position(), true});
}

std::vector<ScriptStep> ScriptSteps(std::string_view scriptText) {
  std::vector<ScriptStep> steps;
  CollectingSink sink(steps);
  WalkScript(scriptText, sink);
  return steps;
}
