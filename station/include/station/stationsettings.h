// SPDX-License-Identifier: MIT
#pragma once

#include "settings/programsettings.h"

// The station's own settings (mqtt-broker, mqtt-name, ...), which bairo-script serve uses
// and every program reads, since they share one settings file.
SettingGroup StationSettings();
