// SPDX-License-Identifier: MIT
#pragma once

// bairo-script run by the DMX kinds' tests against a real olad, and what olad's universe
// showed meanwhile.

#include "port/dmx/testing/oladaemon.h"

#include <QElapsedTimer>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

// bairo-script (the program at path) with a private settings folder.
struct ScriptToolRun {
  explicit ScriptToolRun(QString path) : program(std::move(path)) {}
  QString program;
  QTemporaryDir config;
  QProcess process;

  void Start(const QStringList& arguments, const QMap<QString, QString>& variables = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    for (auto variable = variables.begin(); variable != variables.end(); ++variable)
      environment.insert(variable.key(), variable.value());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
  }
  void WriteSettings(const QByteArray& lines) {
    QDir().mkpath(config.path() + "/bairo");
    QFile file(config.path() + "/bairo/bairo.conf");
    if (file.open(QIODevice::WriteOnly))
      file.write("[General]\n" + lines);
  }
};

inline QString ScriptFile(const QTemporaryDir& folder, const QByteArray& text) {
  const QString path = folder.path() + "/script.txt";
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    file.write(text);
  return path;
}

// Each distinct frame of channels 1-10 of a universe while the program runs, from the
// first that is not all 0.
inline QList<QList<int>> FramesWhileRunning(const OlaDaemon& ola, unsigned universe, QProcess& process) {
  QList<QList<int>> frames;
  QElapsedTimer clock;
  clock.start();
  // olad may take the last levels a moment after the program ends, later on a busy
  // machine: read on until they are all 0, or three seconds.
  const auto allZero = [&frames] { return !frames.isEmpty() && frames.last() == QList<int>(10, 0); };
  for (qint64 endedAt = -1; (endedAt < 0 || (clock.elapsed() < endedAt + 3000 && !allZero())) &&
                            clock.elapsed() < 12000;) {
    if (endedAt < 0 && process.waitForFinished(40))
      endedAt = clock.elapsed();
    if (endedAt >= 0)
      QThread::msleep(40);
    // olad holds the channels up to the last one the program sent.
    QList<int> levels = ola.Levels(universe).mid(0, 10);
    if (levels.isEmpty())
      continue;
    levels.resize(10, 0);
    if ((frames.isEmpty() ? levels != QList<int>(10, 0) : frames.last() != levels))
      frames << levels;
  }
  return frames;
}


// The frames in lines, for a failure's message.
inline QString FramesText(const QList<QList<int>>& frames) {
  QStringList lines;
  for (const QList<int>& frame : frames) {
    QStringList levels;
    for (int level : frame)
      levels << QString::number(level);
    lines << levels.join(' ');
  }
  return lines.join('\n');
}
