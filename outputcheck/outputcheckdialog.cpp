// SPDX-License-Identifier: MIT
#include "outputcheck/outputcheckdialog.h"

namespace {

using Entry = CommandEntry<COutputCheckDialog>;

constexpr Entry kCommandMap[] = {
    {IDC_CHECK_1, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_2, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_4, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_8, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_16, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_64, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_128, nullptr, &COutputCheckDialog::OnTestValue},
    {IDC_CHECK_32, nullptr, &COutputCheckDialog::OnTestValue},
};

struct ButtonValue {
  int id;
  int value;
};

constexpr ButtonValue kValues[] = {
    {IDC_CHECK_1, 1},   {IDC_CHECK_2, 2},   {IDC_CHECK_4, 4},     {IDC_CHECK_8, 8},
    {IDC_CHECK_16, 16}, {IDC_CHECK_64, 64}, {IDC_CHECK_128, 128}, {IDC_CHECK_32, 32},
};

} // namespace

COutputCheckDialog::COutputCheckDialog(CParallelPort& port)
    : CMainDialog(ZelkoResources(), &port), m_port(port) {}

bool COutputCheckDialog::OnCommand(int controlId) {
  return DispatchCommand<COutputCheckDialog>(*this, kCommandMap, controlId);
}

void COutputCheckDialog::OnTestValue(int controlId) {
  for (const ButtonValue& button : kValues)
    if (button.id == controlId)
      m_port.Write(button.value);
}

void COutputCheckDialog::OnCancel() { m_port.Write(0); }

bool COutputCheckApp::InitInstance() {
  // No control containers or 3D look to switch on: Qt's style draws the controls.
  if (!StartProgram())
    return false;
  COutputCheckDialog dialog(*m_port);
  ShowLampsAtStart(dialog);
  dialog.DoModal();
  return false;
}
