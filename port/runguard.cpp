// SPDX-License-Identifier: MIT
#include "port/runguard.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// What a handler on any thread needs; set by the one live guard for its lifetime.
std::atomic<CParallelPort*> g_guardedPort{nullptr};
std::atomic<pid_t> g_runThread{0};
// A guarded signal that has the guard's handler, to hand the run's thread an exit() made
// on another thread; 0 when all of them were ignored.
std::atomic<int> g_handledSignal{0};
// exit() was called on another thread during the run.
std::atomic<bool> g_exitDuringRun{false};
// The run's thread is in a write that a handler must not interrupt with one of its own,
// and the signal that came meanwhile, to end the run with once the write is over.
std::atomic<pthread_t> g_runPthread{};
std::atomic<bool> g_runThreadInUninterruptedWrite{false};
std::atomic<int> g_signalAfterWrite{0};
// For an output that cannot be written from a handler, the guard's own thread writes the 0:
// woken with the signal that came outside a write (0: the guard ends), after which the
// run's thread writes nothing more.
std::atomic<bool> g_zeroWriterWaits{false};
std::atomic<int> g_signalForZeroWriter{0};
sem_t g_zeroWriterWake;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The status of a program that exit() ended during a run, whatever exit() was given: the
// run's thread ends the program once its 0 is written, before exit() goes on, since it may
// have been stopped holding a lock that exit()'s clean-up would wait for.
constexpr int EXIT_STATUS_OF_AN_EXIT_DURING_A_RUN = 1;

int EndStatus(int signalNumber) {
  return g_exitDuringRun.load() ? EXIT_STATUS_OF_AN_EXIT_DURING_A_RUN : 128 + signalNumber;
}

[[noreturn]] void EndRun(int signalNumber) noexcept {
  if (CParallelPort* port = g_guardedPort.load())
    port->WriteFromSignal(0);
  ::_exit(EndStatus(signalNumber));
}

sigset_t GuardedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : CRunGuard::GUARDED_SIGNALS)
    sigaddset(&signals, signalNumber);
  return signals;
}

// Keeps the calling thread from writing until the program ends.
[[noreturn]] void WriteNothingMore() noexcept {
  const sigset_t guarded = GuardedSignals();
  ::pthread_sigmask(SIG_BLOCK, &guarded, nullptr);
  for (;;)
    ::pause();
}

extern "C" void* WriteZeroWhenWoken(void*) {
  while (::sem_wait(&g_zeroWriterWake) != 0) {
  }
  const int signalNumber = g_signalForZeroWriter.load();
  if (signalNumber == 0)
    return nullptr;
  if (CParallelPort* port = g_guardedPort.load()) {
    try {
      port->Write(0);
    } catch (...) {
    }
  }
  ::_exit(EndStatus(signalNumber));
}

extern "C" void OnSignalDuringARun(int signalNumber) {
  // On another thread the 0 could be followed by the run's next write before the
  // process is gone: the run's own thread is told instead, and it writes the 0 and ends.
  // Should that thread be gone already, the run is over and its 0 written.
  const int savedErrno = errno;
  const pid_t runThread = g_runThread.load();
  if (runThread != 0 && runThread != ::gettid() && ::tgkill(::getpid(), runThread, signalNumber) == 0) {
    errno = savedErrno;
    return;
  }
  if (runThread == ::gettid() && g_runThreadInUninterruptedWrite.load()) {
    g_signalAfterWrite.store(signalNumber);
    errno = savedErrno;
    return;
  }
  if (runThread == ::gettid() && g_zeroWriterWaits.load()) {
    // The output's ordinary write may allocate, and this thread may have been stopped
    // inside malloc: the handler returns, so that whatever lock it holds is let go, and
    // the run's next write (or its end) waits for the guard's thread to end the program.
    int none = 0;
    if (g_signalForZeroWriter.compare_exchange_strong(none, signalNumber))
      ::sem_post(&g_zeroWriterWake);
    errno = savedErrno;
    return;
  }
  EndRun(signalNumber);
}

// exit() during a run (a window's toolkit calls it when its display goes away): the run
// ends with 0 as it does on a signal.
extern "C" void OnExitDuringARun() {
  CParallelPort* port = g_guardedPort.load();
  if (port == nullptr)
    return;
  const pid_t runThread = g_runThread.load();
  if (runThread == ::gettid()) {
    // On the run's own thread no write of the run can follow. The program ends here, as
    // from any other thread: exit()'s clean-up would go on under the stopped run's stack,
    // while the toolkit's other threads still run.
    port->WriteFromSignal(0);
    ::_exit(EXIT_STATUS_OF_AN_EXIT_DURING_A_RUN);
  }
  g_exitDuringRun.store(true);
  const int handled = g_handledSignal.load();
  if (handled == 0 || ::tgkill(::getpid(), runThread, handled) != 0) {
    port->WriteFromSignal(0);
    return;
  }
  // The run's thread writes the 0 and ends the program; should its run end first, it has
  // written the 0 itself.
  while (g_guardedPort.load() != nullptr) {
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

} // namespace

static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1 && SIGQUIT == 3);

