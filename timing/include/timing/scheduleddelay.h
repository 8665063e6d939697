// SPDX-License-Identifier: MIT
#pragma once

#include "timing/delay.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The delay-unit setting: one delay unit is a spin round (SPIN_ROUND_ITERATIONS of the
// busy loop, as long as the processor makes it), or a fixed unit length of real time.
struct DelayUnitSetting {
  std::optional<std::chrono::nanoseconds> length; // none: the spin

  bool IsSpin() const { return !length.has_value(); }
  // "spin", "500us", "1ms".
  std::string ToString() const;
};

inline constexpr std::string_view DELAY_UNIT_SETTING_CHOICES =
    "spin, or a duration from 1us to 1s with its unit (500us, 1ms, 10ms)";

// "spin", or a whole number with us, µs, ms or s, from 1 µs to 1 s.
std::optional<DelayUnitSetting> ParseDelayUnitSetting(std::string_view text);

// The monotonic clock of a run, and a way to sleep until a moment on it.
class IRunClock {
public:
  virtual ~IRunClock() = default;
  virtual std::chrono::nanoseconds Now() = 0;
  virtual void SleepUntil(std::chrono::nanoseconds moment) = 0;
};

// CLOCK_MONOTONIC, with absolute sleeps that go on after a signal handler returns.
class MonotonicClock final : public IRunClock {
public:
  std::chrono::nanoseconds Now() override;
  void SleepUntil(std::chrono::nanoseconds moment) override;
};

// Waits of a fixed unit length, each ending at its deadline: the run's start plus every wait
// so far. Neither the writes' own cost nor a late wake-up adds up over a long script.
// A long wait sleeps until shortly before its deadline and spins on the clock for the
// rest, so the machine is not kept busy and the edge is still sharp. How long before is
// learnt: a machine whose sleeps wake up late (a busy virtual machine, say) gets a
// longer spin, up to MAX_SPIN_BEFORE_DEADLINE.
class ScheduledDelay final : public IDelay {
public:
  // The spin on the clock before each deadline, to begin with.
  static constexpr std::chrono::nanoseconds SPIN_BEFORE_DEADLINE = std::chrono::microseconds(1000);
  static constexpr std::chrono::nanoseconds MAX_SPIN_BEFORE_DEADLINE = std::chrono::milliseconds(10);
  // How often a sleep looks at the stop flag, where there is one.
  static constexpr std::chrono::nanoseconds STOP_CHECK_INTERVAL = std::chrono::milliseconds(20);

  ScheduledDelay(std::chrono::nanoseconds unitLength, IRunClock& clock);

  void BeginRun() override;
  void Wait(std::int32_t iterations) override;

  // iterations × unitLength / SPIN_ROUND_ITERATIONS; nothing for a count that does not wait.
  static std::chrono::nanoseconds WaitLength(std::int32_t iterations, std::chrono::nanoseconds unitLength);

  std::chrono::nanoseconds Deadline() const { return m_deadline; }
  std::chrono::nanoseconds SpinBeforeDeadline() const { return m_spinBefore; }

private:
  std::chrono::nanoseconds m_unitLength;
  IRunClock& m_clock;
  std::chrono::nanoseconds m_deadline{};
  std::chrono::nanoseconds m_spinBefore = SPIN_BEFORE_DEADLINE;
};
