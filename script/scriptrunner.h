// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "script/scriptwalk.h"

#include <cstdint>
#include <string_view>

// How a run spends a wait. The programs spin; tests record.
class IDelay {
public:
  virtual ~IDelay() = default;
  virtual void Spin(std::int32_t iterations) = 0;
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
  static constexpr std::int32_t DELAY_UNIT = ::DELAY_UNIT;

  explicit CScriptRunner(CParallelPort& port);
  CScriptRunner(CParallelPort& port, IDelay& delay);

  // Blocks until the run has ended with its write of 0.
  void Run(std::string_view scriptText);

private:
  CParallelPort& m_port;
  IDelay& m_delay;
};
