// SPDX-License-Identifier: MIT
#include "timing/scheduleddelay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>

using namespace std::chrono_literals;

std::string DelayUnitSetting::ToString() const {
  if (IsSpin())
    return "spin";
  const auto nanoseconds = length->count();
  if (nanoseconds % 1'000'000'000 == 0)
    return std::to_string(nanoseconds / 1'000'000'000) + "s";
  if (nanoseconds % 1'000'000 == 0)
    return std::to_string(nanoseconds / 1'000'000) + "ms";
  return std::to_string(nanoseconds / 1'000) + "us";
}

std::optional<DelayUnitSetting> ParseDelayUnitSetting(std::string_view text) {
  if (text == "spin")
    return DelayUnitSetting{};
  long long count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end == text.data() || count <= 0)
    return std::nullopt;
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  long long nanosecondsPerCount = 0;
  if (unit == "us" || unit == "µs")
    nanosecondsPerCount = 1'000;
  else if (unit == "ms")
    nanosecondsPerCount = 1'000'000;
  else if (unit == "s")
    nanosecondsPerCount = 1'000'000'000;
  else
    return std::nullopt;
  if (count > 1'000'000'000 / nanosecondsPerCount)
    return std::nullopt;
  return DelayUnitSetting{std::chrono::nanoseconds(count * nanosecondsPerCount)};
}

std::chrono::nanoseconds MonotonicClock::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void MonotonicClock::SleepUntil(std::chrono::nanoseconds moment) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(moment);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>((moment - seconds).count());
  // An absolute sleep resumed after a signal still ends at the same moment.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

ScheduledDelay::ScheduledDelay(std::chrono::nanoseconds unitLength, IRunClock& clock)
    : m_unitLength(unitLength), m_clock(clock) {}

void ScheduledDelay::BeginRun() { m_deadline = m_clock.Now(); }

std::chrono::nanoseconds ScheduledDelay::WaitLength(std::int32_t iterations,
                                                    std::chrono::nanoseconds unitLength) {
  if (iterations <= 0)
    return 0ns;
  // At most 2^31 iterations × 1 s: well inside 64 bits of nanoseconds.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(iterations) * unitLength.count() /
                                  SPIN_ROUND_ITERATIONS);
}

void ScheduledDelay::Wait(std::int32_t iterations) {
  const std::chrono::nanoseconds length = WaitLength(iterations, m_unitLength);
  if (length == 0ns)
    return;
  m_deadline += length;
  const std::chrono::nanoseconds wakeUp = m_deadline - m_spinBefore;
  if (m_clock.Now() < wakeUp) {
    if (HasStopFlag()) {
      // In slices, so that a stop is seen within one of them.
      for (auto now = m_clock.Now(); now < wakeUp && !StopRequested(); now = m_clock.Now())
        m_clock.SleepUntil(std::min(wakeUp, now + STOP_CHECK_INTERVAL));
    } else {
      m_clock.SleepUntil(wakeUp);
    }
    // A wake-up later than the spin can absorb: spin longer from now on.
    const std::chrono::nanoseconds late = m_clock.Now() - wakeUp;
    if (late + SPIN_BEFORE_DEADLINE / 2 > m_spinBefore)
      m_spinBefore = std::min(late + SPIN_BEFORE_DEADLINE / 2, MAX_SPIN_BEFORE_DEADLINE);
  }
  while (m_clock.Now() < m_deadline && !StopRequested()) {
  }
}
