// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "script/scriptwalk.h"
#include "timing/delay.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

// Plays a script text on the port: each value written, each delay spun out, then 0.
class CScriptRunner {
public:
  CScriptRunner(CParallelPort& port, IDelay& delay);

  // Blocks until the run has ended with its write of 0. The text is played times times
  // in a row (0: until stopped), the final 0 written once at the end. Setting *stop (from
  // another thread) ends the run early, after the step in progress and within a wait,
  // with its 0. A signal that ends the program during the run writes 0 first (CRunGuard).
  void Run(std::string_view scriptText, std::uint32_t times = 1, const std::atomic<bool>* stop = nullptr);
  // The same run of a script file's bytes as they are on disk, read where they are: the
  // writes and waits of the text they load as (LoadScriptText).
  void RunFileBytes(std::string_view fileBytes, std::uint32_t times = 1,
                    const std::atomic<bool>* stop = nullptr);

  const IDelay& Delay() const { return m_delay; }

  // Called on the run's thread just before each value of the text is written (not the
  // run's final 0), with its step; set between runs, empty for none.
  void SetWriteObserver(std::function<void(const ScriptStep&)> observer) { m_onWrite = std::move(observer); }

private:
  CParallelPort& m_port;
  IDelay& m_delay;
  std::function<void(const ScriptStep&)> m_onWrite;
};
