// SPDX-License-Identifier: MIT
#include "settings/programsettings.h"

#include "envelope/enveloperules.h"
#include "port/invert.h"
#include "port/selection/selection.h"
#include "settings/realtimereport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// The port settings in words: each kind's in the table, then auto.
const std::string& PortChoices() {
  // Built in one piece: the table below is made at every start of every program.
  static const std::string words = [] {
    std::size_t size = AUTOMATIC_OUTPUT.size();
    for (const OutputKind* kind : AllOutputKinds())
      size += kind->syntax.size() + 2;
    std::string text;
    text.reserve(size);
    for (const OutputKind* kind : AllOutputKinds())
      text.append(kind->syntax).append(", ");
    text.append(AUTOMATIC_OUTPUT);
    return text;
  }();
  return words;
}

const SettingDefinition DEFINITIONS[] = {
    {"port", "auto", PortChoices(), [](std::string_view value) { return IsOutputSetting(value); }},
    {"invert", "none", "the lines that are active low, as a mask in hex (0xff, 0x0f), or none",
     [](std::string_view value) { return ParseInvertMask(value).has_value(); }},
    {"delay-unit", "spin", DELAY_UNIT_SETTING_CHOICES,
     [](std::string_view value) { return ParseDelayUnitSetting(value).has_value(); }},
    {"lamps", "off", "on or off", [](std::string_view value) { return value == "on" || value == "off"; },
     true},
    {"repeat", "1", "a whole number from 0 (until stopped) to 4294967295",
     [](std::string_view value) { return ParseRepeatCount(value).has_value(); }},
    {"realtime", "off", "on or off", [](std::string_view value) { return value == "on" || value == "off"; },
     true},
    // The safety envelope over the lines.
    {"max-on", "none", MAX_ON_CHOICES, [](std::string_view value) { return ParseLineDurations(value).has_value(); }},
    {"interlock", "none", INTERLOCK_CHOICES,
     [](std::string_view value) { return ParseInterlocks(value).has_value(); }},
    {"interlock-gap", "0", INTERLOCK_GAP_CHOICES,
     [](std::string_view value) { return ParseInterlockGap(value).has_value(); }},
    {"min-off", "none", MIN_OFF_CHOICES, [](std::string_view value) { return ParseLineDurations(value).has_value(); }},
    {"line-names", "", "eight names separated by commas, D0 first, - for a line without one (empty: none)",
     [](std::string_view value) { return ParseLineNames(value).has_value(); }},
};

// The real-time priority the run thread asks for, where the settings ask for one and the
// process may have it; the start-up report's line on it.
std::optional<int> AskForRealtime(const Settings& settings, const DelayUnitSetting& unit) {
  if (settings.Value("realtime") != "on")
    return std::nullopt;
  std::optional<RealtimeFacts> facts;
  if (!unit.IsSpin())
    facts = PrepareRealtime();
  std::fprintf(stderr, "%s\n", RealtimeReport(facts).c_str());
  return facts ? facts->priority : std::nullopt;
}

} // namespace

std::optional<std::uint32_t> ParseRepeatCount(std::string_view text) {
  std::uint32_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return count;
}

LineNames LineNamesOf(const Settings& settings) { return *ParseLineNames(settings.Value("line-names")); }

EnvelopeRules EnvelopeRulesOf(const Settings& settings) {
  return *ParseEnvelopeRules(settings.Value("max-on"), settings.Value("interlock"), settings.Value("interlock-gap"),
                             settings.Value("min-off"));
}

std::uint32_t RepeatCount(const Settings& settings) { return *ParseRepeatCount(settings.Value("repeat")); }

KindSettingValues KindSettingsOf(const Settings& settings, OutputKinds kinds) {
  KindSettingValues values;
  for (const OutputKind* kind : kinds)
    for (const KindSetting& setting : kind->settings)
      for (const SettingValue& value : settings.All())
        if (value.key == setting.key)
          values.emplace(value.key, value.value);
  return values;
}

