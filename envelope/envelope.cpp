// SPDX-License-Identifier: MIT
#include "envelope/envelope.h"

#include <algorithm>
#include <utility>

namespace {

// Before any moment a clock gives, and far enough from the end to add a day to.
constexpr EnvelopeMoment LONG_AGO = EnvelopeMoment::min() / 4;

constexpr std::uint8_t Bit(unsigned line) { return static_cast<std::uint8_t>(1u << line); }
constexpr bool Has(std::uint8_t byte, unsigned line) { return ((static_cast<unsigned>(byte) >> line) & 1u) != 0; }

int LowestLine(std::uint8_t lines) {
  for (unsigned line = 0; line < 8; ++line)
    if (Has(lines, line))
      return static_cast<int>(line);
  return -1;
}

} // namespace

const char* RuleName(EnvelopeRule rule) {
  switch (rule) {
  case EnvelopeRule::MaxOn:
    return "max-on";
  case EnvelopeRule::Interlock:
    return "interlock";
  case EnvelopeRule::MinOff:
    return "min-off";
  case EnvelopeRule::None:
    break;
  }
  return "none";
}

const char* ActName(EnvelopeAct::What what) {
  switch (what) {
  case EnvelopeAct::What::SwitchedOff:
    return "off";
  case EnvelopeAct::What::HeldOff:
    return "held";
  case EnvelopeAct::What::CameOn:
    return "on";
  }
  return "";
}

// Every line starts as off since LONG_AGO, so neither a min-off nor a gap delays its first
// switch-on. m_groupOf has room for one group per line, which is why ParseInterlocks refuses a
// line named twice.
CEnvelope::CEnvelope(EnvelopeRules rules) : m_rules(std::move(rules)) {
  m_offSince.fill(LONG_AGO);
  m_onSince.fill(LONG_AGO);
  m_groupOf.fill(NO_GROUP);
  m_held.fill(EnvelopeRule::None);
  for (std::size_t group = 0; group < m_rules.interlocks.size(); ++group)
    for (unsigned line = 0; line < 8; ++line)
      if (Has(m_rules.interlocks[group], line))
        m_groupOf[line] = group;
  m_owners.assign(m_rules.interlocks.size(), -1);
}

std::uint8_t CEnvelope::HeldLines() const {
  std::uint8_t lines = 0;
  for (unsigned line = 0; line < 8; ++line)
    if (m_held[line] != EnvelopeRule::None)
      lines |= Bit(line);
  return lines;
}

bool CEnvelope::MayBeOn(unsigned line) const {
  const std::size_t group = m_groupOf[line];
  return Has(m_asked, line) && !Has(m_cut, line) && (group == NO_GROUP || m_owners[group] == static_cast<int>(line));
}

// Takes the latest of the line's own min-off end and a gap after each other line of its group.
// With D1 off since 0 ms, a min-off of 20 ms, D0 off since 18 ms and a gap of 5 ms, D1 is ready at
// 23 ms.
EnvelopeMoment CEnvelope::ReadyAt(unsigned line) const {
  EnvelopeMoment ready = m_offSince[line] + m_rules.minOff[line];
  const std::size_t group = m_groupOf[line];
  if (group != NO_GROUP)
    for (unsigned other = 0; other < 8; ++other)
      if (other != line && Has(m_rules.interlocks[group], other))
        ready = std::max(ready, m_offSince[other] + m_rules.interlockGap);
  return ready;
}

