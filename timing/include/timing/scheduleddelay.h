// SPDX-License-Identifier: MIT
#pragma once

#include "timing/delay.h"
#include "timing/lateness.h"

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

// The monotonic clock of a run, a way to sleep until a moment on it, and what the run
// thread is given for a run's length.
class IRunClock {
public:
  virtual ~IRunClock() = default;
  virtual std::chrono::nanoseconds Now() = 0;
  virtual void SleepUntil(std::chrono::nanoseconds moment) = 0;
  // Called on the run thread as a run begins and ends.
  virtual void BeginRun() {}
  virtual void EndRun() {}
  // Whether the run thread has real-time scheduling: it must then leave the processor now
  // and then even when the script gives it no time to (the kernel throttles a real-time
  // thread that never does, for tens of milliseconds).
  virtual bool IsRealtime() const { return false; }
};

// CLOCK_MONOTONIC, with absolute sleeps that go on after a signal handler returns. For a
// run, the thread's timer slack is the least the kernel allows (1 ns instead of 50 µs, by
// which a sleep may otherwise end late) and, with a real-time priority, the thread asks
// for SCHED_FIFO; both are put back after the run.
class MonotonicClock final : public IRunClock {
public:
  // realtimePriority: none for normal scheduling.
  explicit MonotonicClock(std::optional<int> realtimePriority = std::nullopt)
      : m_realtimePriority(realtimePriority) {}

  std::chrono::nanoseconds Now() override;
  void SleepUntil(std::chrono::nanoseconds moment) override;
  void BeginRun() override;
  void EndRun() override;
  bool IsRealtime() const override { return m_realtime; }

private:
  std::optional<int> m_realtimePriority;
  long m_savedTimerSlack = 0;
  int m_savedPolicy = 0;
  int m_savedPriority = 0;
  bool m_realtime = false;
};

// Waits of a fixed unit length, each ending at its deadline: the run's start plus every
// wait so far. Neither the writes' own cost nor a late wake-up adds up over a long
// script. A wait sleeps on the clock until a short spin tail before its deadline and
// spins the tail, so that the machine is not kept busy and the edge is still sharp. The
// tail follows how late this machine's sleeps wake up: it grows at once after a late
// wake-up and shrinks again over the following waits. It is never more than MAX_SPIN_TAIL
// nor a 1/WAIT_PER_SPIN_TAIL share of the wait, so a run of short waits spins at most that
// share of its time.
class ScheduledDelay final : public IDelay {
public:
  static constexpr std::chrono::nanoseconds MAX_SPIN_TAIL = std::chrono::microseconds(50);
  static constexpr int WAIT_PER_SPIN_TAIL = 100;
  // The tail to begin with, before a wake-up has been seen.
  static constexpr std::chrono::nanoseconds FIRST_SPIN_TAIL = std::chrono::microseconds(20);
  // A tail longer than the wake-ups need shrinks by 1/TAIL_DECAY of the excess per sleep.
  static constexpr int TAIL_DECAY = 16;
  // How often a sleep looks at the stop flag, where there is one.
  static constexpr std::chrono::nanoseconds STOP_CHECK_INTERVAL = std::chrono::milliseconds(20);
  // A real-time run thread that has not slept for MAX_BUSY_STRETCH sleeps for BUSY_REST,
  // well inside the share of the processor the kernel leaves real-time threads.
  static constexpr std::chrono::nanoseconds MAX_BUSY_STRETCH = std::chrono::milliseconds(100);
  static constexpr std::chrono::nanoseconds BUSY_REST = std::chrono::milliseconds(10);

  ScheduledDelay(std::chrono::nanoseconds unitLength, IRunClock& clock);

  void BeginRun() override;
  void EndRun() override;
  void Wait(std::int32_t iterations) override;
  const LatenessRecord* LastRunLateness() const override { return &m_lateness; }

  // iterations × unitLength / SPIN_ROUND_ITERATIONS; nothing for a count that does not wait.
  static std::chrono::nanoseconds WaitLength(std::int32_t iterations, std::chrono::nanoseconds unitLength);

  std::chrono::nanoseconds Deadline() const { return m_deadline; }
  // The spin tail the next long wait would spin, before its bounds for a short wait.
  std::chrono::nanoseconds LearntSpinTail() const { return m_learntTail; }

private:
  void SleepUntil(std::chrono::nanoseconds wakeUp);
  void Learn(std::chrono::nanoseconds lateWakeUp);

  std::chrono::nanoseconds m_unitLength;
  IRunClock& m_clock;
  std::chrono::nanoseconds m_deadline{};
  std::chrono::nanoseconds m_learntTail = FIRST_SPIN_TAIL;
  std::chrono::nanoseconds m_lastSleep{};
  LatenessRecord m_lateness;
};
