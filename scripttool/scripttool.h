// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "port/portselection.h"
#include "script/scriptrunner.h"
#include "settings/settings.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// bairo-script: shows how the controller will read a script, and plays scripts and
// single values on the port without the dialog.
struct ScriptToolContext {
  std::ostream& out;
  std::ostream& err;
  // Opened only by the commands that write, after their arguments were checked; throws
  // SettingError when the port the settings choose cannot be used.
  std::function<CParallelPort(const Settings&)> openPort;
  IDelay& delay;
  // Set (by Ctrl+C) to end a play early; the play then writes 0.
  const std::atomic<bool>& interrupted;
  // SVG in, PNG bytes out (empty, with a reason, on failure); none in builds without Qt.
  std::function<std::string(const std::string& svg, std::string& error)> renderPng = {};
  // Where the settings come from besides the command line, and where the kernel's ports
  // are listed.
  SettingsSources settingsSources = {};
  PortEnvironment portEnvironment = {};
};

// Runs one command line (without the program name); returns the exit status.
int RunScriptTool(const std::vector<std::string>& arguments, ScriptToolContext& context);

// The program: the real port, the busy spin, Ctrl+C handling, standard streams.
int ScriptToolMain(int argc, char** argv,
                   std::function<std::string(const std::string& svg, std::string& error)> renderPng);

// The spin's cost on this machine: seconds per iteration, from the same spin the run uses.
double MeasureSecondsPerIteration(IDelay& spin);

// The exit status after Ctrl+C.
inline constexpr int EXIT_INTERRUPTED = 130;
