// SPDX-License-Identifier: MIT
#pragma once

#include "port/output.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// One way for a byte to reach the data register: the kernel's ppdev driver, direct
// port I/O, a simulation, or a recorder in tests. Chosen once when a program starts.
class IPortBackend {
public:
  virtual ~IPortBackend() = default;
  // Puts the byte on the data lines before returning. An output that is unplugged or
  // removed throws OutputError (Reason::Gone).
  virtual void WriteData(std::uint8_t byte) = 0;
  // The same from a signal handler: only async-signal-safe calls. The hardware
  // backends' writes are single system calls or instructions already.
  virtual void WriteDataFromSignal(std::uint8_t byte) noexcept { WriteData(byte); }
  // Whether the bytes go to a log rather than to hardware.
  virtual bool IsSimulated() const noexcept { return false; }
  // What this output is, for the reports.
  virtual OutputFacts Facts() const { return {}; }
};

// Sees every byte written to the port, from whichever thread writes it.
class IWriteObserver {
public:
  virtual ~IWriteObserver() = default;
  virtual void OnWrite(std::uint8_t byte) noexcept = 0;
};

// The data register of the first parallel port: the programs' only contact with the
// hardware. Nothing is read back and the status and control registers are left alone.
class CParallelPort {
public:
  static constexpr std::uint16_t DATA_PORT = 0x378;

  // description names the way to the register for a user ("ppdev /dev/parport0 at 0x378").
  explicit CParallelPort(std::unique_ptr<IPortBackend> backend, std::string description = {});

  // Writes the low 8 bits of value; every write replaces the whole byte.
  void Write(std::int32_t value);
  // The same, from a signal handler.
  void WriteFromSignal(std::int32_t value) noexcept { m_backend->WriteDataFromSignal(LowByte(value)); }

  // A byte as the logs, traces and charts show it: "0x05".
  static constexpr std::array<char, 4> ByteDigits(std::uint8_t byte) {
    constexpr char DIGITS[] = "0123456789abcdef";
    return {'0', 'x', DIGITS[byte >> 4], DIGITS[byte & 0xF]};
  }
  static std::string ByteText(std::uint8_t byte) {
    const auto digits = ByteDigits(byte);
    return std::string(digits.begin(), digits.end());
  }
  static constexpr std::uint8_t LowByte(std::int32_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
  }

  const std::string& Description() const { return m_description; }
  OutputFacts Facts() const { return m_backend->Facts(); }
  // Whether the bytes go to the simulated port's log rather than to hardware.
  bool IsSimulated() const { return m_backend->IsSimulated(); }

  // Told of every later write. Set while no other thread writes; null for none.
  void SetObserver(IWriteObserver* observer) { m_observer = observer; }

private:
  std::unique_ptr<IPortBackend> m_backend;
  std::string m_description;
  IWriteObserver* m_observer = nullptr;
};
