// SPDX-License-Identifier: MIT
#include "shell/programapp.h"

#include "files/filecontents.h"
#include "files/fileerror.h"
#include "framework/errorwords.h"
#include "port/selection/selection.h"
#include "programoutput/outputwords.h"
#include "programoutput/programoutput.h"
#include "settings/programsettings.h"
#include "settings/settingsfile.h"
#include "shell/maindialog.h"
#include "shell/settingsfilewindow.h"
#include "shell/settingwords.h"
#include "windowsettings.h"

#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// The exit status StartProgram leaves for settings or arguments it cannot use, and for a settings
// file that was not mended.
constexpr int EXIT_BAD_SETTING = 2;
constexpr std::string_view SETTINGS_OPTION = "--settings";

// The settings in force with the changes made, as a program would read them.
Settings WithChanges(const Settings& settings, const std::vector<SettingChange>& changes) {
  // Works on a copy, so the settings in force stay as they are if the changes are refused later. A
  // change whose key is not among the values is passed over, and with a key given twice the later
  // change stands.
  std::vector<SettingValue> values = settings.All();
  for (SettingValue& value : values)
    for (const auto& [key, chosen] : changes)
      if (value.key == key) {
        // The origin and source are rewritten with the value, so a changed setting counts as one
        // from the file. The changes name no line, so the line is 0.
        value.value = chosen;
        value.origin = settings.FilePath();
        value.isDefault = false;
        value.source = {SettingSource::Kind::File, settings.FilePath(), 0};
      }
  return Settings(std::move(values), settings.FilePath());
}

// Whether the chosen settings open the output anew: another port, or another invert mask or
// safety envelope, which are layers on the way to the device.
bool ReopensOutput(const Settings& chosen, const Settings& inForce) {
  // Compares values and not the list of changes, so a setting that ends up with the same value
  // does not reopen the output. A new setting that acts as a layer on the output has to be added
  // here, or it is saved without reaching the open port.
  for (const char* key : {"port", "invert", "max-on", "interlock", "interlock-gap", "min-off"})
    if (chosen.Value(key) != inForce.Value(key))
      return true;
  return false;
}

// The output the chosen settings name, opened before anything is written; or the port in
// use, chosen again (with a new invert mask, say), which is let go and opened anew once the
// file is written; or why it cannot be used.
struct ChosenOutput {
  std::optional<CParallelPort> opened;
  bool reopenInPlace = false;
  std::optional<SettingRefusal> refusal;
};

// Exactly one of the three results is set on return. The port in use is still open during the
// attempt, so choosing it again fails as Busy.
ChosenOutput OpenChosenOutput(const Settings& chosen, OutputKinds kinds, const std::string& deviceInUse) {
  ChosenOutput output;
  try {
    output.opened = OpenProgramOutput(chosen, kinds);
  } catch (const OutputUnusable& error) {
    // Busy on our own device means that we hold it ourselves. With deviceInUse "0x378", a Busy
    // error for "0x378" asks for reopening in place, while one for another device is a real
    // refusal. The test for an empty name keeps an error without a device from matching a port
    // without one.
    output.reopenInPlace = error.Error().reason() == OutputError::Reason::Busy && !deviceInUse.empty() &&
                           error.Error().device() == deviceInUse;
    if (!output.reopenInPlace)
      output.refusal =
          SettingRefusal{"port", QString::fromUtf8("このﾎﾟｰﾄは使えません。") +
                                     PortErrorWords(error.Error(), KindOpenedBy(chosen.Value("port"), kinds),
                                                    PortAdvicePlace::SettingsWindow)};
  } catch (const SettingError&) {
    output.refusal = SettingRefusal{
        "port", QString::fromUtf8("このﾎﾟｰﾄは使えません。ﾎﾟｰﾄは「bairo-script ports」で確認できます。")};
  }
  return output;
}

