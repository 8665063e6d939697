// SPDX-License-Identifier: MIT
#include "framework/displayloss.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace {

QtMessageHandler g_nextHandler = nullptr;

// Qt's wayland platform says this as the compositor's connection breaks, then ends the
// program with _exit(1), which skips the exit hooks that write a run's final 0. Its X11
// platform ends through exit(1) when the X server goes away; this makes the two alike.
bool SaysTheDisplayBroke(QtMsgType type, const QString& message) {
  return type == QtWarningMsg && message.startsWith(QLatin1String("The Wayland connection "));
}

std::atomic_flag g_ending = ATOMIC_FLAG_INIT;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_nextHandler)
    g_nextHandler(type, context, message);
  if (!SaysTheDisplayBroke(type, message))
    return;
  // The toolkit's event thread and the main thread may both find the connection broken:
  // exit() runs once, and the other thread waits for the end it brings (a signal handler
  // still runs on it meanwhile).
  if (g_ending.test_and_set())
    for (;;)
      ::pause();
  std::exit(EXIT_FAILURE);
}

} // namespace

void EndThroughExitWhenTheDisplayBreaks() {
  const QtMessageHandler previous = qInstallMessageHandler(OnToolkitMessage);
  if (previous != OnToolkitMessage)
    g_nextHandler = previous;
}
