// SPDX-License-Identifier: MIT
// What trace, time and chart share: a script's text loaded, a delay unit's length, and the
// run through the safety envelope.
#include "commands.h"

#include "files/fileerror.h"
#include "settings/programsettings.h"
#include "timing/scheduleddelay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

bool Load(const std::string& path, std::string& text, ScriptToolContext& context,
          std::string (*load)(const std::string&)) {
  try {
    text = load(path);
    return true;
  } catch (const FileError& error) {
    Fail(context, 1, error.what());
    return false;
  }
}

WaitTiming TimingOf(const Settings& settings, ScriptToolContext& context) {
  const SettingValue& setting = settings.Get("delay-unit");
  const DelayUnitSetting unit = *ParseDelayUnitSetting(setting.value);
  if (!unit.IsSpin()) {
    const double seconds = std::chrono::duration<double>(*unit.length).count() / SPIN_ROUND_ITERATIONS;
    return {seconds, seconds, "delay unit " + unit.ToString() + ", " + setting.origin};
  }
  const SpinCost cost = MeasureSpinCost(context.delay);
  char text[200];
  std::snprintf(text, sizeof text,
                "delay unit: the busy spin, %s; one unit measured here at %.3f–%.3f µs, and it changes with "
                "the processor's clock",
                setting.origin.c_str(), cost.fastest * SPIN_ROUND_ITERATIONS * 1e6,
                cost.slowest * SPIN_ROUND_ITERATIONS * 1e6);
  return {cost.fastest, cost.slowest, text};
}

std::chrono::nanoseconds UnitLengthOf(const Settings& settings, ScriptToolContext& context,
                                      const WaitTiming* timing) {
  const DelayUnitSetting unit = *ParseDelayUnitSetting(settings.Value("delay-unit"));
  if (!unit.IsSpin())
    return *unit.length;
  const WaitTiming measured = timing ? *timing : TimingOf(settings, context);
  // Rounded by <chrono>, not llround: the one call into the maths library would load it at
  // every start of the program.
  return std::chrono::round<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::nano>(measured.fastest * SPIN_ROUND_ITERATIONS * 1e9));
}

std::optional<EnvelopedRun> EnvelopedRunOf(const ScriptTrace& trace, const Settings& settings,
                                           ScriptToolContext& context, const WaitTiming* timing) {
  const EnvelopeRules rules = EnvelopeRulesOf(settings);
  if (rules.IsEmpty())
    return std::nullopt;
  return EnvelopeSteps(trace.steps, rules, UnitLengthOf(settings, context, timing));
}

SpinCost MeasureSpinCost(IDelay& spin) {
  // Twenty samples of 20 units, a millisecond apart: a few tens of milliseconds in all.
  constexpr std::int32_t iterations = 20 * SPIN_ROUND_ITERATIONS;
  SpinCost cost{std::numeric_limits<double>::max(), 0};
  for (int sample = 0; sample < 20; ++sample) {
    const auto start = std::chrono::steady_clock::now();
    spin.Wait(iterations);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.fastest = std::min(cost.fastest, seconds / iterations);
    cost.slowest = std::max(cost.slowest, seconds / iterations);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cost;
}
