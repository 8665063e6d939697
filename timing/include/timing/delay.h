// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

class LatenessRecord;

// A script's waits count delay units. Where the delay-unit setting chooses the busy spin,
// one delay unit is a spin round: this many iterations of the spin loop.
inline constexpr std::int32_t SPIN_ROUND_ITERATIONS = 10000;

// delay × SPIN_ROUND_ITERATIONS in wrapping signed 32-bit arithmetic, as the spin's bound.
constexpr std::int32_t SpinBound(std::int32_t delay) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(delay) *
                                   static_cast<std::uint32_t>(SPIN_ROUND_ITERATIONS));
}

// How a run spends a wait: the busy spin, waits of a fixed length (scheduleddelay.h), or
// a recorder in tests.
class IDelay {
public:
  virtual ~IDelay() = default;
  // Called on the run thread as a run starts, before its first write, and as it ends.
  virtual void BeginRun() {}
  virtual void EndRun() {}
  // The wait after a write, counted in spin iterations: spun out, or slept and spun on the
  // clock for as long as they last in a fixed unit length.
  virtual void Wait(std::int32_t iterations) = 0;

  // How late the last run's waits ended against their deadlines (the moments its writes
  // were due); none for a delay without deadlines.
  virtual const LatenessRecord* LastRunLateness() const { return nullptr; }

  // A flag that, once set, cuts the wait in progress short; null for none.
  void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

protected:
  bool StopRequested() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
  bool HasStopFlag() const { return m_stop != nullptr; }

private:
  const std::atomic<bool>* m_stop = nullptr;
};

// The busy spin's loop: counts from 0 up to count, one real step per iteration.
void SpinIterations(std::int32_t count);

// Counts from 0 up to the bound, one real step per iteration: no sleep, timer or clock,
// so a wait's length follows the processor's speed. With a stop flag it spins one delay
// unit at a time, looking at the flag between them.
class BusySpin final : public IDelay {
public:
  using SpinLoop = void (*)(std::int32_t count);
  // spin is the real loop; a suite passes one that counts what it is given instead.
  explicit BusySpin(SpinLoop spin = SpinIterations) : m_spin(spin) {}
  void Wait(std::int32_t iterations) override;

private:
  SpinLoop m_spin;
};
