// SPDX-License-Identifier: MIT
#pragma once

#include "station/stationprotocol.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// What a station says of the messages it refuses, so that a flood of them cannot fill a
// log: the first of a kind is said at once; more of the same kind, each within a second
// of the one before, are counted and said as one line, once they have stopped for a
// second, when another kind is refused, or a minute after the count began.
class RefusalLog {
public:
  using Clock = std::chrono::steady_clock;

  // The lines to say now for a message refused at now (none while it is counted).
  std::vector<std::string> Refuse(const StationRefusal& refusal, Clock::time_point now);
  // The count's line when it is due at now.
  std::vector<std::string> Due(Clock::time_point now);

private:
  void SayCount(std::vector<std::string>& lines);

  std::string m_kind;
  std::string m_lastWhy;
  std::size_t m_repeats = 0;
  Clock::time_point m_lastAt;
  Clock::time_point m_countFrom;
};