// Writes the changes into the settings file at path; why it cannot, where it cannot.
std::optional<SettingRefusal> WriteChanges(const std::string& path,
                                           const std::vector<SettingChange>& changes) {
  // The refusal's key is empty here and below, because no single field is to blame.
  // CSettingsWindow::ShowRefusal finds no row for such a key and shows a message box.
  if (path.empty())
    return SettingRefusal{
        {},
        QString::fromUtf8(
            "設定ﾌｧｲﾙの場所を決められません (環境変数「HOME」も「XDG_CONFIG_HOME」も設定されていません)。")};
  // Both kinds of exception below end in the same words, each bringing its error number from a
  // different place.
  const auto cannotWrite = [&path](int errorNumber) {
    return SettingRefusal{{},
                          QString::fromUtf8("設定ﾌｧｲﾙ %1 に書けません (%2)。何も変わっていません。")
                              .arg(QString::fromStdString(path), SystemErrorWords(errorNumber))};
  };
  try {
    WriteSettingsFile(path, changes);
  } catch (const FileError& error) {
    if (error.kind() == FileError::Kind::TooLarge)
      return SettingRefusal{{},
                            QString::fromUtf8("設定ﾌｧｲﾙ %1 が大きすぎます (上限 %2 ｷﾛﾊﾞｲﾄ)。")
                                .arg(QString::fromStdString(path))
                                .arg(MAX_SETTINGS_FILE_SIZE / 1024)};
    return cannotWrite(error.errorNumber());
  } catch (const std::filesystem::filesystem_error& error) {
    return cannotWrite(error.code().value());
  }
  return std::nullopt;
}

} // namespace

void CProgramApp::OfferSettings(CMainDialog& dialog) {
  dialog.SetLineNames(LineNamesOf(*m_settings));
  // The command keeps a reference to the dialog and a pointer to this object, so both must live
  // for as long as the command can be run.
  dialog.SetSettingsCommand([this, &dialog] { ShowSettingsWindow(dialog); });
  // A zero timer runs once the event loop does, so the settings window opens after the start has
  // finished. With the dialog as context, the call is dropped if the dialog is gone by then.
  if (m_settingsAtStart)
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.OnSysCommand(IDM_SETTINGS); });
}

// The window is modal and calls ApplySettings from within exec(), so a refusal can be shown while
// the user's entries are still in the fields.
void CProgramApp::ShowSettingsWindow(CMainDialog& dialog) {
  CSettingsWindow window(
      &dialog, *m_settings, ListOutputs(AllOutputKinds(), KindSettingsOf(*m_settings)), m_port->Facts(),
      [this, &dialog](const std::vector<SettingChange>& changes) { return ApplySettings(dialog, changes); },
      dialog.RunsScripts());
  window.exec();
}

// The steps go from what can be refused to what cannot be undone: open the chosen output, write
// the file, then swap the port and tell the dialog. A refusal from the first two leaves the port
// and m_settings as they were. One returned at the end means that the file is already saved and
// only the port is wanting.
std::optional<SettingRefusal> CProgramApp::ApplySettings(CMainDialog& dialog,
                                                         const std::vector<SettingChange>& changes) {
  const Settings chosen = WithChanges(*m_settings, changes);
  ChosenOutput output;
  const bool reopens = ReopensOutput(chosen, *m_settings);
  std::optional<SettingRefusal> stillStandingIn;
  // Where the simulated port stands in for one that did not open again, OK tries it anew.
  if (reopens || m_simulatedStandsIn) {
    output = OpenChosenOutput(chosen, m_outputKinds, m_port->Facts().device);
    if (output.refusal && reopens)
      return output.refusal;
    // Not yet back: the other changes are still saved and used.
    if (output.refusal)
      stillStandingIn =
          SettingRefusal{"port", QString::fromUtf8("設定は保存しました。") + output.refusal->why};
  }
  // An output opened above is still held locally. If writing fails, it is closed on return and the
  // port in use carries on.
  if (std::optional<SettingRefusal> refusal = WriteChanges(m_settings->FilePath(), changes))
    return refusal;
  // Comes before the port is swapped, so the line names and OnSettingsApplied below work from what
  // the file now gives.
  ReadSettingsAnew(chosen);
  std::optional<SettingRefusal> notReopened;
  if (output.reopenInPlace)
    notReopened = ReopenInPlace(chosen);
  else if (output.opened) {
    *m_port = std::move(*output.opened);
    m_simulatedStandsIn = false;
  }
  // The dialog is told after a failed reopening too, since ReopenInPlace then leaves the simulated
  // port in *m_port, which is also a new one.
  if (output.reopenInPlace || output.opened)
    dialog.PortReopened();
  dialog.SetLineNames(LineNamesOf(*m_settings));
  OnSettingsApplied();
  return notReopened ? notReopened : stillStandingIn;
}

