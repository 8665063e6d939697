// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "script/scriptrunner.h"
#include "shell/maindialog.h"
#include "shell/programapp.h"

#include <cstdint>
#include <span>
#include <string>

// The two controller programs differ only in this: the full edition has eight test
// buttons, the other has none and keeps its reset button in the top row.
enum class ControllerEdition { Full, WithoutTestButtons };

const ProgramResources& ControllerResources(ControllerEdition edition);

class QLineEdit;
class QPlainTextEdit;

// The controller's main window: a script file named in the path box is loaded into the
// script box and played on the port; the box can be edited and saved back.
class CControllerDialog : public CMainDialog {
public:
  CControllerDialog(ControllerEdition edition, CParallelPort& port);
  // With the spin of the script's waits replaced, for tests.
  CControllerDialog(ControllerEdition edition, CParallelPort& port, IDelay& delay);

  // How many times in a row 「ﾌｧｲﾙを開き実行」 plays the script, 0 for until stopped; the
  // final 0 is written once, at the end.
  void SetRepeatCount(std::uint32_t times) { m_repeatCount = times; }

  void OnOpenAndRun();
  void OnSave();
  void OnReset();
  void OnTestValue(int controlId);
  void OnSysCommand(int commandId) override;
  // Ctrl+O: a file chooser whose choice goes into the path box.
  void OnChooseFile();

  std::string m_fileName;
  std::string m_scriptText; // CR LF line breaks, as the script run reads it

  // The text box's question before unsaved edits would be lost, and its answers.
  static QString UnsavedEditsQuestion(const std::string& fileName);

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& exchange) override;
  bool OnCommand(int controlId) override;
  void OnOK() override;
  void OnCancel() override;
  void AppendProgramMenuItems(CSystemMenu& menu) override;
  bool HasRuns() const override { return true; }
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The file chooser of Ctrl+O; empty when nothing was chosen.
  virtual QString ChooseScriptFile();

private:
  std::span<const CommandEntry<CControllerDialog>> CommandMap() const;
  QLineEdit* PathBox() const;
  QPlainTextEdit* ScriptBox() const;
  // Before the box's text is lost (the program ends, a file is loaded over it): asks
  // whether to save edits made since the last load or save. False to go back.
  bool ConfirmUnsavedEdits();
  // Saves the box under the name in the path box; false, after telling why, on failure.
  bool SaveScript();
  // A file dropped on the window: its name goes into the path box.
  bool TakeDroppedFile(QDropEvent* drop);
  void ShowHowTheScriptIsRead();

  // The box's text as it was last loaded or saved.
  std::string m_savedScriptText;

  ControllerEdition m_edition;
  std::uint32_t m_repeatCount = 1;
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
