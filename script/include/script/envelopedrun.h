// SPDX-License-Identifier: MIT
#pragma once

#include "envelope/envelope.h"
#include "script/scriptwalk.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// One byte that reaches the lines, from the run's first write on.
struct EnvelopedWrite {
  std::chrono::nanoseconds at{};
  std::uint8_t byte = 0;
  std::size_t step = 0; // the write that asked for it, or the wait during which the envelope wrote it
};

// Where the envelope acts, and at which step of the walk.
struct EnvelopeSpot {
  std::size_t step = 0;
  EnvelopeAct act;
};

struct EnvelopedRun {
  std::vector<EnvelopedWrite> writes;
  std::vector<EnvelopeSpot> spots;
};

// A run's steps through the same envelope a run's output has, on the script's own clock:
// each wait lasting its iterations of a delay unit of unitLength, each write taking no
// time.
EnvelopedRun EnvelopeSteps(const std::vector<ScriptStep>& steps, const EnvelopeRules& rules,
                           std::chrono::nanoseconds unitLength);
