// SPDX-License-Identifier: MIT
#include "script/envelopedrun.h"

#include "bytetext/bytetext.h"

EnvelopedRun EnvelopeSteps(const std::vector<ScriptStep>& steps, const EnvelopeRules& rules,
                           std::chrono::nanoseconds unitLength) {
  CEnvelope envelope(rules);
  EnvelopedRun run;
  const auto record = [&](std::size_t step, std::chrono::nanoseconds at, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes)
      run.writes.push_back({at, byte, step});
    for (const EnvelopeAct& act : envelope.TakeActs())
      run.spots.push_back({step, act});
  };
  std::chrono::nanoseconds now{0};
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const ScriptStep& step = steps[at];
    if (step.kind == ScriptStep::Kind::Write) {
      record(at, now, envelope.Ask(LowByte(step.numberRead), now));
      continue;
    }
    if (step.iterations <= 0)
      continue;
    const std::chrono::nanoseconds end = now + unitLength * step.iterations / SPIN_ROUND_ITERATIONS;
    for (auto next = envelope.NextChange(); next && *next < end; next = envelope.NextChange())
      record(at, *next, envelope.Advance(*next));
    now = end;
  }
  return run;
}
