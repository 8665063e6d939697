// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "shell/maindialog.h"
#include "shell/programapp.h"

// The output-check panel: eight buttons that each put one bit on the port, for checking
// each output line by hand. Cancel clears the port and keeps the window open; only OK
// ends the program.
class COutputCheckDialog : public CMainDialog {
public:
  explicit COutputCheckDialog(CParallelPort& port);

  void OnTestValue(int controlId);

protected:
  bool OnCommand(int controlId) override;
  // Writes 0; the window stays. Esc, the close box, Alt+F4 and the system menu's close
  // command all end here.
  void OnCancel() override;

private:
  CParallelPort& m_port;
};

class COutputCheckApp : public CProgramApp {
public:
  COutputCheckApp() : CProgramApp(ZelkoResources()) {}
  bool InitInstance() override;
};
