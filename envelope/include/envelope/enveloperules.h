// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the safety envelope allows the eight lines, D0 to D7: how long each may stay on,
// which may never be on together and how long apart, and how long each stays off once off.
struct EnvelopeRules {
  std::array<std::optional<std::chrono::nanoseconds>, 8> maxOn{};
  std::array<std::chrono::nanoseconds, 8> minOff{};
  std::vector<std::uint8_t> interlocks; // masks of two lines or more, none sharing a line
  std::chrono::nanoseconds interlockGap{0};

  bool IsEmpty() const;
};

// The bounds of the settings' durations.
inline constexpr std::chrono::nanoseconds LONGEST_RULE_DURATION = std::chrono::hours(24);
inline constexpr std::chrono::nanoseconds LONGEST_INTERLOCK_GAP = std::chrono::minutes(1);

inline constexpr std::string_view MAX_ON_CHOICES =
    "none, or a duration from 1ms to 24h (500ms, 10s, 2min, 1h) for every line, and/or "
    "per line as D0=DURATION to D7=DURATION, joined by commas (D3=10s,D6=500ms)";
inline constexpr std::string_view MIN_OFF_CHOICES = MAX_ON_CHOICES;
inline constexpr std::string_view INTERLOCK_CHOICES =
    "none, or groups of two lines or more joined by + (D0 to D7), the groups joined by commas, "
    "no line in two groups (D0+D1,D4+D5)";
inline constexpr std::string_view INTERLOCK_GAP_CHOICES =
    "a duration from 0 to 1min (0, 50ms, 2s): how long an interlocked line waits after the others "
    "of its group went off";

// "500ms", "10s", "2min", "1h", "0" (only where zero is allowed): a whole number and its unit.
std::optional<std::chrono::nanoseconds> ParseRuleDuration(std::string_view text);
// A duration as the settings write it: "200ms", "10s", "2min".
std::string RuleDurationText(std::chrono::nanoseconds duration);

// The max-on and min-off settings: a duration for every line or per line, each from 1 ms
// to 24 h; "none" gives no line a duration.
std::optional<std::array<std::optional<std::chrono::nanoseconds>, 8>> ParseLineDurations(std::string_view text);
// The interlock setting: "none", or groups such as "D0+D1,D4+D5".
std::optional<std::vector<std::uint8_t>> ParseInterlocks(std::string_view text);
// The interlock-gap setting: 0 to 1 min.
std::optional<std::chrono::nanoseconds> ParseInterlockGap(std::string_view text);

// The rules of the four settings' values; none where one of them is not accepted.
std::optional<EnvelopeRules> ParseEnvelopeRules(std::string_view maxOn, std::string_view interlock,
                                                std::string_view interlockGap, std::string_view minOff);