void CProgramApp::ReadSettingsAnew(const Settings& chosen) {
  // Reading takes the arguments by reference and may change them, so it gets a copy and
  // m_arguments stays whole for the next reading.
  std::vector<std::string> arguments = m_arguments;
  try {
    m_settings = ReadWindowProgramSettings(arguments);
  } catch (const SettingError&) {
    // The changes have been written by now, so an error in reading does not stop the program: it
    // goes on with the settings worked out in memory.
    m_settings = chosen;
  }
}

// Until one of the assignments below, *m_port is a moved-from object. Each way through the try
// block therefore leads either to the chosen port or to the simulated one.
std::optional<SettingRefusal> CProgramApp::ReopenInPlace(const Settings& chosen) {
  // Let go first (the port keeps its byte): the port in use is the one chosen.
  { const CParallelPort released = std::move(*m_port); }
  QString why;
  try {
    *m_port = OpenProgramOutput(chosen, m_outputKinds);
    m_simulatedStandsIn = false;
    return std::nullopt;
  } catch (const OutputUnusable& error) {
    // Taken by another program in between, or unplugged.
    why = PortErrorWords(error.Error(), KindOpenedBy(chosen.Value("port"), m_outputKinds),
                         PortAdvicePlace::SettingsWindow);
  } catch (const SettingError& error) {
    why = SettingErrorWords(error, m_programResources.programName);
  }
  *m_port = OpenProgramOutput(WithChanges(chosen, {{"port", std::string(SIMULATED_OUTPUT)}}), m_outputKinds);
  // Makes the next ApplySettings try the port again even when none of the settings that reopen the
  // output has changed.
  m_simulatedStandsIn = true;
  return SettingRefusal{
      "port", QString::fromUtf8("設定は保存しましたが、ﾎﾟｰﾄを開き直せなかったため模擬ﾎﾟｰﾄを使っています。") +
                  why + QString::fromUtf8("「OK」を押すと、もう一度開きます。")};
}

std::string ProgramHelp(const ProgramResources& resources, ProgramOperands operands) {
  const bool file = operands == ProgramOperands::OneFile;
  return std::string("usage: ") + resources.programName + " [OPTION...]" + (file ? " [FILE]" : "") + "\n" +
         resources.version.fileDescription + "\n\n" +
         (file ? "  FILE    put in the path box and loaded into the script box, not played\n" : "") +
         "  --settings  open the settings window at start\n"
         "  --help  show this help and end\n\n" +
         ProgramSettingsHelp();
}

std::string ProgramVersion(const ProgramResources& resources) {
  const VersionResource& version = resources.version;
  std::string text = resources.programName;
  for (std::size_t part = 0; part < 4; ++part)
    text.append(part == 0 ? " " : ".").append(std::to_string(version.productVersion[part]));
  // The string_view makes this a comparison of the text and not of two pointers. The file version
  // is added where it differs from the product version.
  if (std::string_view(version.fileVersionText) != version.productVersionText)
    text.append(" (").append(version.fileVersionText).append(")");
  return text + "\n" + version.fileDescription + "\n" + version.legalCopyright + "\n";
}

// Gives an exit status when the arguments ask for help or the version, and nothing when the start
// should go on. The first such argument decides, and after "--" the words are operands, so "--
// --help" starts the program.
std::optional<int> CProgramApp::EarlyExit(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--")
      break;
    if (argument == "--help" || argument == "-h") {
      std::fputs(ProgramHelp(m_programResources, m_operandsTaken).c_str(), stdout);
      return 0;
    }
    if (argument == "--version") {
      std::fputs(ProgramVersion(m_programResources).c_str(), stdout);
      return 0;
    }
  }
  return std::nullopt;
}

void CProgramApp::ShowLampsAtStart(CMainDialog& dialog) const {
  if (m_settings->Value("lamps") != "on" || !m_port->IsSimulated())
    return;
  // Create() comes first so that the dialog exists when the lamp command reaches it.
  dialog.Create();
  dialog.OnSysCommand(IDM_LAMPPANEL);
}

// True once the window has closed with the file checked and written. The caller must then read the
// settings again, as nothing read here is kept.
bool CProgramApp::MendSettingsFile(const SettingError& error) {
  const std::string& path = error.facts().source.name;
  std::string text;
  try {
    text = ReadAll(OpenForReading(path, MAX_SETTINGS_FILE_SIZE), path, MAX_SETTINGS_FILE_SIZE);
  } catch (const FileError&) {
    return false;
  }
  CSettingsFileWindow window(nullptr, path, text, error);
  return window.exec() == QDialog::Accepted;
}

