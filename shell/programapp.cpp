// SPDX-License-Identifier: MIT
#include "shell/programapp.h"

#include "settings/programsettings.h"
#include "shell/maindialog.h"

#include <QMessageBox>
#include <cstdio>

namespace {

constexpr int EXIT_BAD_SETTING = 2;

} // namespace

std::string ProgramHelp(const ProgramResources& resources, ProgramOperands operands) {
  const bool file = operands == ProgramOperands::OneFile;
  return std::string("usage: ") + resources.programName + " [OPTION...]" + (file ? " [FILE]" : "") + "\n" +
         resources.version.fileDescription + "\n\n" +
         (file ? "  FILE    put in the path box and loaded into the script box, not played\n" : "") +
         "  --help  show this help and end\n\n" + ProgramSettingsHelp();
}

std::string ProgramVersion(const ProgramResources& resources) {
  const VersionResource& version = resources.version;
  std::string text = resources.programName;
  for (std::size_t part = 0; part < 4; ++part)
    text.append(part == 0 ? " " : ".").append(std::to_string(version.productVersion[part]));
  if (std::string_view(version.fileVersionText) != version.productVersionText)
    text.append(" (").append(version.fileVersionText).append(")");
  return text + "\n" + version.fileDescription + "\n" + version.legalCopyright + "\n";
}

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
  dialog.Create();
  dialog.OnSysCommand(IDM_LAMPPANEL);
}

bool CProgramApp::StartProgram() {
  PrepareApplication(m_programResources);
  try {
    std::vector<std::string> arguments = m_arguments;
    m_settings = ReadProgramSettings(arguments);
    const std::string seeHelp = std::string("; see ") + m_programResources.programName + " --help";
    bool optionsEnded = false;
    m_operands.clear();
    for (const std::string& argument : arguments) {
      if (!optionsEnded && argument == "--")
        optionsEnded = true;
      else if (!optionsEnded && argument.size() > 1 && argument[0] == '-')
        throw SettingError("unknown option '" + argument + "'" + seeHelp);
      else
        m_operands.push_back(argument);
    }
    const std::size_t operandsTaken = m_operandsTaken == ProgramOperands::OneFile ? 1 : 0;
    if (m_operands.size() > operandsTaken)
      throw SettingError("unexpected argument '" + m_operands[operandsTaken] + "'" + seeHelp);
    m_port = OpenParallelPort(*m_settings);
    return true;
  } catch (const SettingError& error) {
    std::fprintf(stderr, "%s: %s\n", m_programResources.programName, error.what());
    QMessageBox::critical(nullptr, QString::fromUtf8(m_programResources.programName),
                          QString::fromUtf8("設定が使えません。\n\n") + QString::fromStdString(error.what()));
    m_exitStatus = EXIT_BAD_SETTING;
    return false;
  }
}
