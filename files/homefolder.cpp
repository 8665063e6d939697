// SPDX-License-Identifier: MIT
#include "files/homefolder.h"

#include <cstdlib>

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> HomeFolder(const EnvironmentLookup& environment) {
  // A relative $HOME would move with the working folder.
  if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/')
    return home;
  return std::nullopt;
}

std::string ExpandHome(const std::string& name, const EnvironmentLookup& environment) {
  if (name != "~" && name.rfind("~/", 0) != 0)
    return name;
  const auto home = HomeFolder(environment);
  return home ? *home + name.substr(1) : name;
}
