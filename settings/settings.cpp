// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include "files/filecontents.h"
#include "files/fileerror.h"
#include "files/homefolder.h"
#include "inilines.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <sys/stat.h>

namespace {

// Text from the file as a message quotes it, each NUL as \\0: what() ends at the first
// NUL, and the file and line come after the value.
std::string Visible(const std::string& line) {
  std::string shown;
  for (const char c : line)
    shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string KnownKeys(std::span<const SettingDefinition> definitions) {
  std::string keys;
  for (const SettingDefinition& definition : definitions)
    keys += (keys.empty() ? "" : ", ") + std::string(definition.key);
  return keys;
}

const SettingDefinition* Find(std::span<const SettingDefinition> definitions, std::string_view key) {
  for (const SettingDefinition& definition : definitions)
    if (definition.key == key)
      return &definition;
  return nullptr;
}

// A value one of the sources gives, and which source it is.
struct FoundValue {
  std::string value;
  std::string origin;
  SettingSource source;
};

using Problem = SettingError::Problem;

// "setting port '0x278' (option --port)", as every setting error begins.
std::string Mention(std::string_view key, const std::string& value, const std::string& origin) {
  return "setting " + std::string(key) + " '" + Visible(value) + "' (" + origin + ")";
}

// The settings file as QSettings writes an INI file: keys of the [General] group (or
// before any group), "key=value", values optionally in double quotes, ';' and '#'
// starting comment lines, and a UTF-8 byte-order mark at the start ignored.
using FileEntries = std::vector<std::pair<std::string, FoundValue>>;

// The entries of the settings file's text; path names the file in errors.
FileEntries ReadSettingsText(std::span<const SettingDefinition> definitions, const std::string& bytes,
                             const std::string& path) {
  FileEntries entries;
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  std::istringstream file(bytes.starts_with(byteOrderMark) ? bytes.substr(byteOrderMark.size()) : bytes);

  std::string line;
  std::string group;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string where = path + " line " + std::to_string(number);
    const SettingSource source{SettingSource::Kind::File, path, number};
    const IniLine read = ReadIniLine(line);
    const std::string text(read.text);
    switch (read.kind) {
    case IniLine::Kind::Blank:
    case IniLine::Kind::Comment:
      continue;
    case IniLine::Kind::NotAGroup:
      throw SettingError(where + ": not a group header: '" + Visible(text) + "'",
                         {Problem::NotAGroupHeader, {}, Visible(text), source, {}});
    case IniLine::Kind::Group:
      group = read.name;
      continue;
    case IniLine::Kind::NotAnEntry:
      throw SettingError(where + ": not of the form key=value: '" + Visible(text) + "'",
                         {Problem::NotKeyAndValue, {}, Visible(text), source, {}});
    case IniLine::Kind::Entry:
      break;
    }
    const std::string key(read.name);
    const std::string value(read.value);
    if (!IsGeneralGroup(group))
      throw SettingError(where + ": unknown group [" + Visible(group) +
                             "]; the settings stand under [General]",
                         {Problem::UnknownGroup, {}, Visible(group), source, {}});
    if (!Find(definitions, key))
      throw SettingError(where + ": unknown setting '" + Visible(key) + "'; the settings are " +
                             KnownKeys(definitions),
                         {Problem::UnknownSetting, {}, Visible(key), source, KnownKeys(definitions)});
    entries.emplace_back(key, FoundValue{value, where, source});
  }
  return entries;
}

FileEntries ReadSettingsFile(std::span<const SettingDefinition> definitions, const std::string& path) {
  // Most users have no settings file: seen missing here, it costs one system call instead
  // of the thrown and caught error, an eighth of a one-byte write's instructions at start.
  // Anything else present at that name is read, or refused, below.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT)
    return {};
  try {
    return ReadSettingsText(
        definitions, ReadAll(OpenForReading(path, MAX_SETTINGS_FILE_SIZE), path, MAX_SETTINGS_FILE_SIZE),
        path);
  } catch (const FileError& error) {
    if (error.kind() == FileError::Kind::NotFound)
      return {};
    throw SettingError(std::string("cannot read the settings file ") + error.what(),
                       {Problem::FileUnreadable,
                        {},
                        error.what(),
                        {SettingSource::Kind::File, path, 0},
                        {},
                        error.kind() == FileError::Kind::TooLarge ? EFBIG : error.errorNumber()});
  }
}

SettingError NotAccepted(const SettingDefinition& definition, const FoundValue& found) {
  return SettingError(Mention(definition.key, found.value, found.origin) + " is not accepted; use " +
                          std::string(definition.accepted),
                      {Problem::NotAccepted, std::string(definition.key), Visible(found.value), found.source,
                       std::string(definition.accepted)});
}

// Pulls --key VALUE, --key=VALUE and flags out of arguments; unknown options stay.
std::vector<std::pair<std::string, FoundValue>> TakeOptions(std::span<const SettingDefinition> definitions,
                                                            std::vector<std::string>& arguments) {
  std::vector<std::pair<std::string, FoundValue>> options;
  std::vector<std::string> rest;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--") {
      rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
      break;
    }
    // "--KEY" or "--KEY=VALUE", compared in place: the command starts with every option
    // name spelled out for each of its arguments otherwise.
    const SettingDefinition* matched = nullptr;
    std::optional<std::string> value;
    if (argument.starts_with("--")) {
      const std::string_view named = std::string_view(argument).substr(2);
      for (const SettingDefinition& definition : definitions) {
        const std::string_view key = definition.key;
        if (named == key) {
          matched = &definition;
        } else if (named.size() > key.size() && named.starts_with(key) && named[key.size()] == '=') {
          matched = &definition;
          value = std::string(named.substr(key.size() + 1));
        }
      }
    }
    if (!matched) {
      rest.push_back(argument);
      continue;
    }
    const std::string option = OptionName(*matched);
    const SettingSource source{SettingSource::Kind::Option, option, 0};
    if (!value) {
      if (matched->flag)
        value = "on";
      else if (at + 1 < arguments.size())
        value = arguments[++at];
      else
        throw SettingError("option " + option + " needs a value: " + std::string(matched->accepted),
                           SettingError::Facts{Problem::OptionNeedsValue, std::string(matched->key), option,
                                               source, std::string(matched->accepted)});
    }
    options.emplace_back(std::string(matched->key), FoundValue{*value, "option " + option, source});
  }
  arguments = std::move(rest);
  return options;
}

} // namespace

