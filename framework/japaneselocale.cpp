// SPDX-License-Identifier: MIT
#include "framework/japaneselocale.h"

#include <clocale>

namespace {

// Qt's system locale on Unix: LC_ALL, else LC_MESSAGES (its language), LC_NUMERIC
// (sizes), LC_TIME (dates), else LANG.
constexpr const char* JAPANESE = "ja_JP.UTF-8";
constexpr const char* SET[] = {"LC_MESSAGES", "LC_NUMERIC", "LC_TIME"};
constexpr const char* CLEARED = "LC_ALL";

} // namespace

CJapaneseSystemLocale::CJapaneseSystemLocale() {
  // The C library's locale set from the user's variables first: Qt sets it from the
  // environment while the application is made, which fails on a machine without the
  // Japanese locale and leaves it as it was. Left at "C", the X library would read its
  // locale tables for "C" then, and again for the user's once the variables are back.
  std::setlocale(LC_ALL, "");
  for (const char* name : SET)
    m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
  m_saved.emplace_back(CLEARED,
                       qEnvironmentVariableIsSet(CLEARED) ? std::optional(qgetenv(CLEARED)) : std::nullopt);
  qunsetenv(CLEARED);
  for (const char* name : SET)
    qputenv(name, JAPANESE);
}

CJapaneseSystemLocale::~CJapaneseSystemLocale() {
  for (const auto& [name, value] : m_saved) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  std::setlocale(LC_ALL, "");
}