EnvelopeRule CEnvelope::HoldOf(unsigned line, EnvelopeMoment now) const {
  if (!Has(m_asked, line) || Has(m_shown, line))
    return EnvelopeRule::None;
  // Tested before the waits: a cut line would otherwise be put down to min-off, or to no rule once
  // that had ended.
  if (Has(m_cut, line))
    return EnvelopeRule::MaxOn;
  const std::size_t group = m_groupOf[line];
  if (group == NO_GROUP)
    return m_offSince[line] + m_rules.minOff[line] > now ? EnvelopeRule::MinOff : EnvelopeRule::None;
  if (m_owners[group] != static_cast<int>(line))
    return EnvelopeRule::Interlock;
  // Of the two waits, the one that ends last holds it.
  const EnvelopeMoment minOffEnd = m_offSince[line] + m_rules.minOff[line];
  if (ReadyAt(line) > now)
    return ReadyAt(line) > minOffEnd ? EnvelopeRule::Interlock : EnvelopeRule::MinOff;
  return EnvelopeRule::None;
}

// A newly asked line takes its group even from an owner that is on; otherwise the owner stays
// while it is asked. With D0 and D1 interlocked, 0x01 and then 0x03 hands the group to D1, and a
// following 0x01 gives it back to D0. Newly asked lines need no test against m_cut, which holds
// only lines that were already asked.
void CEnvelope::ChooseOwners(std::uint8_t newlyAsked) {
  for (std::size_t group = 0; group < m_owners.size(); ++group) {
    const std::uint8_t lines = m_rules.interlocks[group];
    int& owner = m_owners[group];
    if (const std::uint8_t fresh = newlyAsked & lines)
      owner = LowestLine(fresh);
    else if (owner < 0 || !Has(m_asked, static_cast<unsigned>(owner)))
      owner = LowestLine(static_cast<std::uint8_t>(m_asked & lines & ~m_cut));
  }
}

std::uint8_t CEnvelope::Settle(EnvelopeMoment now, std::vector<std::uint8_t>& writes, bool always) {
  const std::uint8_t before = m_shown;
  std::uint8_t offs = 0;
  for (unsigned line = 0; line < 8; ++line)
    if (Has(m_shown, line) && !MayBeOn(line))
      offs |= Bit(line);
  m_shown &= static_cast<std::uint8_t>(~offs);
  m_lastOffs |= offs;
  // Stamped before the switch-ons are worked out, because ReadyAt reads these moments and the gap
  // must count from this very step.
  for (unsigned line = 0; line < 8; ++line)
    if (Has(offs, line))
      m_offSince[line] = now;
  std::uint8_t ons = 0;
  for (unsigned line = 0; line < 8; ++line)
    if (!Has(m_shown, line) && MayBeOn(line) && ReadyAt(line) <= now)
      ons |= Bit(line);
  m_shown |= ons;
  for (unsigned line = 0; line < 8; ++line)
    if (Has(ons, line))
      m_onSince[line] = now;
  // One byte for both would switch lines off and on together. Going from 0x01 to 0x02 with D0 and
  // D1 interlocked and no gap writes 0x00, then 0x02; with a gap, 0x00 goes out here and Advance
  // adds 0x02 later.
  if (offs && ons)
    writes.push_back(static_cast<std::uint8_t>(before & ~offs));
  if (always || m_shown != before)
    writes.push_back(m_shown);

  // A line that takes over without a gap was never held, so NoteActs could not tell it from an
  // ordinary switch-on by the holds alone.
  std::uint8_t interlockedOn = 0;
  for (unsigned line = 0; line < 8; ++line)
    if (Has(ons, line) && m_groupOf[line] != NO_GROUP && (offs & m_rules.interlocks[m_groupOf[line]]))
      interlockedOn |= Bit(line);
  return interlockedOn;
}

