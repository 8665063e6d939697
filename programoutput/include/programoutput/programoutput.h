// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "port/selection/outputkinds.h"
#include "settings/settings.h"

#include <string>

// The program's output: the one the settings choose, opened through the safety envelope,
// and its start-up report in words. Above settings/, which only reads the settings.

// The output the settings choose (port, invert, the safety envelope), opened, and the start-up report's line.
// Throws OutputUnusable (a SettingError) when it cannot be used.
struct ProgramOutput {
  CParallelPort port;
  std::string report;
};
ProgramOutput SelectProgramOutput(const Settings& settings, OutputKinds kinds = AllOutputKinds());

// Opens the output the settings choose (port, invert) and prints the start-up report on
// standard error. Throws OutputUnusable (a SettingError) when it cannot be used; nothing
// is written then.
CParallelPort OpenProgramOutput(const Settings& settings, OutputKinds kinds = AllOutputKinds());
