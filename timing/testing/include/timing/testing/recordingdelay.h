// SPDX-License-Identifier: MIT
#pragma once

// Test support: a delay that notes each wait as "spin N" instead of waiting, in one list
// with whatever else the test notes there (the port's writes, say), so that the order of
// writes and waits can be compared.

#include "timing/delay.h"

#include <QStringList>

class RecordingDelay final : public IDelay {
public:
  explicit RecordingDelay(QStringList& events) : m_events(events) {}
  void Wait(std::int32_t iterations) override { m_events << "spin " + QString::number(iterations); }

private:
  QStringList& m_events;
};