// Compares the holds before and after a step, so a hold is noted when it starts or changes rule,
// not again for each write that leaves it in place. A line that comes on unheld, with no other of
// its group going off, notes nothing.
void CEnvelope::NoteActs(const std::array<EnvelopeRule, 8>& heldBefore, std::uint8_t shownBefore,
                         std::uint8_t interlockedOn, EnvelopeMoment now) {
  for (unsigned line = 0; line < 8; ++line) {
    const EnvelopeRule held = HoldOf(line, now);
    const bool cameOn = Has(m_shown, line) && !Has(shownBefore, line);
    if (held != EnvelopeRule::None && held != heldBefore[line])
      m_acts.push_back({now, line, held,
                        Has(shownBefore, line) ? EnvelopeAct::What::SwitchedOff : EnvelopeAct::What::HeldOff,
                        m_shown});
    else if (cameOn && heldBefore[line] != EnvelopeRule::None)
      m_acts.push_back({now, line, heldBefore[line], EnvelopeAct::What::CameOn, m_shown});
    else if (cameOn && Has(interlockedOn, line))
      m_acts.push_back({now, line, EnvelopeRule::Interlock, EnvelopeAct::What::CameOn, m_shown});
    m_held[line] = held;
  }
}

std::vector<std::uint8_t> CEnvelope::Ask(std::uint8_t byte, EnvelopeMoment now) {
  // What falls due at the very moment of the write follows it: a writer's 0 goes out
  // before a max-on that would have switched the same line off.
  std::vector<std::uint8_t> writes = Advance(now - EnvelopeMoment(1));
  const std::array<EnvelopeRule, 8> heldBefore = m_held;
  const std::uint8_t shownBefore = m_shown;
  // Worked out before m_asked is replaced, and ChooseOwners runs after both m_asked and m_cut are
  // updated, since it reads them. A line cut by max-on comes back after 0x00 and then 0x01, not
  // after a repeated 0x01.
  const auto newlyAsked = static_cast<std::uint8_t>(byte & ~m_asked);
  m_asked = byte;
  m_cut &= byte;
  ChooseOwners(newlyAsked);
  const std::uint8_t interlockedOn = Settle(now, writes, true);
  NoteActs(heldBefore, shownBefore, interlockedOn, now);
  return writes;
}

// A cut line, or one that does not own its group, adds no moment: a write has to free it, not
// time.
std::optional<EnvelopeMoment> CEnvelope::NextChange() const {
  std::optional<EnvelopeMoment> next;
  const auto consider = [&next](EnvelopeMoment moment) {
    if (!next || moment < *next)
      next = moment;
  };
  for (unsigned line = 0; line < 8; ++line) {
    if (Has(m_shown, line) && m_rules.maxOn[line])
      consider(m_onSince[line] + *m_rules.maxOn[line]);
    else if (!Has(m_shown, line) && MayBeOn(line))
      consider(ReadyAt(line));
  }
  return next;
}

// A line off at 100 ms whose byte arrives at 130 ms, with a min-off of 50 ms, is ready at 180 ms
// instead of 150. Clearing m_lastOffs makes a second call do nothing.
void CEnvelope::Reached(EnvelopeMoment moment) {
  for (unsigned line = 0; line < 8; ++line)
    if (Has(m_lastOffs, line))
      m_offSince[line] = std::max(m_offSince[line], moment);
  m_lastOffs = 0;
}

// Looks for the next change afresh after each step, since a step can start or end a wait. Only Ask
// clears a cut or changes an owner, so within one call a line comes on and is cut at most once,
// and the loop ends.
std::vector<std::uint8_t> CEnvelope::Advance(EnvelopeMoment now) {
  m_lastOffs = 0;
  std::vector<std::uint8_t> writes;
  for (std::optional<EnvelopeMoment> next = NextChange(); next && *next <= now; next = NextChange()) {
    const EnvelopeMoment at = *next;
    const std::array<EnvelopeRule, 8> heldBefore = m_held;
    const std::uint8_t shownBefore = m_shown;
    for (unsigned line = 0; line < 8; ++line)
      if (Has(m_shown, line) && m_rules.maxOn[line] && m_onSince[line] + *m_rules.maxOn[line] <= at)
        m_cut |= Bit(line);
    const std::uint8_t interlockedOn = Settle(at, writes, false);
    NoteActs(heldBefore, shownBefore, interlockedOn, at);
  }
  return writes;
}

std::vector<EnvelopeAct> CEnvelope::TakeActs() { return std::exchange(m_acts, {}); }
