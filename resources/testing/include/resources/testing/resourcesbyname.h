// SPDX-License-Identifier: MIT
#pragma once

// Test support: the resources of a program by its name, for suites whose rows name the
// programs.

#include "resources/programresources.h"

#include <string_view>

// By program name ("bairo", "bairo1", "zelko"); null for any other.
inline const ProgramResources* ResourcesOfProgram(std::string_view programName) {
  for (const ProgramResources* resources : {&BairoResources(), &Bairo1Resources(), &ZelkoResources()})
    if (programName == resources->programName)
      return resources;
  return nullptr;
}
