// SPDX-License-Identifier: MIT
#pragma once

#include "pattern/patterntext.h"

#include <cstddef>
#include <span>
#include <vector>

// The step editor's edits, each giving the steps after it. Spans reaching past the end are
// cut to it; waits stay within 0 to MAX_STEP_WAIT.
using PatternSteps = std::vector<PatternStep>;

struct StepSpan {
  std::size_t first = 0;
  std::size_t count = 0;
};

PatternSteps InsertSteps(PatternSteps steps, std::size_t at, std::span<const PatternStep> inserted);
PatternSteps DeleteSteps(PatternSteps steps, StepSpan span);
// The span one step earlier (by -1) or later (by +1); where it already is at that end, as
// it was.
PatternSteps MoveSteps(PatternSteps steps, StepSpan span, int by);
// The span times times in a row where it stood (times 1 changes nothing).
PatternSteps RepeatSteps(PatternSteps steps, StepSpan span, int times);
// Line 0 to 7 of each step of the span switched: all on when any was off, else all off.
PatternSteps ToggleRow(PatternSteps steps, StepSpan span, int line);
// Every lamp of the span's steps switched: all on when any was off, else all off.
PatternSteps ToggleColumns(PatternSteps steps, StepSpan span);
PatternSteps SetLamp(PatternSteps steps, std::size_t step, int line, bool on);
PatternSteps SetWaits(PatternSteps steps, StepSpan span, std::int64_t wait);
PatternSteps ChangeWaits(PatternSteps steps, StepSpan span, int by);
