// SPDX-License-Identifier: MIT
#pragma once

// What bairo-script's commands share, for the commands kept in files of their own.

#include "scripttool/scripttool.h"
#include "settings/settings.h"

#include <string>
#include <vector>

struct Options {
  bool json = false;
  bool steps = false;
  bool report = false;
  std::string output;
  const Settings* settings = nullptr;
};

inline std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty())
      text.append(separator);
    text.append(item);
  }
  return text;
}

// ports: the outputs the machine has, each kind's as it lists them, and the one in use.
int Ports(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
