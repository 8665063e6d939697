// SPDX-License-Identifier: MIT
#include "port/simulated/simulated.h"

#include "bytetext/bytetext.h"
#include "port/runguard.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

SimulatedBackend::SimulatedBackend(std::FILE* log)
    : m_log(log), m_logDescriptor(::fileno(log)), m_start(std::chrono::steady_clock::now()) {}

void SimulatedBackend::WriteData(std::uint8_t byte) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start);
  LogLine buffer;
  const std::string_view line = FormatLine(buffer, elapsed, byte);
  if ((std::fwrite(line.data(), 1, line.size(), m_log) != line.size() || std::fflush(m_log) != 0) &&
      errno == EPIPE)
    CRunGuard::EndRunForBrokenOutput();
}

void SimulatedBackend::WriteDataFromSignal(std::uint8_t byte) noexcept {
  // No stdio here: the line is written in one system call.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto start = std::chrono::duration_cast<std::chrono::microseconds>(m_start.time_since_epoch());
  const std::chrono::microseconds since(static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 -
                                        start.count());
  LogLine buffer;
  const std::string_view line = FormatLine(buffer, since, byte);
  (void)!::write(m_logDescriptor, line.data(), line.size());
}

OutputFacts SimulatedBackend::Facts() const {
  OutputFacts facts;
  facts.kind = &SimulatedOutputKind();
  facts.simulated = true;
  return facts;
}

std::string_view SimulatedBackend::FormatLine(LogLine& line, std::chrono::microseconds sinceStart,
                                              std::uint8_t byte) noexcept {
  // Made from the end: "seconds.micros 0x05 00000101\n".
  char* const end = line.data() + line.size();
  char* at = end;
  *--at = '\n';
  for (int bit = 0; bit < 8; ++bit)
    *--at = (byte >> bit) & 1 ? '1' : '0';
  *--at = ' ';
  const auto hex = ByteDigits(byte);
  for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit)
    *--at = *digit;
  *--at = ' ';
  long long value = std::max(0LL, static_cast<long long>(sinceStart.count()));
  for (int digit = 0; digit < 6; ++digit, value /= 10)
    *--at = static_cast<char>('0' + value % 10);
  *--at = '.';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return {at, static_cast<std::size_t>(end - at)};
}

const OutputKind& SimulatedOutputKind() {
  static const OutputKind kind{
      .scheme = "simulated",
      .syntax = "simulated",
      .Parses = [](std::string_view setting) { return setting == "simulated"; },
      .Open = [](std::string_view) -> std::unique_ptr<IPortBackend> {
        return std::make_unique<SimulatedBackend>(stdout);
      },
      .List = [] { return std::vector<FoundOutput>{}; },
      .advice = {.name = "simulated port", .japaneseName = "模擬ﾎﾟｰﾄ"},
  };
  return kind;
}
