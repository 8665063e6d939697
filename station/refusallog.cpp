// SPDX-License-Identifier: MIT
#include "station/refusallog.h"

namespace {

// Collapses a burst of refusals of one kind into its first line plus counts: a repeat is one
// arriving under QUIET after the previous refusal, so a steady flood stays one burst.
constexpr std::chrono::seconds QUIET{1};
constexpr std::chrono::seconds LONGEST_COUNT{60};

} // namespace

void RefusalLog::SayCount(std::vector<std::string>& lines) {
  if (m_repeats == 0)
    return;
  lines.push_back("refused " + std::to_string(m_repeats) + " more like it, the last: " + m_lastWhy);
  m_repeats = 0;
}

std::vector<std::string> RefusalLog::Refuse(const StationRefusal& refusal, Clock::time_point now) {
  std::vector<std::string> lines;
  // Compared before m_lastAt moves on. Refusals at 0, 0.5 and 0.9 s give one full line, then Due
  // at 1.9 s reports 2 more.
  const bool repeated = !m_kind.empty() && refusal.kind == m_kind && now - m_lastAt < QUIET;
  m_lastAt = now;
  if (repeated) {
    if (m_repeats++ == 0)
      m_countFrom = now;
    m_lastWhy = refusal.why;
    if (now - m_countFrom >= LONGEST_COUNT)
      SayCount(lines);
    return lines;
  }
  // A count still pending for the earlier burst goes out before the new line, keeping the order of
  // events.
  SayCount(lines);
  m_kind = refusal.kind;
  lines.push_back("refused: " + refusal.why);
  return lines;
}

std::vector<std::string> RefusalLog::Due(Clock::time_point now) {
  std::vector<std::string> lines;
  if (m_repeats > 0 && (now - m_lastAt >= QUIET || now - m_countFrom >= LONGEST_COUNT))
    SayCount(lines);
  return lines;
}