// The table above, then each group's settings and each output kind's own (once, where two
// declare one key).
std::vector<SettingDefinition> ProgramSettingDefinitions(std::span<const SettingGroup> groups) {
  std::vector<SettingDefinition> definitions(std::begin(DEFINITIONS), std::end(DEFINITIONS));
  const auto add = [&definitions](const SettingDefinition& setting) {
    if (std::none_of(definitions.begin(), definitions.end(),
                     [&](const SettingDefinition& known) { return known.key == setting.key; }))
      definitions.push_back(setting);
  };
  for (const SettingGroup& group : groups)
    for (const SettingDefinition& setting : group.definitions)
      add(setting);
  for (const OutputKind* kind : AllOutputKinds())
    for (const KindSetting& setting : kind->settings)
      add({setting.key, setting.defaultValue, setting.accepted, setting.isValid});
  return definitions;
}

Settings ReadProgramSettings(std::vector<std::string>& arguments, std::span<const SettingGroup> groups) {
  return ReadSettings(ProgramSettingDefinitions(groups), arguments, ProcessSettingsSources());
}

std::string ProgramSettingsHelp(std::span<const SettingGroup> said) {
  std::string help = "Settings (an option, else the environment variable, else the settings file):\n";
  for (const SettingDefinition& definition : ProgramSettingDefinitions(said))
    help += "  " + OptionName(definition) + (definition.flag ? "" : " VALUE") + ", " +
            VariableName(definition) + ", " + std::string(definition.key) + "= in the file (default " +
            (definition.defaultValue.empty() ? std::string("empty") : std::string(definition.defaultValue)) +
            ")\n      " + std::string(definition.accepted) + "\n";
  help += "  The port: auto uses the port at " + FirstPortSetting() +
          ", else a simulated port that logs each write\n"
          "  on standard output.\n";
  for (const OutputKind* kind : AllOutputKinds())
    help += kind->help;
  help += "  The invert mask: its lines are inverted on their way to the device, for relays and\n"
          "  lamps wired active low; the scripts, the buttons and the lamp panel show the byte\n"
          "  as written.\n"
          "  The delay unit: spin is a spin round, 10000 turns of a busy loop, a few µs on today's\n"
          "  processors and different on each; a duration gives every unit that length, so\n"
          "  that out 1,100 with 10ms holds the 1 for one second on any PC.\n"
          "  The line names: the lamp panel's labels, bairo-script ports and a station's Home\n"
          "  Assistant entities name each line by them (zelko's buttons keep their captions);\n"
          "  example: --line-names 'pump,valve,-,-,-,-,-,lamp'.\n"
          "  The lamps: on opens the lamp panel (also in the system menu) at start when the\n"
          "  port is simulated.\n"
          "  The repeat count: how many times in a row a run plays its script (0: until\n"
          "  stopped), the final 0 written once at the end.\n"
          "  The safety envelope (max-on, interlock, interlock-gap, min-off): a line on for its\n"
          "  max-on is switched off and stays off until written off; a line of an interlock group\n"
          "  switches the others off first and comes on after interlock-gap; a line that went\n"
          "  off comes on again only after its min-off, if still asked. Switching off is never\n"
          "  delayed. Example: --max-on D3=10s --interlock D0+D1 --interlock-gap 200ms.\n"
          "  The realtime setting: on gives the run thread SCHED_FIFO where RLIMIT_RTPRIO or\n"
          "  CAP_SYS_NICE allows it, and locks the memory within RLIMIT_MEMLOCK, with a delay\n"
          "  unit of a set length; the start-up report says what it got.\n";
  for (const SettingGroup& group : said)
    help += group.help;
  help += "Settings file: $XDG_CONFIG_HOME/bairo/bairo.conf, else ~/.config/bairo/bairo.conf,\n"
          "  an INI file such as\n"
          "    [General]\n"
          "    port=0xd010\n"
          "    delay-unit=10ms\n";
  return help;
}

std::string SettingsFileMendHint(std::string_view program) {
  return "to mend the settings file, open it in the settings window: " + std::string(program) + " --settings";
}

ProgramDelay::ProgramDelay(const Settings& settings, IDelay* spin)
    : m_unit(*ParseDelayUnitSetting(settings.Value("delay-unit"))), m_spinInstead(spin),
      m_clock(AskForRealtime(settings, m_unit)) {
  if (!m_unit.IsSpin())
    m_scheduled.emplace(*m_unit.length, m_clock);
}
