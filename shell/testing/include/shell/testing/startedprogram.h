// SPDX-License-Identifier: MIT
#pragma once

// Test support: a dialog program's start-up without its dialog, from a command line given
// as a list.

#include "shell/programapp.h"

#include <QStringList>

class StartedProgram : public CProgramApp {
public:
  explicit StartedProgram(ProgramOperands operands = ProgramOperands::None)
      : CProgramApp(BairoResources(), operands) {}
  bool InitInstance() override { return false; }

  bool Start(const QStringList& arguments) {
    m_arguments.clear();
    for (const QString& argument : arguments)
      m_arguments.push_back(argument.toStdString());
    return StartProgram();
  }
};