CRunGuard::CRunGuard(CParallelPort& port) {
  CParallelPort* none = nullptr;
  if (!g_guardedPort.compare_exchange_strong(none, &port))
    throw std::logic_error("a run is guarded already");
  g_runThread.store(::gettid());
  g_runPthread.store(::pthread_self());
  g_signalAfterWrite.store(0);
  g_signalForZeroWriter.store(0);
  const sigset_t guarded = GuardedSignals();
  if (!port.Facts().writesFromSignal) {
    // Made now, with the signals blocked so that none lands on it.
    ::sem_init(&g_zeroWriterWake, 0, 0);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &guarded, &before);
    m_hasZeroWriter = ::pthread_create(&m_zeroWriter, nullptr, WriteZeroWhenWoken, nullptr) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    g_zeroWriterWaits.store(m_hasZeroWriter);
  }
  struct sigaction action {};
  action.sa_handler = OnSignalDuringARun;
  // While the 0 is written no other of them may start over on this thread.
  action.sa_mask = guarded;
  int handled = 0;
  for (std::size_t at = 0; at < std::size(GUARDED_SIGNALS); ++at) {
    PreviousAction& before = m_before[at];
    ::sigaction(GUARDED_SIGNALS[at], nullptr, &before.action);
    before.replaced = before.action.sa_handler != SIG_IGN;
    if (before.replaced) {
      ::sigaction(GUARDED_SIGNALS[at], &action, nullptr);
      handled = handled != 0 ? handled : GUARDED_SIGNALS[at];
    }
  }
  g_handledSignal.store(handled);
  g_exitDuringRun.store(false);
  static const bool exitHookRegistered = std::atexit(OnExitDuringARun) == 0;
  (void)exitHookRegistered;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &m_pipeBefore);
  // The run's thread takes the signals, even when it was started with them blocked.
  ::pthread_sigmask(SIG_UNBLOCK, &guarded, &m_threadMaskBefore);
}

CRunGuard::~CRunGuard() {
  for (std::size_t at = 0; at < std::size(GUARDED_SIGNALS); ++at)
    if (m_before[at].replaced)
      ::sigaction(GUARDED_SIGNALS[at], &m_before[at].action, nullptr);
  ::sigaction(SIGPIPE, &m_pipeBefore, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &m_threadMaskBefore, nullptr);
  if (m_hasZeroWriter) {
    // A signal came after the run's last write: the guard's thread ends the program.
    if (g_signalForZeroWriter.load() != 0)
      WriteNothingMore();
    g_zeroWriterWaits.store(false);
    ::sem_post(&g_zeroWriterWake);
    ::pthread_join(m_zeroWriter, nullptr);
    ::sem_destroy(&g_zeroWriterWake);
  }
  g_runThread.store(0);
  g_guardedPort.store(nullptr);
}

CRunGuard::UninterruptedWrite::UninterruptedWrite() noexcept
    : m_onRunThread(g_guardedPort.load() != nullptr && ::pthread_equal(g_runPthread.load(), ::pthread_self())) {
  if (!m_onRunThread)
    return;
  g_runThreadInUninterruptedWrite.store(true);
  // A signal came outside a write: the guard's thread writes the 0, and this write must
  // not follow it.
  if (g_signalForZeroWriter.load() != 0)
    WriteNothingMore();
}

CRunGuard::UninterruptedWrite::~UninterruptedWrite() {
  if (!m_onRunThread)
    return;
  g_runThreadInUninterruptedWrite.store(false);
  const int signalNumber = g_signalAfterWrite.exchange(0);
  if (signalNumber == 0)
    return;
  // Out of the write, on the run's thread: the 0 is written as any write is, another
  // signal waiting meanwhile as in the handler.
  const sigset_t guarded = GuardedSignals();
  ::pthread_sigmask(SIG_BLOCK, &guarded, nullptr);
  if (CParallelPort* port = g_guardedPort.load()) {
    try {
      port->Write(0);
    } catch (const OutputError&) {
    }
  }
  ::_exit(EndStatus(signalNumber));
}

void CRunGuard::EndRunForBrokenOutput() noexcept {
  if (g_guardedPort.load())
    EndRun(SIGPIPE);
}
