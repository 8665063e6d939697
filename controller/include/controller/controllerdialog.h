// SPDX-License-Identifier: MIT
#pragma once

#include "controller/filestamp.h"
#include "envelope/enveloperules.h"
#include "pattern/patternwindow.h"
#include "port/parallelport.h"
#include "script/scriptrunner.h"
#include "script/scripttrace.h"
#include "settings/programsettings.h"
#include "shell/maindialog.h"
#include "shell/programapp.h"
#include "timing/scheduleddelay.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // delay makes the script's waits.
  CControllerDialog(ControllerEdition edition, CParallelPort& port, IDelay& delay);

  // How many times in a row 「ﾌｧｲﾙを開き実行」 plays the script, 0 for until stopped; the
  // final 0 is written once, at the end.
  void SetRepeatCount(std::uint32_t times) { m_repeatCount = times; }
  // The waits of the runs from now on; not during a run.
  void SetDelay(IDelay& delay) { m_runner.emplace(m_port, delay); }
  // What the delay's unit is, for the step editor's times; the step editor then shows
  // the line names anew too.
  void SetDelayUnit(const DelayUnitSetting& unit) {
    m_delayUnit = unit;
    if (m_patternWindow)
      m_patternWindow->ShowSettings();
  }
  // The safety envelope's rules, whose spots the script check lists.
  void SetEnvelopeRules(EnvelopeRules rules) { m_envelopeRules = std::move(rules); }

  // 「ﾊﾟﾀｰﾝ編集」 (Ctrl+P): the step editor of the script box, opened or brought up.
  void OpenPatternWindow();
  CPatternWindow* PatternWindow() const { return m_patternWindow; }

  void OnOpenAndRun();
  void OnSave();
  void OnReset();
  void OnTestValue(int controlId);
  void OnSysCommand(int commandId) override;
  // Ctrl+O: a file chooser whose choice is loaded as LoadFile does, after the question
  // about unsaved edits.
  void OnChooseFile();
  // Puts the name in the path box and loads the file into the script box, without
  // playing it; a file that cannot be loaded is told in a message box.
  void LoadFile(const std::string& fileName);

  std::string m_fileName;
  std::string m_scriptText; // CR LF line breaks, as the script run reads it

  // The text box's question before unsaved edits would be lost, naming the file the
  // answer 「保存する」 writes.
  static QString UnsavedEditsQuestion(const std::string& fileName);
  // Why a save asks before it writes over a file.
  enum class OverwriteReason { NotTheFileLoaded, ChangedSince };
  static QString OverwriteQuestion(const std::string& fileName, OverwriteReason reason);

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& exchange) override;
  bool OnCommand(int controlId) override;
  void OnOK() override;
  void OnCancel() override;
  void AppendProgramMenuItems(CSystemMenu& menu) override;
  bool HasRuns() const override { return true; }
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The file chooser of Ctrl+O, opened in startFolder; empty when nothing was chosen.
  virtual QString ChooseScriptFile(const QString& startFolder);

private:
  std::span<const CommandEntry<CControllerDialog>> CommandMap() const;
  QLineEdit* PathBox() const;
  QPlainTextEdit* ScriptBox() const;
  // Before the box's text is lost (the program ends, a file is loaded over it): asks
  // whether to save edits made since the last load or save. False to go back.
  bool ConfirmUnsavedEdits();
  // Saves the box under the name in the path box; false, after telling why, on failure,
  // and when the user goes back from the question about writing over a file.
  bool SaveScript();
  // Before a save writes over a file that is not the one last loaded or saved, or that
  // changed since: asks. False to go back.
  bool ConfirmOverwrite(const std::string& path);
  // The box's text is now what the file at path holds.
  void RememberSavedFile(const std::string& path);
  // The text of the file at path, loaded: the box shows it, and it counts as saved.
  void TakeLoadedText(std::string scriptText, const std::string& path);
  // The path box's file's folder where it exists, else the example scripts' folder.
  QString ChooserStartFolder() const;
  // A file dropped on the window: its name goes into the path box.
  bool TakeDroppedFile(QDropEvent* drop);
  // What the step editor edits, plays and records with: the script box, this window's run
  // and port, the delay unit, the line names and the test buttons.
  PatternWindowHost PatternHost();
  // A play of the step editor's text, told each write's place in it as it is made.
  void PlayFromPatternWindow(const std::string& text, bool loop,
                             const std::function<void(std::size_t)>& onWrite);
  // Beside the main window where the screen has room, else above it.
  void PlacePatternWindow();
  void ShowHowTheScriptIsRead();
  QString EnvelopeSpotsText(const ScriptTrace& trace) const;

  // The box's text as it was last loaded or saved, and that file: its full name, and the
  // file as it stood then.
  std::string m_savedScriptText;
  std::string m_savedPath;
  std::optional<FileStamp> m_savedFile;

  ControllerEdition m_edition;
  std::uint32_t m_repeatCount = 1;
  DelayUnitSetting m_delayUnit;
  EnvelopeRules m_envelopeRules;
  QPointer<CPatternWindow> m_patternWindow;
  CParallelPort& m_port;
  std::optional<CScriptRunner> m_runner;
};

// The controller programs' application object.
class CControllerApp : public CProgramApp {
public:
  explicit CControllerApp(ControllerEdition edition);
  bool InitInstance() override;

protected:
  void OnSettingsApplied() override;

private:
  ControllerEdition m_edition;
  std::unique_ptr<ProgramDelay> m_delay;
  CControllerDialog* m_dialog = nullptr;
};
