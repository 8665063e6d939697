// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "script/scriptrunner.h"
#include "shell/maindialog.h"
#include "shell/programapp.h"

#include <span>
#include <string>

// The two controller programs differ only in this: the full edition has eight test
// buttons, the other has none and keeps its reset button in the top row.
enum class ControllerEdition { Full, WithoutTestButtons };

const ProgramResources& ControllerResources(ControllerEdition edition);

// The controller's main window: a script file named in the path box is loaded into the
// script box and played on the port; the box can be edited and saved back.
class CControllerDialog : public CMainDialog {
public:
  CControllerDialog(ControllerEdition edition, CParallelPort& port);
  // With the spin of the script's waits replaced, for tests.
  CControllerDialog(ControllerEdition edition, CParallelPort& port, IDelay& delay);

  void OnOpenAndRun();
  void OnSave();
  void OnReset();
  void OnTestValue(int controlId);

  std::string m_fileName;
  std::string m_scriptText; // CR LF line breaks, as the script run reads it

protected:
  void DoDataExchange(CDataExchange& exchange) override;
  bool OnCommand(int controlId) override;

private:
  std::span<const CommandEntry<CControllerDialog>> CommandMap() const;

  ControllerEdition m_edition;
  CParallelPort& m_port;
  CScriptRunner m_runner;
};

// The controller programs' application object.
class CControllerApp : public CProgramApp {
public:
  explicit CControllerApp(ControllerEdition edition);
  bool InitInstance() override;

private:
  ControllerEdition m_edition;
};
