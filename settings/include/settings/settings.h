// SPDX-License-Identifier: MIT
#pragma once

#include "files/homefolder.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One setting the programs read once at start. Its key names it in the settings file;
// the option (--key) and the environment variable (BAIRO_KEY) are derived from it.
struct SettingDefinition {
  std::string_view key;
  // What the programs do when nothing is set.
  std::string_view defaultValue;
  // What would be accepted, in words, for --help and for errors.
  std::string_view accepted;
  bool (*isValid)(std::string_view value);
  // A flag option: "--key" alone means "on".
  bool flag = false;
};

std::string OptionName(const SettingDefinition& definition);
std::string VariableName(const SettingDefinition& definition);

// Where a value came from, as facts.
struct SettingSource {
  enum class Kind { Default, Option, Environment, File };
  Kind kind = Kind::Default;
  std::string name; // the option, the variable or the file
  int line = 0;     // the file's line
};

// A setting's value in force and where it came from: source as facts, origin in words
// ("option --port", "environment BAIRO_PORT", "FILE line N", "built-in default").
struct SettingValue {
  using Source = SettingSource::Kind;
  std::string key;
  std::string value;
  std::string origin;
  bool isDefault = true;
  SettingSource source;
};

// A setting that cannot be used. The message names the setting, where it came from and
// what would be accepted, in English; the facts are there to say it in other words.
class SettingError : public std::runtime_error {
public:
  enum class Problem {
    FileUnreadable,     // text: why
    NotAGroupHeader,    // text: the line
    NotKeyAndValue,     // text: the line
    UnknownGroup,       // text: the group
    UnknownSetting,     // text: the key
    OptionNeedsValue,   // text: the option
    NotAccepted,        // key, text: the value
    Unusable,           // key, text: the value
    UnknownOption,      // text: the argument
    UnexpectedArgument, // text: the argument
  };
  struct Facts {
    Problem problem;
    std::string key;
    std::string text;
    SettingSource source; // where it stands
    std::string accepted; // what would be, in English
    int errorNumber = 0;  // FileUnreadable: why, as an errno
  };
  SettingError(const std::string& message, Facts facts)
      : std::runtime_error(message), m_facts(std::move(facts)) {}
  const Facts& facts() const noexcept { return m_facts; }

private:
  Facts m_facts;
};

// The resolved settings of one program start.
class Settings {
public:
  explicit Settings(std::vector<SettingValue> values, std::string filePath = {});

  // The setting named key; every defined key has a value, its default at least.
  const SettingValue& Get(std::string_view key) const;
  const std::string& Value(std::string_view key) const { return Get(key).value; }
  const std::vector<SettingValue>& All() const { return m_values; }
  // The settings file that was consulted (it may not exist); empty when none was.
  const std::string& FilePath() const { return m_filePath; }

  // An error about a value that was well formed but cannot be used, e.g. a device that
  // is not there, in the same words as any other setting error.
  SettingError Unusable(std::string_view key, const std::string& why) const;

private:
  std::vector<SettingValue> m_values;
  std::string m_filePath;
};

// The largest settings file that is read: a few lines are all it ever holds.
inline constexpr std::size_t MAX_SETTINGS_FILE_SIZE = 64 * 1024;

// Where values come from besides the command line.
struct SettingsSources {
  EnvironmentLookup environment;
  // The settings file; empty for none. A file that does not exist sets nothing.
  std::string filePath;
};

// Takes the settings' options (--key VALUE, --key=VALUE, and --key alone for a flag) out
// of arguments, up to a "--", and resolves each setting: the option, else the variable,
// else the settings file, else the default. Throws SettingError.
Settings ReadSettings(std::span<const SettingDefinition> definitions, std::vector<std::string>& arguments,
                      const SettingsSources& sources);

// Reads text as the settings file at path (which names it in errors) is read, and checks
// each of its values: throws the SettingError of its first line that cannot be used.
void CheckSettingsText(std::span<const SettingDefinition> definitions, const std::string& text,
                       const std::string& path);

// Whether the error stands on a line of the settings file (not a group or key=value, an
// unknown group or setting, a value not accepted), which mending the file's text mends.
bool IsOnASettingsFileLine(const SettingError& error);

// $XDG_CONFIG_HOME/bairo/bairo.conf, else ~/.config/bairo/bairo.conf (~ as HomeFolder
// reads it); empty when there is neither.
std::string DefaultSettingsFilePath(const EnvironmentLookup& environment);

// The process's own environment and the user's settings file.
SettingsSources ProcessSettingsSources();
