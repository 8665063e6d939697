// SPDX-License-Identifier: MIT
#include "outputcheck/outputcheckdialog.h"

#include <array>

namespace {

using Entry = CommandEntry<COutputCheckDialog>;

// One entry per button, in the order of the buttons' table.
constexpr auto COMMAND_MAP = [] {
  std::array<Entry, std::size(OUTPUT_CHECK_BUTTONS)> map{};
  for (std::size_t at = 0; at < map.size(); ++at)
    map[at] = {OUTPUT_CHECK_BUTTONS[at].id, nullptr, &COutputCheckDialog::OnTestValue};
  return map;
}();

} // namespace

COutputCheckDialog::COutputCheckDialog(CParallelPort& port)
    : CMainDialog(ZelkoResources(), &port), m_port(port) {}

bool COutputCheckDialog::OnCommand(int controlId) {
  return DispatchCommand<COutputCheckDialog>(*this, COMMAND_MAP, controlId);
}

void COutputCheckDialog::OnTestValue(int controlId) {
  if (const auto value = ValueOfButton(OUTPUT_CHECK_BUTTONS, controlId))
    m_port.Write(*value);
}

void COutputCheckDialog::OnCancel() { m_port.Write(0); }

bool COutputCheckApp::InitInstance() {
  // No control containers or 3D look to switch on: Qt's style draws the controls.
  if (!StartProgram())
    return false;
  COutputCheckDialog dialog(*m_port);
  OfferSettings(dialog);
  ShowLampsAtStart(dialog);
  dialog.DoModal();
  return false;
}
