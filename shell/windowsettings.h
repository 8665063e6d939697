// SPDX-License-Identifier: MIT
#pragma once

#include "settings/settings.h"

#include <span>
#include <string>
#include <vector>

// Every setting the window programs read: their own, the station's (bairo-script serve's,
// whose settings file they share) and the output kinds'.
std::span<const SettingDefinition> WindowProgramSettings();

// Reads them for this process. Throws SettingError.
Settings ReadWindowProgramSettings(std::vector<std::string>& arguments);
