// SPDX-License-Identifier: MIT
#pragma once

#include "envelope/enveloperules.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A moment on the clock the envelope is given: a monotonic clock in a run, the script's
// own time in a trace, a test's counter.
using EnvelopeMoment = std::chrono::nanoseconds;

// Which rule holds a line off.
enum class EnvelopeRule : std::uint8_t { None, MaxOn, Interlock, MinOff };

// "max-on", "interlock", "min-off": the setting's name.
const char* RuleName(EnvelopeRule rule);

// For each line, the rule that holds it off while the writes ask it on (None: not held).
using EnvelopeHolds = std::array<EnvelopeRule, 8>;

// One spot where the envelope acts on a line.
struct EnvelopeAct {
  enum class What : std::uint8_t {
    SwitchedOff, // it was on, and the rule switched it off
    HeldOff,     // a write asked it on, and the rule keeps it off
    CameOn,      // it comes on now, later than asked, or after the others of its group
  };
  EnvelopeMoment at{};
  unsigned line = 0;
  EnvelopeRule rule = EnvelopeRule::None;
  What what = What::HeldOff;
  std::uint8_t shown = 0; // the byte on the lines after it

  friend bool operator==(const EnvelopeAct&, const EnvelopeAct&) = default;
};

// "off", "held", "on": an act's word in traces and charts.
const char* ActName(EnvelopeAct::What what);

// The rules over the bytes writers ask for, as a state machine over a clock: a writer asks
// (Ask), time passes (Advance), and each says what goes on the lines. Switching a line off
// is never delayed; a line comes on later than asked, or not at all, only by a rule:
// - max-on: a line on for its longest time is switched off, and stays off while the
//   writes still ask it on; a write that asks it off lets the next one switch it on.
// - interlock: a line asked on switches the others of its group off first, and comes on
//   once they have been off for the gap. Where one write asks for several lines of a
//   group, the one it newly asks for wins (the lowest, of several); where the winner is
//   asked off, the lowest line still asked comes on in its place.
// - min-off: a line that went off, by whatever, comes on again only when it has been off
//   that long, and only if the last write still asks for it.
class CEnvelope {
public:
  explicit CEnvelope(EnvelopeRules rules);

  // A writer asks for byte at now (never before an earlier call's moment): the bytes that
  // go on the lines, in order, what time changed before now first (what falls due at now
  // follows the write, at the next Advance). Each ask writes at
  // least once; a line of an interlock group goes off in a write of its own before
  // another of its group comes on.
  std::vector<std::uint8_t> Ask(std::uint8_t byte, EnvelopeMoment now);
  // Everything the rules change by time up to now, each at its own moment: the bytes that
  // go on the lines meanwhile, the last of them what the lines show at now.
  std::vector<std::uint8_t> Advance(EnvelopeMoment now);
  // The bytes of the last Ask or Advance reached the lines only at moment: the lines they
  // switched off count as off from then, so that a slow write never shortens a gap or a
  // min-off.
  void Reached(EnvelopeMoment moment);
  // When Advance next changes a line; none while nothing waits.
  std::optional<EnvelopeMoment> NextChange() const;

  std::uint8_t Shown() const { return m_shown; }
  std::uint8_t Asked() const { return m_asked; }
  // The rule that holds the line off while the writes ask it on; None when it is on or
  // not asked.
  EnvelopeRule HeldBy(unsigned line) const { return m_held[line]; }
  const EnvelopeHolds& Holds() const { return m_held; }
  // The lines asked on and held off by a rule.
  std::uint8_t HeldLines() const;
  const EnvelopeRules& Rules() const { return m_rules; }

  // The spots where the rules acted since the last call, in order.
  std::vector<EnvelopeAct> TakeActs();

private:
  // Switches off what may not be on, then on what may be at now, adding the bytes written
  // to writes; the lines that came on in the same step as others of their group went off.
  std::uint8_t Settle(EnvelopeMoment now, std::vector<std::uint8_t>& writes, bool always);
  // When the line, asked on and allowed by its group, may come on.
  EnvelopeMoment ReadyAt(unsigned line) const;
  EnvelopeRule HoldOf(unsigned line, EnvelopeMoment now) const;
  bool MayBeOn(unsigned line) const;
  void ChooseOwners(std::uint8_t newlyAsked);
  void NoteActs(const std::array<EnvelopeRule, 8>& heldBefore, std::uint8_t shownBefore,
                std::uint8_t interlockedOn, EnvelopeMoment now);

  EnvelopeRules m_rules;
  std::uint8_t m_asked = 0;
  std::uint8_t m_shown = 0;
  std::uint8_t m_cut = 0; // switched off by max-on, until asked off
  std::uint8_t m_lastOffs = 0; // switched off by the last step
  std::array<EnvelopeMoment, 8> m_onSince{};
  std::array<EnvelopeMoment, 8> m_offSince{};
  static constexpr std::size_t NO_GROUP = ~std::size_t{0};
  std::array<std::size_t, 8> m_groupOf{}; // index in m_rules.interlocks, or NO_GROUP
  std::vector<int> m_owners;           // per group: the line that may be on, or -1
  EnvelopeHolds m_held{};
  std::vector<EnvelopeAct> m_acts;
};
