// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"

// While a script runs, every way of ending the program still ends the run with 0:
// SIGINT, SIGTERM, SIGHUP and SIGQUIT put 0 on the port at once, also in the middle of
// a wait, and end the program with 128 + the signal's number. SIGPIPE is ignored, so
// that a broken log ends the run the same way (EndRunForBrokenOutput). Outside a run
// the signals do what they did before, and the port keeps its last byte.
class CRunGuard {
public:
  explicit CRunGuard(CParallelPort& port);
  ~CRunGuard();
  CRunGuard(const CRunGuard&) = delete;
  CRunGuard& operator=(const CRunGuard&) = delete;

  // For a backend whose output can no longer be written: during a run, writes 0 and
  // ends the program with 128 + SIGPIPE; outside a run it does nothing.
  static void EndRunForBrokenOutput() noexcept;

  static constexpr int GUARDED_SIGNALS[] = {2 /*SIGINT*/, 15 /*SIGTERM*/, 1 /*SIGHUP*/, 3 /*SIGQUIT*/};
};
