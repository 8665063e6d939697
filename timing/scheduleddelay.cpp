// SPDX-License-Identifier: MIT
#include "timing/scheduleddelay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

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

void MonotonicClock::BeginRun() {
  m_savedTimerSlack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  if (!m_realtimePriority)
    return;
  sched_param saved{};
  if (::pthread_getschedparam(::pthread_self(), &m_savedPolicy, &saved) != 0)
    return;
  m_savedPriority = saved.sched_priority;
  sched_param wanted{};
  wanted.sched_priority = *m_realtimePriority;
  m_realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &wanted) == 0;
}

void MonotonicClock::EndRun() {
  if (m_savedTimerSlack > 0)
    ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_savedTimerSlack), 0, 0, 0);
  if (m_realtime) {
    sched_param saved{};
    saved.sched_priority = m_savedPriority;
    ::pthread_setschedparam(::pthread_self(), m_savedPolicy, &saved);
    m_realtime = false;
  }
}

ScheduledDelay::ScheduledDelay(std::chrono::nanoseconds unitLength, IRunClock& clock)
    : m_unitLength(unitLength), m_clock(clock) {}

void ScheduledDelay::BeginRun() {
  m_clock.BeginRun();
  m_deadline = m_clock.Now();
  m_lastSleep = m_deadline;
  m_lateness.Clear();
}

void ScheduledDelay::EndRun() { m_clock.EndRun(); }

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
  std::chrono::nanoseconds now = m_clock.Now();
  if (m_clock.IsRealtime() && now - m_lastSleep > MAX_BUSY_STRETCH) {
    m_clock.SleepUntil(now + BUSY_REST);
    now = m_lastSleep = m_clock.Now();
  }
  const std::chrono::nanoseconds wakeUp =
      m_deadline - std::min({m_learntTail, MAX_SPIN_TAIL, length / WAIT_PER_SPIN_TAIL});
  if (now < wakeUp) {
    SleepUntil(wakeUp);
    now = m_lastSleep = m_clock.Now();
    if (StopRequested())
      return;
    Learn(now - wakeUp);
  }
  while (now < m_deadline) {
    if (StopRequested())
      return;
    now = m_clock.Now();
  }
  m_lateness.Add(now - m_deadline);
}

void ScheduledDelay::SleepUntil(std::chrono::nanoseconds wakeUp) {
  if (!HasStopFlag()) {
    m_clock.SleepUntil(wakeUp);
    return;
  }
  // In slices, so that a stop is seen within one of them.
  for (std::chrono::nanoseconds now = m_clock.Now(); now < wakeUp && !StopRequested(); now = m_clock.Now())
    m_clock.SleepUntil(std::min(wakeUp, now + STOP_CHECK_INTERVAL));
}

void ScheduledDelay::Learn(std::chrono::nanoseconds lateWakeUp) {
  // A quarter more than the wake-up needed, so that one as late again still ends on time.
  const std::chrono::nanoseconds wanted = std::min(lateWakeUp + lateWakeUp / 4, MAX_SPIN_TAIL);
  if (wanted > m_learntTail)
    m_learntTail = wanted;
  else
    m_learntTail -= (m_learntTail - wanted) / TAIL_DECAY;
}
