// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"

#include <csignal>
#include <cstddef>
#include <sys/types.h>

// While a script runs, every way of ending the program still ends the run with 0:
// SIGINT, SIGTERM, SIGHUP and SIGQUIT put 0 on the port at once, also in the middle of
// a wait, and end the program with 128 + the signal's number. The 0 is written by the
// thread that runs the script (the one that makes the guard), whichever thread the
// signal reaches, so that no write of the run can follow it. A signal that was ignored
// when the guard began (a program started with nohup) stays ignored. SIGPIPE is
// ignored, so that a broken log ends the run the same way (EndRunForBrokenOutput). An
// exit() during a run (a window's toolkit calls it when its display goes away) writes
// the 0 too: from the run's thread, which then ends the program with status 1.
//
// An output that cannot be written from a signal handler (its facts' writesFromSignal
// false: its write may allocate or take a lock) is never written by the handler: a signal
// during one of its writes ends the run once the write is over (UninterruptedWrite); one
// outside a write wakes a thread the guard made for it, which writes the 0 and ends the
// program as above, while the run's thread goes on only until its next write or the end
// of the guard, and writes nothing more.
//
// The signals' dispositions are process-wide: the guard owns them from its constructor
// to its destructor, which puts back exactly what was there before. At most one guard
// lives at a time; a second one throws std::logic_error and changes nothing.
class CRunGuard {
public:
  explicit CRunGuard(CParallelPort& port);
  ~CRunGuard();
  CRunGuard(const CRunGuard&) = delete;
  CRunGuard& operator=(const CRunGuard&) = delete;

  // For a backend whose output can no longer be written: during a run, writes 0 and
  // ends the program with 128 + SIGPIPE; outside a run it does nothing.
  static void EndRunForBrokenOutput() noexcept;

  // Held by CParallelPort around each write to an output that cannot be written from a
  // signal handler (its facts' writesFromSignal false), whose write may hold a lock of its
  // own, and by nothing else: a signal during such a write on the run's thread ends the run as soon as the
  // write is over, writing the 0 then, instead of in the middle of it. After a signal that
  // came outside a write, the run's thread waits here for the guard's thread to end the
  // program, and its write never reaches the output.
  class UninterruptedWrite {
  public:
    UninterruptedWrite() noexcept;
    ~UninterruptedWrite();
    UninterruptedWrite(const UninterruptedWrite&) = delete;
    UninterruptedWrite& operator=(const UninterruptedWrite&) = delete;

  private:
    bool m_onRunThread;
  };

  static constexpr int GUARDED_SIGNALS[] = {2 /*SIGINT*/, 15 /*SIGTERM*/, 1 /*SIGHUP*/, 3 /*SIGQUIT*/};

private:
  struct PreviousAction {
    struct sigaction action;
    bool replaced; // false: the signal was ignored and is left so
  };
  PreviousAction m_before[std::size(GUARDED_SIGNALS)];
  struct sigaction m_pipeBefore;
  sigset_t m_threadMaskBefore;
  // For an output that cannot be written from a signal handler: the thread that writes
  // the 0 of a signal that came outside a write.
  pthread_t m_zeroWriter{};
  bool m_hasZeroWriter = false;
};
