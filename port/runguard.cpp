// SPDX-License-Identifier: MIT
#include "port/runguard.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// What a handler on any thread needs; set by the one live guard for its lifetime.
std::atomic<CParallelPort*> g_guardedPort{nullptr};
std::atomic<pid_t> g_runThread{0};

[[noreturn]] void EndRun(int signalNumber) noexcept {
  if (CParallelPort* port = g_guardedPort.load())
    port->WriteFromSignal(0);
  ::_exit(128 + signalNumber);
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
  EndRun(signalNumber);
}

sigset_t GuardedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : CRunGuard::GUARDED_SIGNALS)
    sigaddset(&signals, signalNumber);
  return signals;
}

} // namespace

static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1 && SIGQUIT == 3);

CRunGuard::CRunGuard(CParallelPort& port) {
  CParallelPort* none = nullptr;
  if (!g_guardedPort.compare_exchange_strong(none, &port))
    throw std::logic_error("a run is guarded already");
  g_runThread.store(::gettid());
  const sigset_t guarded = GuardedSignals();
  struct sigaction action {};
  action.sa_handler = OnSignalDuringARun;
  // While the 0 is written no other of them may start over on this thread.
  action.sa_mask = guarded;
  for (std::size_t at = 0; at < std::size(GUARDED_SIGNALS); ++at) {
    PreviousAction& before = m_before[at];
    ::sigaction(GUARDED_SIGNALS[at], nullptr, &before.action);
    before.replaced = before.action.sa_handler != SIG_IGN;
    if (before.replaced)
      ::sigaction(GUARDED_SIGNALS[at], &action, nullptr);
  }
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
  g_runThread.store(0);
  g_guardedPort.store(nullptr);
}

void CRunGuard::EndRunForBrokenOutput() noexcept {
  if (g_guardedPort.load())
    EndRun(SIGPIPE);
}
