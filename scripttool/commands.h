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
  bool forget = false;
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

// Says why a command failed (once, where a station says its errors once) and gives back
// its exit status.
int Fail(ScriptToolContext& context, int status, const std::string& message, const char* usage = "");

// serve: the port as a station on an MQTT broker.
int Serve(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);

// ports: the outputs the machine has, each kind's as it lists them, and the one in use.
int Ports(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
