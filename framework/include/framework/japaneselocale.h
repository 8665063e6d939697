// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

// While one lives, the environment names Japanese for Qt's system locale: made around the
// application's construction, when Qt reads it once for good, it makes the file chooser's
// sizes and dates Japanese whatever the user's locale. The user's variables are given back
// at its end, and the C library's locale is set from them again: the terminal's messages,
// child processes and what the C library formats stay as the user has them.
class CJapaneseSystemLocale {
public:
  CJapaneseSystemLocale();
  ~CJapaneseSystemLocale();
  CJapaneseSystemLocale(const CJapaneseSystemLocale&) = delete;
  CJapaneseSystemLocale& operator=(const CJapaneseSystemLocale&) = delete;

private:
  std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};