std::string OptionName(const SettingDefinition& definition) { return "--" + std::string(definition.key); }

std::string VariableName(const SettingDefinition& definition) {
  std::string name = "BAIRO_";
  for (const char c : definition.key)
    name += c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

Settings::Settings(std::vector<SettingValue> values, std::string filePath)
    : m_values(std::move(values)), m_filePath(std::move(filePath)) {}

const SettingValue& Settings::Get(std::string_view key) const {
  for (const SettingValue& value : m_values)
    if (value.key == key)
      return value;
  throw std::out_of_range("no setting " + std::string(key));
}

SettingError Settings::Unusable(std::string_view key, const std::string& why) const {
  const SettingValue& setting = Get(key);
  return SettingError(Mention(setting.key, setting.value, setting.origin) + " cannot be used: " + why,
                      {Problem::Unusable, setting.key, setting.value, setting.source, {}});
}

Settings ReadSettings(std::span<const SettingDefinition> definitions, std::vector<std::string>& arguments,
                      const SettingsSources& sources) {
  const auto options = TakeOptions(definitions, arguments);
  const auto fileEntries =
      sources.filePath.empty() ? FileEntries{} : ReadSettingsFile(definitions, sources.filePath);

  std::vector<SettingValue> values;
  values.reserve(definitions.size());
  for (const SettingDefinition& definition : definitions) {
    SettingValue setting{
        std::string(definition.key), std::string(definition.defaultValue), "built-in default", true, {}};
    // The last of each source counts; the sources are searched from the strongest.
    const auto last = [&](const auto& entries) -> const FoundValue* {
      const FoundValue* found = nullptr;
      for (const auto& [key, entry] : entries)
        if (key == definition.key)
          found = &entry;
      return found;
    };
    std::optional<FoundValue> chosen;
    if (const FoundValue* option = last(options)) {
      chosen = *option;
    } else if (sources.environment) {
      std::string variable = VariableName(definition);
      if (const auto found = sources.environment(variable); found && !found->empty())
        chosen = FoundValue{
            *found, "environment " + variable, {SettingSource::Kind::Environment, std::move(variable), 0}};
    }
    if (!chosen)
      if (const FoundValue* entry = last(fileEntries))
        chosen = *entry;
    if (chosen) {
      if (!definition.isValid(chosen->value))
        throw NotAccepted(definition, *chosen);
      setting.value = chosen->value;
      setting.origin = chosen->origin;
      setting.isDefault = false;
      setting.source = chosen->source;
    }
    values.push_back(std::move(setting));
  }
  return Settings(std::move(values), sources.filePath);
}

void CheckSettingsText(std::span<const SettingDefinition> definitions, const std::string& text,
                       const std::string& path) {
  for (const auto& [key, entry] : ReadSettingsText(definitions, text, path))
    if (const SettingDefinition* definition = Find(definitions, key); !definition->isValid(entry.value))
      throw NotAccepted(*definition, entry);
}

bool IsOnASettingsFileLine(const SettingError& error) {
  switch (error.facts().problem) {
  case Problem::NotAGroupHeader:
  case Problem::NotKeyAndValue:
  case Problem::UnknownGroup:
  case Problem::UnknownSetting:
  case Problem::NotAccepted:
    return error.facts().source.kind == SettingSource::Kind::File && error.facts().source.line > 0;
  default:
    return false;
  }
}

std::string DefaultSettingsFilePath(const EnvironmentLookup& environment) {
  if (const auto config = environment("XDG_CONFIG_HOME"); config && !config->empty() && (*config)[0] == '/')
    return *config + "/bairo/bairo.conf";
  if (const auto home = HomeFolder(environment))
    return *home + "/.config/bairo/bairo.conf";
  return {};
}

SettingsSources ProcessSettingsSources() {
  return {ProcessEnvironment, DefaultSettingsFilePath(ProcessEnvironment)};
}
