// SPDX-License-Identifier: MIT
#pragma once

#include "bytetext/bytetext.h"
#include "script/scriptwalk.h"

#include <QString>
#include <QStringList>
#include <vector>

// A walk written the way people read it: each write as the byte that reaches the port,
// each wait as "w" and its delay, a wait that does not spin as "nw".
inline QString StepText(const std::vector<ScriptStep>& steps) {
  QStringList parts;
  for (const ScriptStep& step : steps) {
    if (step.kind == ScriptStep::Kind::Write)
      parts << QString::number(LowByte(step.numberRead));
    else
      parts << (step.iterations > 0 ? "w" + QString::number(step.numberRead) : QStringLiteral("nw"));
  }
  return parts.join(' ');
}
