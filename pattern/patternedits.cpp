// SPDX-License-Identifier: MIT
#include "pattern/patternedits.h"

#include <algorithm>

namespace {

// The span as it lies within the steps.
StepSpan Within(const PatternSteps& steps, StepSpan span) {
  const std::size_t first = std::min(span.first, steps.size());
  return {first, std::min(span.count, steps.size() - first)};
}

auto Begin(PatternSteps& steps, std::size_t at) { return steps.begin() + static_cast<std::ptrdiff_t>(at); }

std::int32_t ClampedWait(std::int64_t wait) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(wait, 0, MAX_STEP_WAIT));
}

} // namespace

PatternSteps InsertSteps(PatternSteps steps, std::size_t at, std::span<const PatternStep> inserted) {
  steps.insert(Begin(steps, std::min(at, steps.size())), inserted.begin(), inserted.end());
  return steps;
}

PatternSteps DeleteSteps(PatternSteps steps, StepSpan span) {
  span = Within(steps, span);
  steps.erase(Begin(steps, span.first), Begin(steps, span.first + span.count));
  return steps;
}

PatternSteps MoveSteps(PatternSteps steps, StepSpan span, int by) {
  span = Within(steps, span);
  if (span.count == 0)
    return steps;
  if (by < 0 && span.first > 0)
    std::rotate(Begin(steps, span.first - 1), Begin(steps, span.first),
                Begin(steps, span.first + span.count));
  else if (by > 0 && span.first + span.count < steps.size())
    std::rotate(Begin(steps, span.first), Begin(steps, span.first + span.count),
                Begin(steps, span.first + span.count + 1));
  return steps;
}

PatternSteps RepeatSteps(PatternSteps steps, StepSpan span, int times) {
  span = Within(steps, span);
  const PatternSteps copied(Begin(steps, span.first), Begin(steps, span.first + span.count));
  for (int copy = 1; copy < times; ++copy)
    steps.insert(Begin(steps, span.first + span.count), copied.begin(), copied.end());
  return steps;
}

PatternSteps ToggleRow(PatternSteps steps, StepSpan span, int line) {
  span = Within(steps, span);
  const auto bit = static_cast<std::uint8_t>(1u << line);
  const auto first = Begin(steps, span.first);
  const auto last = Begin(steps, span.first + span.count);
  const bool anyOff =
      std::any_of(first, last, [bit](const PatternStep& step) { return !(step.lamps & bit); });
  for (auto step = first; step != last; ++step)
    step->lamps = static_cast<std::uint8_t>(anyOff ? step->lamps | bit : step->lamps & ~bit);
  return steps;
}

PatternSteps ToggleColumns(PatternSteps steps, StepSpan span) {
  span = Within(steps, span);
  const auto first = Begin(steps, span.first);
  const auto last = Begin(steps, span.first + span.count);
  const bool anyOff = std::any_of(first, last, [](const PatternStep& step) { return step.lamps != 0xFF; });
  for (auto step = first; step != last; ++step)
    step->lamps = anyOff ? 0xFF : 0;
  return steps;
}

PatternSteps SetLamp(PatternSteps steps, std::size_t step, int line, bool on) {
  if (step < steps.size()) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    steps[step].lamps = static_cast<std::uint8_t>(on ? steps[step].lamps | bit : steps[step].lamps & ~bit);
  }
  return steps;
}

PatternSteps SetWaits(PatternSteps steps, StepSpan span, std::int64_t wait) {
  span = Within(steps, span);
  for (std::size_t at = span.first; at < span.first + span.count; ++at)
    steps[at].wait = ClampedWait(wait);
  return steps;
}

PatternSteps ChangeWaits(PatternSteps steps, StepSpan span, int by) {
  span = Within(steps, span);
  for (std::size_t at = span.first; at < span.first + span.count; ++at)
    steps[at].wait = ClampedWait(std::int64_t(steps[at].wait) + by);
  return steps;
}
