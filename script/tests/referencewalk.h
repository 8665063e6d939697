// SPDX-License-Identifier: MIT
#pragma once

// The walk as it was first written, for comparison: a copy of the text cut at its zero
// byte, and every number read afresh from the cursor, white space and all. Slow on long
// runs of blanks or digits, and plainly right.

#include "script/scriptwalk.h"

#include <string>
#include <vector>

inline std::vector<ScriptStep> ReferenceSteps(const std::string& fullText) {
  const std::string text = fullText.substr(0, fullText.find('\0'));
  std::size_t at = 0;
  const auto current = [&] { return at < text.size() ? text[at] : '\0'; };
  const auto advance = [&](std::size_t count) { at = std::min(at + count, text.size()); };
  const auto readNumber = [&] {
    std::size_t from = at;
    while (from < text.size() && IsScriptSpace(text[from]))
      ++from;
    bool negative = false;
    if (from < text.size() && (text[from] == '+' || text[from] == '-'))
      negative = text[from++] == '-';
    std::uint32_t magnitude = 0;
    for (; from < text.size() && text[from] >= '0' && text[from] <= '9'; ++from)
      magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[from] - '0');
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  };
  std::vector<ScriptStep> steps;
  switch (current()) {
  case ' ':
    advance(1);
    break;
  case 't':
    advance(2);
    break;
  case 'u':
    advance(3);
    break;
  default:
    advance(4);
  }
  while (at < text.size()) {
    steps.push_back({ScriptStep::Kind::Write, readNumber(), 0, at, false});
    advance(1);
    advance(current() == ',' ? 1 : 2);
    if (current() == ',')
      advance(1);
    const std::int32_t delay = readNumber();
    steps.push_back({ScriptStep::Kind::Wait, delay, std::max(SpinBound(delay), 0), at, false});
    advance(1);
    if (current() != ',') {
      advance(1);
      if (current() != ',') {
        advance(1);
        if (current() != ',')
          advance(1);
      }
    }
    advance(1);
  }
  steps.push_back({ScriptStep::Kind::Write, 0, 0, at, true});
  return steps;
}
