// SPDX-License-Identifier: MIT
#pragma once

#include "bytetext/bytetext.h"
#include "envelope/envelope.h"
#include "port/output.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class IWriteObserver;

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
  // A layer that tells the observer itself of what reaches the lines (the safety
  // envelope, which also writes on its own timer) takes it and returns true; null for none.
  virtual bool TakeObserver(IWriteObserver* observer) {
    (void)observer;
    return false;
  }
  // Returns once a layer that writes on its own timer has nothing more to write.
  virtual void WaitUntilSettled() {}
};

// Sees every byte written to the port, from whichever thread writes it.
class IWriteObserver {
public:
  virtual ~IWriteObserver() = default;
  virtual void OnWrite(std::uint8_t byte) noexcept = 0;
  // With a safety envelope, after each of its steps (a write, or its own timer): the
  // lines its rules hold off, and the spots where they acted meanwhile. OnWrite then
  // tells the bytes that reached the lines, not those asked for.
  virtual void OnEnvelope(const EnvelopeHolds& holds, std::span<const EnvelopeAct> acts) noexcept {
    (void)holds;
    (void)acts;
  }
};

// The programs' only contact with the output: the data register of a parallel port, or
// whatever output the port setting chose, behind the same face. Nothing is read back.
class CParallelPort {
public:
  // description names the output for a user ("ppdev /dev/parport0 at 0x378").
  explicit CParallelPort(std::unique_ptr<IPortBackend> backend, std::string description = {});

  // Writes the low 8 bits of value; every write replaces the whole byte. An output that
  // went away throws OutputError (Gone) once per fault: while it stays away, later writes
  // reach nothing and say nothing, and the first that reaches it again ends the fault.
  void Write(std::int32_t value) {
    // In the header: a run's every write comes through here, and the plain write is one
    // virtual call with nothing around it.
    try {
      m_backend->WriteData(LowByte(value));
    } catch (const OutputError& error) {
      if (IsRepeatedFault(error))
        return;
      throw;
    }
    m_faulted = false;
    if (m_observer)
      m_observer->OnWrite(LowByte(value));
  }
  // The same, from a signal handler.
  void WriteFromSignal(std::int32_t value) noexcept { m_backend->WriteDataFromSignal(LowByte(value)); }

  const std::string& Description() const { return m_description; }
  OutputFacts Facts() const { return m_backend->Facts(); }
  // Whether the bytes go to the simulated port's log rather than to hardware.
  bool IsSimulated() const { return m_backend->IsSimulated(); }

  // Returns once the safety envelope, if any, has switched off or on all it still would
  // (a line's max-on, the end of an interlock's gap or a min-off): at once without one.
  void WaitUntilSettled() { m_backend->WaitUntilSettled(); }

  // Told of every later write. Set while no other thread writes; null for none.
  void SetObserver(IWriteObserver* observer) {
    m_observer = m_backend->TakeObserver(observer) ? nullptr : observer;
  }

private:
  // Whether error is the output's going away again while it stays away (said once already).
  bool IsRepeatedFault(const OutputError& error) noexcept;

  std::unique_ptr<IPortBackend> m_backend;
  std::string m_description;
  IWriteObserver* m_observer = nullptr;
  bool m_faulted = false; // the last write failed, and was reported
};
