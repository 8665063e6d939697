// SPDX-License-Identifier: MIT
#pragma once

// Test support: an X server of the test's own (Xvfb, 1024×768), on a display it picks.

#include <QProcess>
#include <QString>

// Starts the server; its display (":N"), or empty when it did not start or gave no
// display number within 10 s.
inline QString StartPrivateXServer(QProcess& server) {
  // Xvfb picks a free display itself and writes its number on standard output.
  server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  if (!server.waitForStarted(5000))
    return {};
  QByteArray number;
  while (!number.contains('\n') && server.waitForReadyRead(10000))
    number += server.readAllStandardOutput();
  return number.trimmed().isEmpty() ? QString() : ":" + QString::fromLatin1(number.trimmed());
}
