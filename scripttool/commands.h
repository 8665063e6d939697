// SPDX-License-Identifier: MIT
#pragma once

// What bairo-script's commands share, for the commands kept in files of their own.

#include "script/envelopedrun.h"
#include "script/scriptfile.h"
#include "script/scripttrace.h"
#include "scripttool/scripttool.h"
#include "settings/settings.h"

#include <chrono>
#include <iosfwd>
#include <optional>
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

// Says why a command failed (once, where a station says its errors once) and gives back
// its exit status.
int Fail(ScriptToolContext& context, int status, const std::string& message, const char* usage = "");

// Loads a script file's text (or, with load, its bytes) into text; says why it could not.
bool Load(const std::string& path, std::string& text, ScriptToolContext& context,
          std::string (*load)(const std::string&) = LoadScriptText);

// How long a wait takes: seconds per spin iteration, as a range where the unit is the
// spin, and what the unit is.
struct WaitTiming {
  double fastest = 0;
  double slowest = 0;
  std::string unit;
};

// The length of a delay unit with the settings in force: exact for a fixed unit,
// measured on this machine for the spin.
WaitTiming TimingOf(const Settings& settings, ScriptToolContext& context);

// A delay unit's length: the setting's, or measured here for the spin.
std::chrono::nanoseconds UnitLengthOf(const Settings& settings, ScriptToolContext& context,
                                      const WaitTiming* timing = nullptr);

// The run through the safety envelope of the settings, on a delay unit of their length
// (measured, for the spin); none without rules.
std::optional<EnvelopedRun> EnvelopedRunOf(const ScriptTrace& trace, const Settings& settings,
                                           ScriptToolContext& context, const WaitTiming* timing = nullptr);

// Prints the steps, each warning before the step where the reading slips, the time of
// each wait when timing is given, and where the safety envelope acts when it has rules.
void PrintTrace(const std::string& text, const ScriptTrace& trace, const WaitTiming* timing,
                const EnvelopedRun* enveloped, std::ostream& out);

// Each command, and its usage: what it takes and what it does.
extern const char TRACE_USAGE[];
extern const char TIME_USAGE[];
extern const char PLAY_USAGE[];
extern const char CHART_USAGE[];
extern const char WRITE_USAGE[];
extern const char RESET_USAGE[];
extern const char PORTS_USAGE[];
// What ports finds of each kind, which its help lists after its usage.
std::string PortsKindsHelp(OutputKinds kinds);
extern const char SERVE_USAGE[];
extern const char SETTINGS_USAGE[];
int Trace(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
int Time(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
int Play(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
int Chart(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
int Write(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
int Reset(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
int ShowSettings(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);

// serve: the port as a station on an MQTT broker.
int Serve(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);

// ports: the outputs the machine has, each kind's as it lists them, and the one in use.
int Ports(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context);
