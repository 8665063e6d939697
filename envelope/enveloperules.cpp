// SPDX-License-Identifier: MIT
#include "envelope/enveloperules.h"

#include "bytetext/trimmed.h"

#include <algorithm>
#include <charconv>

namespace {

using std::chrono::nanoseconds;

// The items of a list joined by separator, each trimmed of spaces.
std::vector<std::string_view> Items(std::string_view text, char separator) {
  // Empty items are kept: empty text gives one, and so does a separator at the end. The parsers
  // below then refuse the whole list, as with "D0+D1,".
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t at = text.find(separator);
    items.push_back(Trimmed(text.substr(0, at)));
    if (at == std::string_view::npos)
      return items;
    text.remove_prefix(at + 1);
  }
}

// "D0" to "D7".
std::optional<unsigned> ParseLine(std::string_view text) {
  if (text.size() != 2 || (text[0] != 'D' && text[0] != 'd') || text[1] < '0' || text[1] > '7')
    return std::nullopt;
  return static_cast<unsigned>(text[1]) - '0';
}

// Both bounds are allowed values; text that does not parse and a duration out of range give the
// same empty result.
std::optional<nanoseconds> DurationWithin(std::string_view text, nanoseconds least, nanoseconds most) {
  const std::optional<nanoseconds> duration = ParseRuleDuration(text);
  if (!duration || *duration < least || *duration > most)
    return std::nullopt;
  return duration;
}

} // namespace

// The interlock gap is left out, since without a group it delays nothing.
bool EnvelopeRules::IsEmpty() const {
  return interlocks.empty() && std::none_of(maxOn.begin(), maxOn.end(), [](const auto& d) { return d.has_value(); }) &&
         std::all_of(minOff.begin(), minOff.end(), [](nanoseconds d) { return d == nanoseconds::zero(); });
}

// The unit has to follow the digits directly and be all that is left, so "5 s" and "1.5s" are
// refused. Zero alone may go without a unit.
std::optional<nanoseconds> ParseRuleDuration(std::string_view text) {
  if (text == "0")
    return nanoseconds::zero();
  long long count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end == text.data() || count < 0 || count > 1'000'000'000)
    return std::nullopt;
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  if (unit == "ms")
    return std::chrono::milliseconds(count);
  if (unit == "s")
    return std::chrono::seconds(count);
  if (unit == "min")
    return std::chrono::minutes(count);
  if (unit == "h")
    return std::chrono::hours(count);
  return std::nullopt;
}

// Picks the largest unit that divides the duration exactly, so 5400 seconds become "90min" and
// 1500 milliseconds stay "1500ms". Zero is handled first because every unit divides it and it
// would come out as "0h". ParseRuleDuration does not read the "ns" form back.
std::string RuleDurationText(nanoseconds duration) {
  using namespace std::chrono;
  if (duration == nanoseconds::zero())
    return "0";
  if (duration % hours(1) == nanoseconds::zero())
    return std::to_string(duration_cast<hours>(duration).count()) + "h";
  if (duration % minutes(1) == nanoseconds::zero())
    return std::to_string(duration_cast<minutes>(duration).count()) + "min";
  if (duration % seconds(1) == nanoseconds::zero())
    return std::to_string(duration_cast<seconds>(duration).count()) + "s";
  if (duration % milliseconds(1) == nanoseconds::zero())
    return std::to_string(duration_cast<milliseconds>(duration).count()) + "ms";
  return std::to_string(duration.count()) + "ns";
}

// An item is either a bare duration for every line or one line's own, as in "10s, D3=2s": D3 gets
// 2 s and the others 10 s. Without a bare duration the lines not named stay empty. A zero is below
// the least of 1 ms and fails the whole text; "none" is the way to set nothing.
std::optional<std::array<std::optional<nanoseconds>, 8>> ParseLineDurations(std::string_view text) {
  std::array<std::optional<nanoseconds>, 8> durations{};
  if (text == "none")
    return durations;
  std::optional<nanoseconds> everyLine;
  std::array<bool, 8> given{};
  for (const std::string_view item : Items(text, ',')) {
    const std::size_t equals = item.find('=');
    const std::optional<nanoseconds> duration =
        DurationWithin(equals == std::string_view::npos ? item : Trimmed(item.substr(equals + 1)),
                       std::chrono::milliseconds(1), LONGEST_RULE_DURATION);
    if (!duration)
      return std::nullopt;
    if (equals == std::string_view::npos) {
      // A second bare duration is refused, like a line given twice below, so that no item silently
      // replaces another.
      if (everyLine)
        return std::nullopt;
      everyLine = duration;
      continue;
    }
    const std::optional<unsigned> line = ParseLine(Trimmed(item.substr(0, equals)));
    if (!line || given[*line])
      return std::nullopt;
    given[*line] = true;
    durations[*line] = duration;
  }
  // Filled in after the loop, so the bare duration may stand anywhere in the list without
  // overwriting a line's own.
  for (unsigned line = 0; line < 8; ++line)
    if (!given[line])
      durations[line] = everyLine;
  return durations;
}

// Each group becomes a mask with one bit per line: "D0+D1,D2+D3" gives 0x03 and 0x0C.
std::optional<std::vector<std::uint8_t>> ParseInterlocks(std::string_view text) {
  std::vector<std::uint8_t> groups;
  if (text == "none")
    return groups;
  std::uint8_t taken = 0;
  for (const std::string_view item : Items(text, ',')) {
    std::uint8_t group = 0;
    unsigned lines = 0;
    for (const std::string_view name : Items(item, '+')) {
      const std::optional<unsigned> line = ParseLine(name);
      // Checks the groups already finished and the one being built, so both "D0+D0" and
      // "D0+D1,D1+D2" are refused. CEnvelope counts on a line being in one group at most.
      if (!line || ((static_cast<unsigned>(taken | group) >> *line) & 1u))
        return std::nullopt;
      group = static_cast<std::uint8_t>(group | 1u << *line);
      ++lines;
    }
    // A group of one line would have no other line to keep off.
    if (lines < 2)
      return std::nullopt;
    taken = static_cast<std::uint8_t>(taken | group);
    groups.push_back(group);
  }
  return groups;
}

// Zero is allowed here, unlike in ParseLineDurations: the next line of a group may then come on in
// the same step, right after the write that switches the other off.
std::optional<nanoseconds> ParseInterlockGap(std::string_view text) {
  return DurationWithin(text, nanoseconds::zero(), LONGEST_INTERLOCK_GAP);
}

std::optional<EnvelopeRules> ParseEnvelopeRules(std::string_view maxOn, std::string_view interlock,
                                                std::string_view interlockGap, std::string_view minOff) {
  const auto longest = ParseLineDurations(maxOn);
  const auto groups = ParseInterlocks(interlock);
  const auto gap = ParseInterlockGap(interlockGap);
  const auto shortestOff = ParseLineDurations(minOff);
  if (!longest || !groups || !gap || !shortestOff)
    return std::nullopt;
  EnvelopeRules rules;
  rules.maxOn = *longest;
  rules.interlocks = *groups;
  rules.interlockGap = *gap;
  // A line without a min-off gets zero, which adds no wait, while maxOn keeps its empty values,
  // since there empty means no limit.
  for (unsigned line = 0; line < 8; ++line)
    rules.minOff[line] = (*shortestOff)[line].value_or(nanoseconds::zero());
  return rules;
}
