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
  // The signed 32-bit number read: the value written, or the delay in units.
  std::int32_t number = 0;
  // Waits: the iterations the spin counts (0 when the delay does not wait).
  std::int32_t iterations = 0;
  // Where the cursor stood when the number was read; the final write stands at the end.
  std::size_t offset = 0;
  // The write of 0 that ends every run.
  bool final = false;

  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// Receives the steps of a walk in the order the run performs them.
class IScriptSink {
public:
  virtual ~IScriptSink() = default;
  virtual void OnStep(const ScriptStep& step) = 0;
};

// Reads a script text the way the run does, without touching the port or waiting.
// The text ends at its first zero byte. Allocates nothing.
void WalkScript(std::string_view scriptText, IScriptSink& sink);

// The same walk, collected.
std::vector<ScriptStep> ScriptSteps(std::string_view scriptText);
