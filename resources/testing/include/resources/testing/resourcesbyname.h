// SPDX-License-Identifier: MIT
#pragma once

// Test support: the resources of a program by its name, for suites whose rows name the
// programs.

#include "resources/programresources.h"

#include <QtGlobal>
#include <string_view>

// By program name ("bairo", "bairo1", "zelko"); null for any other.
inline const ProgramResources* ResourcesOfProgram(std::string_view programName) {
  for (const ProgramResources* resources : {&BairoResources(), &Bairo1Resources(), &ZelkoResources()})
    if (programName == resources->programName)
      return resources;
  return nullptr;
}

// A dialog's control by its id; a test that asks for one the dialog lacks ends there.
inline const ControlTemplate& ControlWithId(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls)
    if (control.id == id)
      return control;
  qFatal("no control %d", id);
}
