// SPDX-License-Identifier: MIT
#include "controller/controllerdialog.h"

#include "framework/fileerror.h"
#include "script/scriptfile.h"
#include "settings/programsettings.h"

namespace {

using Entry = CommandEntry<CControllerDialog>;

constexpr Entry kFullCommandMap[] = {
    {IDC_OPEN_AND_RUN, &CControllerDialog::OnOpenAndRun},
    {IDC_SAVE, &CControllerDialog::OnSave},
    {IDC_RESET, &CControllerDialog::OnReset},
    {IDC_TEST_1 + 0, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 1, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 2, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 3, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 4, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 5, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 6, nullptr, &CControllerDialog::OnTestValue},
    {IDC_TEST_1 + 7, nullptr, &CControllerDialog::OnTestValue},
};

// The edition without test buttons has the first three entries only.
constexpr std::span<const Entry> kWithoutTestButtonsCommandMap(kFullCommandMap, 3);

} // namespace

const ProgramResources& ControllerResources(ControllerEdition edition) {
  return edition == ControllerEdition::Full ? BairoResources() : Bairo1Resources();
}

CControllerDialog::CControllerDialog(ControllerEdition edition, CParallelPort& port)
    : CMainDialog(ControllerResources(edition), &port), m_edition(edition), m_port(port), m_runner(port) {}

CControllerDialog::CControllerDialog(ControllerEdition edition, CParallelPort& port, IDelay& delay)
    : CMainDialog(ControllerResources(edition), &port), m_edition(edition), m_port(port), m_runner(port, delay) {}

std::span<const CommandEntry<CControllerDialog>> CControllerDialog::CommandMap() const {
  return m_edition == ControllerEdition::Full ? std::span<const Entry>(kFullCommandMap)
                                              : kWithoutTestButtonsCommandMap;
}

bool CControllerDialog::OnCommand(int controlId) { return DispatchCommand(*this, CommandMap(), controlId); }

void CControllerDialog::DoDataExchange(CDataExchange& exchange) {
  CMainDialog::DoDataExchange(exchange);
  DDX_Text(exchange, IDC_PATH, m_fileName);
  DDX_Text(exchange, IDC_SCRIPT, m_scriptText);
}

void CControllerDialog::OnOpenAndRun() {
  UpdateData(true);
  try {
    CScriptFile file(m_fileName);
    m_scriptText = file.ReadScriptText();
    UpdateData(false);
    // The run holds the dialog's input until its final 0 is written; the windows
    // repaint and answer the window manager meanwhile.
    RunKeepingWindowsAlive([this](const std::atomic<bool>& stop) { m_runner.Run(m_scriptText, 1, &stop); });
    file.Close();
  } catch (const ScriptFileError& error) {
    ReportFileError(this, error);
  }
}

void CControllerDialog::OnSave() {
  UpdateData(true);
  try {
    SaveScriptText(m_fileName, m_scriptText);
  } catch (const ScriptFileError& error) {
    ReportFileError(this, error);
  }
}

void CControllerDialog::OnReset() { m_port.Write(0); }

void CControllerDialog::OnTestValue(int controlId) { m_port.Write(1 << (controlId - IDC_TEST_1)); }

CControllerApp::CControllerApp(ControllerEdition edition)
    : CProgramApp(ControllerResources(edition)), m_edition(edition) {}

bool CControllerApp::InitInstance() {
  // No control containers or 3D look to switch on: Qt's style draws the controls.
  if (!StartProgram())
    return false;
  ProgramDelay delay(*m_settings);
  CControllerDialog dialog(m_edition, *m_port, delay.Delay());
  ShowLampsAtStart(dialog);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return false;
}
