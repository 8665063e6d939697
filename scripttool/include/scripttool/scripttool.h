// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "port/parallel/parallel.h"
#include "script/scriptrunner.h"
#include "settings/settings.h"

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
  // The busy spin: the waits of the default delay unit, and what time measures.
  IDelay& delay;
  // SVG in, PNG bytes out (empty, with a reason, on failure); none in builds without Qt.
  std::function<std::string(const std::string& svg, std::string& error)> renderPng = {};
  // Where the settings come from besides the command line, and where the kernel's ports
  // are listed.
  SettingsSources settingsSources = {};
  PortEnvironment portEnvironment = {};
  // For serve as a service that is restarted after each failure: the file that keeps the
  // wrong setting last said (empty: none). The same one is not said again, and each
  // repeat of it waits longer before its status 2 (2 s, doubled up to 5 min), so that
  // the restarts back off; a station that starts serving forgets it.
  std::string saidFile = {};
  bool sayingOnce = false; // set while serve runs with a saidFile
};

// Runs one command line (without the program name); returns the exit status.
int RunScriptTool(const std::vector<std::string>& arguments, ScriptToolContext& context);

// The program: the real port, the busy spin, standard streams.
int ScriptToolMain(int argc, char** argv,
                   std::function<std::string(const std::string& svg, std::string& error)> renderPng);

// What one spin iteration costs on this machine, from the same spin the run uses: the
// fastest and the slowest of a short sampling, in seconds. It is no one figure: the
// processor's clock changes with load and power state.
struct SpinCost {
  double fastest = 0;
  double slowest = 0;
};
SpinCost MeasureSpinCost(IDelay& spin);
