// SPDX-License-Identifier: MIT
#pragma once

#include "port/output.h"
#include "port/outputkind.h"
#include "port/selection/selection.h"
#include "settings/settings.h"

#include <string>
#include <vector>

// The port's facts in English words, for the terminal: the start-up report on standard
// error, bairo-script's messages. The windows word the same facts in Japanese.

// The output in use: "ppdev /dev/parport0 at 0x378", "simulated, writes logged on
// standard output", with the inverted lines where there are some.
std::string OutputInWords(const OutputFacts& facts);

// What start-up found, as facts until it is printed.
struct StartupReport {
  OutputFacts facts;
  bool automatic = false;
  std::optional<OutputError> firstPortAbsent; // auto used the simulated port for this
  std::vector<FoundOutput> found;             // what the machine has besides
};

// The report's line: "port: ppdev /dev/parport0 at 0x378", "port: simulated, writes logged
// on standard output (no parallel port at 0x378 known to the kernel; ...)". settings names
// the options, the variable and the settings file a user can choose another with.
std::string StartupReportInWords(const StartupReport& report, const Settings& settings);

// One output of the kinds beyond the parallel port, as `bairo-script ports` lists it:
// "USB HID relay board, 8 relays, serial QWERT, on now 0x81", "GPIO chip gpiochip0
// (bairo-test), 8 lines, line 3 in use by lampd".
std::string FoundOutputInWords(const FoundOutput& output);

// Why the output the settings chose cannot be used or went away, and the one step that
// helps where there is one; found names the outputs the machine has instead.
std::string OutputErrorInWords(const OutputError& error, const Settings& settings,
                               const std::vector<FoundOutput>& found = {});

// A port setting that names an output that cannot be used: the setting's and the output's
// facts for the windows, the English words in what().
class OutputUnusable : public SettingError {
public:
  OutputUnusable(const OutputError& error, const SettingValue& setting, const SettingError& unusable)
      : SettingError(unusable), m_error(error), m_setting(setting) {}
  const OutputError& Error() const noexcept { return m_error; }
  const SettingValue& Setting() const noexcept { return m_setting; }

private:
  OutputError m_error;
  SettingValue m_setting;
};
