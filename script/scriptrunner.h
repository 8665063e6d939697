// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "script/scriptwalk.h"

#include <atomic>
#include <cstdint>
#include <string_view>

// How a run spends a wait: the busy spin, waits of a fixed length (scheduleddelay.h), or
// a recorder in tests.
class IDelay {
public:
  virtual ~IDelay() = default;
  // Called once as a run starts, before its first write.
  virtual void BeginRun() {}
  // The wait after a write: iterations of the spin, or their length in a fixed unit.
  virtual void Spin(std::int32_t iterations) = 0;

  // A flag that, once set, cuts the wait in progress short; null for none.
  void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

protected:
  bool StopRequested() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
  bool HasStopFlag() const { return m_stop != nullptr; }

private:
  const std::atomic<bool>* m_stop = nullptr;
};

// Counts from 0 up to the bound, one real step per iteration: no sleep, timer or clock,
// so a wait's length follows the processor's speed.
class BusySpin final : public IDelay {
public:
  void Spin(std::int32_t iterations) override;
};

// Plays a script text on the port: each value written, each delay spun out, then 0.
class CScriptRunner {
public:
  explicit CScriptRunner(CParallelPort& port);
  CScriptRunner(CParallelPort& port, IDelay& delay);

  // Blocks until the run has ended with its write of 0. The text is played times times
  // in a row (0: until stopped), the final 0 written once at the end. Setting *stop (from
  // another thread) ends the run early, after the step in progress and within a wait,
  // with its 0. A signal that ends the program during the run writes 0 first (CRunGuard).
  void Run(std::string_view scriptText, std::uint32_t times = 1, const std::atomic<bool>* stop = nullptr);

private:
  CParallelPort& m_port;
  IDelay& m_delay;
};
