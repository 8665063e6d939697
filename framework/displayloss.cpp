// SPDX-License-Identifier: MIT
#include "framework/displayloss.h"

#include <QString>
#include <QtGlobal>
#include <cstdlib>

namespace {

QtMessageHandler g_nextHandler = nullptr;

// Qt's wayland platform says this as the compositor's connection breaks, then ends the
// program with _exit(1), which skips the exit hooks that write a run's final 0. Its X11
// platform ends through exit(1) when the X server goes away; this makes the two alike.
bool SaysTheDisplayBroke(QtMsgType type, const QString& message) {
  return type == QtWarningMsg && message.startsWith(QLatin1String("The Wayland connection "));
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_nextHandler)
    g_nextHandler(type, context, message);
  if (SaysTheDisplayBroke(type, message))
    std::exit(EXIT_FAILURE);
}

} // namespace

void EndThroughExitWhenTheDisplayBreaks() {
  const QtMessageHandler previous = qInstallMessageHandler(OnToolkitMessage);
  if (previous != OnToolkitMessage)
    g_nextHandler = previous;
}
