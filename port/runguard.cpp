// SPDX-License-Identifier: MIT
#include "port/runguard.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<CParallelPort*> g_runningPort{nullptr};
struct sigaction g_before[std::size(CRunGuard::GUARDED_SIGNALS)];
struct sigaction g_pipeBefore;

[[noreturn]] void EndRun(int signalNumber) noexcept {
  if (CParallelPort* port = g_runningPort.load())
    port->WriteFromSignal(0);
  ::_exit(128 + signalNumber);
}

extern "C" void OnSignalDuringARun(int signalNumber) { EndRun(signalNumber); }

} // namespace

static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1 && SIGQUIT == 3);

CRunGuard::CRunGuard(CParallelPort& port) {
  g_runningPort.store(&port);
  struct sigaction action {};
  action.sa_handler = OnSignalDuringARun;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : GUARDED_SIGNALS)
    sigaddset(&action.sa_mask, signalNumber);
  for (std::size_t at = 0; at < std::size(GUARDED_SIGNALS); ++at)
    ::sigaction(GUARDED_SIGNALS[at], &action, &g_before[at]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &g_pipeBefore);
}

CRunGuard::~CRunGuard() {
  for (std::size_t at = 0; at < std::size(GUARDED_SIGNALS); ++at)
    ::sigaction(GUARDED_SIGNALS[at], &g_before[at], nullptr);
  ::sigaction(SIGPIPE, &g_pipeBefore, nullptr);
  g_runningPort.store(nullptr);
}

void CRunGuard::EndRunForBrokenOutput() noexcept {
  if (g_runningPort.load())
    EndRun(SIGPIPE);
}
