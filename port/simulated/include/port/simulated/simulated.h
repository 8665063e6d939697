// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"
#include "port/parallelport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

// No hardware: logs every write as "seconds 0xHH bbbbbbbb", one line each, flushed at
// once, so that other tools can follow the port as it changes. A log that can no longer
// be written (a closed pipe) ends a run in progress (CRunGuard).
class SimulatedBackend final : public IPortBackend {
public:
  explicit SimulatedBackend(std::FILE* log);
  void WriteData(std::uint8_t byte) override;
  void WriteDataFromSignal(std::uint8_t byte) noexcept override;
  bool IsSimulated() const noexcept override { return true; }
  OutputFacts Facts() const override;

  // One line of the log, made in line (no heap, so that a signal handler can make it too);
  // the text returned lies in line.
  using LogLine = std::array<char, 48>;
  static std::string_view FormatLine(LogLine& line, std::chrono::microseconds sinceStart,
                                     std::uint8_t byte) noexcept;

private:
  std::FILE* m_log;
  int m_logDescriptor;
  std::chrono::steady_clock::time_point m_start;
};

// The simulated port in the table of kinds: the setting "simulated", logging on standard
// output.
const OutputKind& SimulatedOutputKind();