bool CProgramApp::ReadSettingsMendingTheFile(std::vector<std::string>& arguments) {
  const char* program = m_programResources.programName;
  // The search ends at "--", so a file named "--settings" given after it does not count as the
  // option. It looks in m_arguments because TakeSettingsOption runs later, on the copy.
  const auto optionsEnd = std::find(m_arguments.begin(), m_arguments.end(), "--");
  const bool settingsAsked = std::find(m_arguments.begin(), optionsEnd, SETTINGS_OPTION) != optionsEnd;
  // With --settings, a line of the settings file that cannot be read opens the file to be
  // mended, before any output is opened; the start goes on once it is.
  for (;;) {
    try {
      m_settings = ReadWindowProgramSettings(arguments);
      return true;
    } catch (const SettingError& error) {
      // Without --settings, or where the fault is not on a line of the file, mending would not
      // help; the plain throw passes the same exception on to StartProgram.
      if (!settingsAsked || !IsOnASettingsFileLine(error))
        throw;
      std::fprintf(stderr, "%s: %s\n%s: opening the settings file to mend it\n", program, error.what(),
                   program);
      if (!MendSettingsFile(error))
        return false;
      // The failed reading may already have taken options out of the list, so the next round
      // starts from the full arguments.
      arguments = m_arguments;
    }
  }
}

void CProgramApp::TakeSettingsOption(std::vector<std::string>& arguments) {
  const auto settingsOption =
      std::find(arguments.begin(), std::find(arguments.begin(), arguments.end(), "--"), SETTINGS_OPTION);
  // When the option is missing, the search stops at "--" or at the end, not necessarily at end().
  // For {"--", "a"} it points to "--", so the text has to be compared too before anything is
  // erased.
  m_settingsAtStart = settingsOption != arguments.end() && *settingsOption == SETTINGS_OPTION;
  if (m_settingsAtStart)
    arguments.erase(settingsOption);
}

void CProgramApp::TakeOperands(const std::vector<std::string>& arguments) {
  const std::string seeHelp = std::string("; see ") + m_programResources.programName + " --help";
  bool optionsEnded = false;
  m_operands.clear();
  for (const std::string& argument : arguments) {
    // The first "--" is dropped and ends the options; a second one is an operand. A lone "-" is an
    // operand as well, since an option needs more than one character.
    if (!optionsEnded && argument == "--")
      optionsEnded = true;
    else if (!optionsEnded && argument.size() > 1 && argument[0] == '-')
      throw SettingError("unknown option '" + argument + "'" + seeHelp,
                         {SettingError::Problem::UnknownOption, {}, argument, {}, {}});
    else
      m_operands.push_back(argument);
  }
  const std::size_t operandsTaken = m_operandsTaken == ProgramOperands::OneFile ? 1 : 0;
  // The operand at index operandsTaken is the first one too many: with one file allowed, "a b"
  // names "b", and with none allowed, "a b" names "a".
  if (m_operands.size() > operandsTaken)
    throw SettingError("unexpected argument '" + m_operands[operandsTaken] + "'" + seeHelp,
                       {SettingError::Problem::UnexpectedArgument, {}, m_operands[operandsTaken], {}, {}});
}

// The output is opened last, so a wrong setting or argument ends the start before a port is
// touched. TakeSettingsOption must run before TakeOperands, which would refuse "--settings" as
// unknown.
bool CProgramApp::StartProgram() {
  PrepareApplication(m_programResources);
  const char* program = m_programResources.programName;
  try {
    std::vector<std::string> arguments = m_arguments;
    if (!ReadSettingsMendingTheFile(arguments)) {
      m_exitStatus = EXIT_BAD_SETTING;
      return false;
    }
    TakeSettingsOption(arguments);
    TakeOperands(arguments);
    m_port = OpenProgramOutput(*m_settings, m_outputKinds);
    return true;
  } catch (const SettingError& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    if (IsOnASettingsFileLine(error))
      std::fprintf(stderr, "%s: %s\n", program, SettingsFileMendHint(program).c_str());
    QMessageBox::critical(nullptr, QString::fromUtf8(program), SettingErrorMessage(error, program));
    m_exitStatus = EXIT_BAD_SETTING;
    return false;
  }
}
