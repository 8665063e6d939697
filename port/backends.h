// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"
#include "port/parallelport.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

// A port claimed through the kernel's ppdev driver (/dev/parportN). Opened and claimed
// once; each write is one PPWDATA ioctl. Claiming and releasing leave the data lines
// alone, so the last byte stays on them after the program ends.
class PpdevBackend final : public IPortBackend {
public:
  enum class Stage { Open, Claim };
  struct Error : std::system_error {
    Error(int code, Stage failedStage, const std::string& device);
    Stage stage;
  };

  // Throws Error, naming the device, when it cannot be opened or claimed.
  explicit PpdevBackend(const std::string& devicePath);
  ~PpdevBackend() override;
  PpdevBackend(const PpdevBackend&) = delete;
  PpdevBackend& operator=(const PpdevBackend&) = delete;

  void WriteData(std::uint8_t byte) override;

private:
  FileDescriptor m_fd;
};

// Byte output straight to a port's data register (DATA_PORT unless told otherwise). Only
// used when the process already holds the right to that I/O range (CAP_SYS_RAWIO); it
// never asks for more.
class DirectIoBackend final : public IPortBackend {
public:
  // Throws std::system_error when the kernel refuses the I/O range.
  explicit DirectIoBackend(std::uint16_t dataAddress = CParallelPort::DATA_PORT);
  void WriteData(std::uint8_t byte) override;

  // True when this build and this process can do port I/O without gaining a privilege.
  static bool ProcessHoldsIoRight();

private:
  [[maybe_unused]] std::uint16_t m_dataAddress; // unused where the processor has no port I/O
};

// No hardware: logs every write as "seconds 0xHH bbbbbbbb", one line each, flushed at
// once, so that other tools can follow the port as it changes. A log that can no longer
// be written (a closed pipe) ends a run in progress (CRunGuard).
class SimulatedBackend final : public IPortBackend {
public:
  explicit SimulatedBackend(std::FILE* log);
  void WriteData(std::uint8_t byte) override;
  void WriteDataFromSignal(std::uint8_t byte) noexcept override;
  bool IsSimulated() const noexcept override { return true; }

  static std::string FormatLine(std::chrono::microseconds sinceStart, std::uint8_t byte);

private:
  std::FILE* m_log;
  int m_logDescriptor;
  std::chrono::steady_clock::time_point m_start;
};
