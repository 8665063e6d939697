// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "settings/settings.h"

#include <span>
#include <string>
#include <vector>

// The settings that bairo, bairo1, zelko and bairo-script share.
std::span<const SettingDefinition> ProgramSettingDefinitions();

// Reads them for this process (options taken out of arguments, the environment, the
// user's settings file). Throws SettingError.
Settings ReadProgramSettings(std::vector<std::string>& arguments);

// The options, variables and settings file, for a program's --help.
std::string ProgramSettingsHelp();

// Opens the port the settings choose and prints the start-up report on standard error.
// Throws SettingError when a chosen port cannot be used; nothing is written then.
CParallelPort OpenParallelPort(const Settings& settings);
