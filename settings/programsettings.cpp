// SPDX-License-Identifier: MIT
#include "settings/programsettings.h"

#include "envelope/enveloperules.h"
#include "port/invert.h"
#include "port/selection/selection.h"
#include "settings/realtimereport.h"
#include "station/stationprotocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// The port settings in words: each kind's in the table, then auto.
const std::string& PortChoices() {
  static const std::string words = [] {
    std::string text;
    for (const OutputKind* kind : AllOutputKinds())
      text += std::string(kind->syntax) + ", ";
    return text + std::string(AUTOMATIC_OUTPUT);
  }();
  return words;
}

bool HasNoControlCharacters(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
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
    // bairo-script serve's: known to every program, since they share the settings file.
    {"mqtt-broker", "localhost", "host, host:port, mqtt://host:port or mqtts://host:port (TLS)",
     [](std::string_view value) { return ParseBrokerSetting(value).has_value(); }},
    {"mqtt-name", "", "letters, digits, - and _ (empty: the host name)",
     [](std::string_view value) { return value.empty() || IsStationName(value); }},
    {"mqtt-user", "", "the user name the broker knows (empty: none)", &HasNoControlCharacters},
    {"mqtt-password-file", "", "a file whose first line is the user's password (empty: none)",
     &HasNoControlCharacters},
    {"mqtt-ca-file", "", "the PEM file of the authority that signed an mqtts:// broker's certificate "
                         "(empty: the system's)",
     &HasNoControlCharacters},
    {"mqtt-scripts", "", "a folder whose scripts a station plays by their file names (empty: none)",
     &HasNoControlCharacters},
    {"mqtt-lost", "keep", "keep (the byte stays) or zero (0 is written) when the broker is lost",
     [](std::string_view value) { return value == "keep" || value == "zero"; }},
};

// The table above, then each output kind's own settings (once, where kinds share one).
const std::vector<SettingDefinition>& AllDefinitions() {
  static const std::vector<SettingDefinition> all = [] {
    std::vector<SettingDefinition> definitions(std::begin(DEFINITIONS), std::end(DEFINITIONS));
    for (const OutputKind* kind : AllOutputKinds())
      for (const KindSetting& setting : kind->settings)
        if (std::none_of(definitions.begin(), definitions.end(),
                         [&](const SettingDefinition& known) { return known.key == setting.key; }))
          definitions.push_back({setting.key, setting.defaultValue, setting.accepted, setting.isValid});
    return definitions;
  }();
  return all;
}

bool IsStationSetting(const SettingDefinition& definition) { return definition.key.starts_with("mqtt-"); }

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

std::span<const SettingDefinition> ProgramSettingDefinitions() { return AllDefinitions(); }

Settings ReadProgramSettings(std::vector<std::string>& arguments) {
  return ReadSettings(AllDefinitions(), arguments, ProcessSettingsSources());
}

std::string ProgramSettingsHelp(SettingsHelp which) {
  std::string help = "Settings (an option, else the environment variable, else the settings file):\n";
  for (const SettingDefinition& definition : AllDefinitions())
    if (which == SettingsHelp::WithStation || !IsStationSetting(definition))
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
  if (which == SettingsHelp::WithStation)
    help += "  The mqtt settings: where serve finds its broker, the station's name in the topics\n"
            "  (bairo/NAME/...), the broker's user and the file that holds the password, and\n"
            "  whether the byte stays or 0 is written when the broker is lost.\n";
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
