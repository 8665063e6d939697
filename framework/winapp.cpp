// SPDX-License-Identifier: MIT
#include "framework/winapp.h"

#include "framework/displayloss.h"
#include "framework/japaneselocale.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>

std::optional<int> CWinApp::EarlyExit(const std::vector<std::string>&) { return std::nullopt; }

int CWinApp::Main(int argc, char** argv) {
  if (const auto status = EarlyExit(std::vector<std::string>(argv + 1, argv + argc)))
    return *status;
  EndThroughExitWhenTheDisplayBreaks();
  // QApplication takes its own options (-platform, -display ...) out of argv.
  std::optional<QApplication> made;
  {
    const CJapaneseSystemLocale japanese;
    made.emplace(argc, argv);
  }
  QApplication& application = *made;
  m_arguments.assign(argv + 1, argv + argc);
  try {
    if (!InitInstance())
      return ExitInstance();
    return application.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
