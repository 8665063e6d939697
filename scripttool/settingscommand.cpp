// SPDX-License-Identifier: MIT
// bairo-script settings.
#include "commands.h"

#include <ostream>
#include <sys/stat.h>

int ShowSettings(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  for (const SettingValue& setting : options.settings->All())
    context.out << setting.key << " = " << setting.value << "  (" << setting.origin << ")\n";
  const std::string& file = options.settings->FilePath();
  struct stat status {};
  // An empty path is tested first, so stat is only asked about a real one. Its result fields are
  // unused: any failure, also a folder that may not be searched, shows as not present.
  context.out << "settings file: " << (file.empty() ? "none (HOME is not set)" : file)
              << (file.empty() || ::stat(file.c_str(), &status) == 0 ? "" : " (not present)") << "\n";
  // Output that could not be written is noticed by RunCommand's flush, which turns this 0 into 1.
  return 0;
}

const char SETTINGS_USAGE[] =
    "usage: bairo-script settings\n"
    "Prints the value in force of each setting and where it came from: an option, an\n"
    "environment variable, a line of the settings file, or the built-in default.\n";
