// SPDX-License-Identifier: MIT
// The settings file's edit on any text: with nothing changed every byte stays, and where
// the settings read the text, they read each changed key of the edited text with its new
// value, on every line they take it from. The first byte chooses the changes.
#include "settings/settings.h"
#include "settings/settingsfile.h"

#include <array>
#include <cstdlib>
#include <string>

namespace {

constexpr std::array<std::string_view, 3> KEYS = {"port", "delay-unit", "repeat"};
// Values the file holds as they are (no blanks or double quotes around them).
constexpr std::array<std::string_view, 4> VALUES = {"10ms", "", "0x278", "a=b;c"};

// The value each key is to be read with, or none where it is not changed: the definitions
// below check against it through plain function pointers.
std::array<const std::string_view*, KEYS.size()> g_expected{};

template <std::size_t KEY> bool IsExpected(std::string_view value) {
  return !g_expected[KEY] || value == *g_expected[KEY];
}

bool Anything(std::string_view) { return true; }

bool Reads(std::span<const SettingDefinition> definitions, const std::string& text) {
  try {
    CheckSettingsText(definitions, text, "bairo.conf");
    return true;
  } catch (const SettingError&) {
    return false;
  }
}

void Check(bool holds) {
  if (!holds)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Check(EditSettingsText(text, {}) == text);

  std::vector<SettingChange> changes;
  for (std::size_t key = 0; key < KEYS.size(); ++key) {
    g_expected[key] = nullptr;
    if (choice & (1u << key)) {
      g_expected[key] = &VALUES[((choice >> 3) + key) % VALUES.size()];
      changes.emplace_back(std::string(KEYS[key]), std::string(*g_expected[key]));
    }
  }
  const SettingDefinition anyValue[] = {
      {KEYS[0], "", "", Anything}, {KEYS[1], "", "", Anything}, {KEYS[2], "", "", Anything}};
  const SettingDefinition changedValue[] = {
      {KEYS[0], "", "", IsExpected<0>}, {KEYS[1], "", "", IsExpected<1>}, {KEYS[2], "", "", IsExpected<2>}};
  const std::string edited = EditSettingsText(text, changes);
  if (Reads(anyValue, text))
    Check(Reads(changedValue, edited));
  return 0;
}
