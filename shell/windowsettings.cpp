// SPDX-License-Identifier: MIT
#include "windowsettings.h"

#include "settings/programsettings.h"
#include "station/stationsettings.h"

#include <vector>

namespace {

// Feeds one list of setting groups both to the definitions and to the reading, so the two cannot
// differ. The array is static because the returned span only points into it.
std::span<const SettingGroup> Groups() {
  static const SettingGroup groups[] = {StationSettings()};
  return groups;
}

} // namespace

std::span<const SettingDefinition> WindowProgramSettings() {
  static const std::vector<SettingDefinition> definitions = ProgramSettingDefinitions(Groups());
  return definitions;
}

Settings ReadWindowProgramSettings(std::vector<std::string>& arguments) {
  return ReadProgramSettings(arguments, Groups());
}
