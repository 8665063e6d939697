// SPDX-License-Identifier: MIT
#pragma once

#include "settings/settings.h"

#include <QString>
#include <string>

// What the windows say of a setting that cannot be used, in Japanese; program names the
// program for its --help. For a line of the settings file, also how to open it to mend it.
QString SettingErrorMessage(const SettingError& error, const char* program);
// What is wrong, without the message's heading.
QString SettingErrorWords(const SettingError& error, const char* program);
// What a setting accepts, in the windows' words.
QString SettingAcceptedWords(const std::string& key, const char* program);
