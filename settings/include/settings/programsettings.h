// SPDX-License-Identifier: MIT
#pragma once

#include "envelope/enveloperules.h"
#include "linenames/linenames.h"
#include "port/parallelport.h"
#include "port/selection/outputkinds.h"
#include "settings/settings.h"
#include "timing/scheduleddelay.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Settings that a subsystem above this one declares for itself, read like the programs'
// own: every program is given every group, since they share one settings file.
struct SettingGroup {
  std::span<const SettingDefinition> definitions;
  // Its paragraph of the help, lines of two spaces' indent, after the programs' own.
  std::string_view help;
};

// The settings that bairo, bairo1, zelko and bairo-script share: their own, the groups',
// then each output kind's own.
std::vector<SettingDefinition> ProgramSettingDefinitions(std::span<const SettingGroup> groups = {});

// Reads them for this process (options taken out of arguments, the environment, the
// user's settings file). Throws SettingError.
Settings ReadProgramSettings(std::vector<std::string>& arguments, std::span<const SettingGroup> groups);

// How many times in a row a run plays its script: a whole number, 0 for until stopped.
std::optional<std::uint32_t> ParseRepeatCount(std::string_view text);
// The repeat count of the settings in force.
std::uint32_t RepeatCount(const Settings& settings);

// The names of the lines of the settings in force (line-names).
LineNames LineNamesOf(const Settings& settings);

// The safety envelope's rules of the settings in force (max-on, interlock, interlock-gap,
// min-off); empty when none is set.
EnvelopeRules EnvelopeRulesOf(const Settings& settings);

// The options, variables and settings file, for a program's --help, with the groups said
// only by the program that uses them.
std::string ProgramSettingsHelp(std::span<const SettingGroup> said = {});

// For the terminal, after an error on a line of the settings file: how to open the file to
// mend it, with the window of program (bairo, bairo1, zelko).
std::string SettingsFileMendHint(std::string_view program);

// The values of the output kinds' own settings (dmx-level, ...) among settings.
KindSettingValues KindSettingsOf(const Settings& settings, OutputKinds kinds = AllOutputKinds());

// The waits the settings choose: the busy spin, or waits of a fixed unit on the monotonic
// clock, scheduled from each run's start.
class ProgramDelay {
public:
  // spin: what stands for the busy spin when the unit is the spin (a test's recorder);
  // the busy spin itself when null.
  explicit ProgramDelay(const Settings& settings, IDelay* spin = nullptr);
  ProgramDelay(const ProgramDelay&) = delete;
  ProgramDelay& operator=(const ProgramDelay&) = delete;

  IDelay& Delay() {
    if (m_scheduled)
      return *m_scheduled;
    return m_spinInstead ? *m_spinInstead : m_spin;
  }
  const DelayUnitSetting& Unit() const { return m_unit; }

private:
  DelayUnitSetting m_unit;
  BusySpin m_spin;
  IDelay* m_spinInstead;
  MonotonicClock m_clock;
  std::optional<ScheduledDelay> m_scheduled;
};
