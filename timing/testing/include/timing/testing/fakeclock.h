// SPDX-License-Identifier: MIT
#pragma once

// Test support: a run clock that moves only when asked to. Every reading costs a
// microsecond (so that a spin on it ends), a sleep wakes up late by a set amount, and
// work is added by hand. A hook seen at each sleep lets a test act in the middle of a
// wait (set a stop flag, say).

#include "timing/scheduleddelay.h"

#include <algorithm>
#include <functional>
#include <vector>

class FakeClock final : public IRunClock {
public:
  std::chrono::nanoseconds Now() override {
    m_now += std::chrono::microseconds(1);
    return m_now;
  }
  void SleepUntil(std::chrono::nanoseconds moment) override {
    m_sleeps.push_back(moment);
    if (m_onSleep)
      m_onSleep();
    m_now = std::max(m_now, moment + m_lateWakeUp);
  }

  bool IsRealtime() const override { return m_realtime; }

  void Work(std::chrono::nanoseconds length) { m_now += length; }
  void SetRealtime(bool realtime) { m_realtime = realtime; }
  void SetLateWakeUp(std::chrono::nanoseconds late) { m_lateWakeUp = late; }
  void SetOnSleep(std::function<void()> onSleep) { m_onSleep = std::move(onSleep); }
  std::chrono::nanoseconds Current() const { return m_now; }
  const std::vector<std::chrono::nanoseconds>& Sleeps() const { return m_sleeps; }

private:
  std::chrono::nanoseconds m_now = std::chrono::seconds(5);
  std::chrono::nanoseconds m_lateWakeUp{};
  std::function<void()> m_onSleep;
  bool m_realtime = false;
  std::vector<std::chrono::nanoseconds> m_sleeps;
};
