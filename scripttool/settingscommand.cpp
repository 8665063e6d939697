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
  context.out << "settings file: " << (file.empty() ? "none (HOME is not set)" : file)
              << (file.empty() || ::stat(file.c_str(), &status) == 0 ? "" : " (not present)") << "\n";
  return 0;
}
