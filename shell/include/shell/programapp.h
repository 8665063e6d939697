// SPDX-License-Identifier: MIT
#pragma once

#include "framework/winapp.h"
#include "port/parallelport.h"
#include "port/selection/outputkinds.h"
#include "resources/programresources.h"
#include "settings/settings.h"
#include "shell/maindialog.h"
#include "shell/settingswindow.h"

#include <optional>

// What a dialog program takes on its command line besides options.
enum class ProgramOperands { None, OneFile };

// The application object of the three dialog programs: --help before any window, the
// settings read from the command line, the environment and the settings file, and the
// port they choose.
class CProgramApp : public CWinApp {
public:
  explicit CProgramApp(const ProgramResources& resources, ProgramOperands operands = ProgramOperands::None)
      : m_programResources(resources), m_operandsTaken(operands) {}
  CProgramApp(const ProgramResources&& resources, ProgramOperands operands = ProgramOperands::None) = delete;

  int ExitInstance() override { return m_exitStatus; }

protected:
  std::optional<int> EarlyExit(const std::vector<std::string>& arguments) override;

  // Names the program, reads the settings and the operands and opens the port. A setting
  // that cannot be used, an unknown option or an operand too many is shown in a message
  // box (and on standard error); nothing is written to the port, and false is returned for
  // the program to end with status 2.
  // With --settings, a line of the settings file that cannot be read first opens the file
  // in CSettingsFileWindow; the start goes on once it is mended, and ends (status 2) when the
  // window is cancelled.
  bool StartProgram();

  // Creates the dialog and opens its lamp panel where the lamps setting asks for it and
  // the port is simulated.
  void ShowLampsAtStart(CMainDialog& dialog) const;

  // Gives the dialog's system menu the settings window; with --settings it opens as soon
  // as the dialog is up. Before the dialog is created.
  void OfferSettings(CMainDialog& dialog);
  // The settings window's OK: the port chosen is opened (the old one is let go, keeping its
  // byte, once the new one is open), the settings file is edited, and the settings in
  // force are read anew. A port that cannot be opened or a file that cannot be written is
  // refused, and nothing changes. The port in use, let go to be opened anew (a new invert
  // mask), that does not open again leaves the simulated port in its place, the settings
  // saved, and says why beside the port field; the next OK tries it again.
  std::optional<SettingRefusal> ApplySettings(CMainDialog& dialog, const std::vector<SettingChange>& changes);
  // After the settings in force changed: a program takes its own (the delay, the repeat).
  virtual void OnSettingsApplied() {}

  const ProgramResources& m_programResources;
  std::optional<Settings> m_settings;
  std::optional<CParallelPort> m_port;
  // The kinds of output the port setting chooses among; a test gives its own.
  OutputKinds m_outputKinds = AllOutputKinds();
  // The command line's arguments that are neither options nor settings (after "--", all).
  std::vector<std::string> m_operands;

private:
  void ShowSettingsWindow(CMainDialog& dialog);
  // The settings read as the next start reads them (an option or a variable still wins);
  // chosen where they cannot be read.
  void ReadSettingsAnew(const Settings& chosen);
  // The port in use let go (it keeps its byte) and opened with the chosen settings; else
  // the simulated port, and why the chosen one did not open again.
  std::optional<SettingRefusal> ReopenInPlace(const Settings& chosen);
  // Opens the settings file on the line at fault; whether it was mended and saved.
  bool MendSettingsFile(const SettingError& error);
  // Reads the settings, leaving in arguments what they do not take; with --settings a line
  // of the settings file that cannot be read is mended first. False when it was not.
  bool ReadSettingsMendingTheFile(std::vector<std::string>& arguments);
  // Whether --settings opens the settings window at start; it is taken from arguments.
  void TakeSettingsOption(std::vector<std::string>& arguments);
  // The operands, past the options; an unknown option or an operand too many is thrown.
  void TakeOperands(const std::vector<std::string>& arguments);

  ProgramOperands m_operandsTaken;
  bool m_settingsAtStart = false;
  // Whether the port in use is the simulated one, standing in for the port chosen, which
  // did not open again when the settings window let it go.
  bool m_simulatedStandsIn = false;
  int m_exitStatus = 0;
};

// The text of --help for a dialog program.
std::string ProgramHelp(const ProgramResources& resources, ProgramOperands operands = ProgramOperands::None);

// What --version prints: the program and its version (with the file version where it
// says something else), its description and its copyright line.
std::string ProgramVersion(const ProgramResources& resources);
