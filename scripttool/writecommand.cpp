// SPDX-License-Identifier: MIT
// bairo-script write and reset.
#include "commands.h"

#include "port/runguard.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// A whole number in decimal, or in hex after 0x or binary after 0b (as a byte is often
// thought of), with one sign at most; none outside the 32 bits the script's values have.
std::optional<std::int32_t> ParseWriteValue(const std::string& text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
    digits.remove_prefix(1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X' || digits[1] == 'b' || digits[1] == 'B')) {
    base = (digits[1] == 'x' || digits[1] == 'X') ? 16 : 2;
    digits.remove_prefix(2);
  }
  // from_chars takes no sign of its own here, so "+-5" and "0x-5" stay refused.
  if (digits.empty() || digits.front() == '-' || digits.front() == '+')
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  // -2147483648: the one magnitude a negative number has beyond the positive ones.
  constexpr std::uint64_t beyondPositive = std::uint64_t{1} << 31;
  if (magnitude > beyondPositive || (!negative && magnitude == beyondPositive))
    return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

} // namespace

int Write(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  const std::optional<std::int32_t> value = ParseWriteValue(operands[0]);
  if (!value)
    return Fail(context, 2,
                "not a whole number from -2147483648 to 2147483647 (decimal, 0x hex or 0b binary): '" +
                    operands[0] + "'");
  CParallelPort port = context.openPort(*options.settings);
  port.Write(*value);
  // A line under the safety envelope's max-on is switched off before the command ends, and
  // one that waits for a gap or a min-off comes on first; a signal meanwhile writes 0, as
  // during a play.
  const CRunGuard guard(port);
  port.WaitUntilSettled();
  return 0;
}

int Reset(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  context.openPort(*options.settings).Write(0);
  return 0;
}

const char WRITE_USAGE[] =
    "usage: bairo-script write VALUE\n"
    "Puts the low 8 bits of VALUE on the port: a whole number in decimal (16), in hex\n"
    "after 0x (0x10) or in binary after 0b, bit 7 first (0b00010000). A script's values\n"
    "are decimal only. With the safety envelope's settings it ends only once the envelope\n"
    "has done what it still would: a line's max-on switched it off, a gap or a min-off let\n"
    "it on; a signal meanwhile writes 0.\n";

const char RESET_USAGE[] =
    "usage: bairo-script reset\nPuts 0 on the port.\n";
