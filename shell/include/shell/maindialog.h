// SPDX-License-Identifier: MIT
#pragma once

#include "framework/dialog.h"
#include "linenames/linenames.h"
#include "port/outputkind.h"
#include "port/parallelport.h"
#include "resources/programresources.h"

#include <QIcon>
#include <atomic>
#include <functional>
#include <vector>

class CLampPanel;

// The version-information box, made anew for each request from the system menu.
class CAboutBox : public CDialog {
public:
  // Resources are referred to, not copied, like a template: a temporary is refused.
  CAboutBox(const ProgramResources& resources, QWidget* parent);
  CAboutBox(const ProgramResources&& resources, QWidget* parent) = delete;

protected:
  QPixmap IconForControl(int resourceId) const override;

private:
  const ProgramResources& m_resources;
};

// What every main dialog has: the program's icon, the about item at the end of the
// system menu, after a separator, and the icon painted in the middle of the window while
// it is minimised. With a port, the menu also names the port in use and opens the lamp
// panel, which follows every write; a dialog that runs scripts has a stop item there.
// During a run the menu still opens, with only the stop and the lamp panel active.
class CMainDialog : public CDialog {
public:
  explicit CMainDialog(const ProgramResources& resources, CParallelPort* port = nullptr);
  CMainDialog(const ProgramResources&& resources, CParallelPort* port = nullptr) = delete;
  ~CMainDialog() override;

  void OnSysCommand(int commandId) override;

  // Null until the dialog is created, and in a dialog without a port.
  CLampPanel* LampPanel() const { return m_lampPanel; }

  // Gives the system menu a settings item that calls open; set before the dialog is
  // created.
  void SetSettingsCommand(std::function<void()> open) { m_openSettings = std::move(open); }
  // The user's names of the lines, for the lamp panel; set at any time.
  void SetLineNames(const LineNames& names);
  const LineNames& GetLineNames() const { return m_lineNames; }
  // After the port was opened anew in place: the lamp panel follows it, the menu names it.
  void PortReopened();

  // Runs a script run off the user-interface thread: the windows stay alive, input to
  // this dialog waits until the run is over but for the system menu, and the stop item
  // and the lamp panel's stop button set the flag handed to run. Input to the windows in
  // alsoTaking acts during the run too.
  void RunKeepingWindowsAlive(const std::function<void(const std::atomic<bool>& stop)>& run,
                              const std::vector<const QWidget*>& alsoTaking = {});
  // Whether it plays scripts (zelko's does not).
  bool RunsScripts() const { return HasRuns(); }

protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  // An output that fails is named with why, in Japanese.
  QString FailureWords(const std::exception& error) const override;
  // Items of a program's own in the system menu, above the about item.
  virtual void AppendProgramMenuItems(CSystemMenu& menu);
  // Whether the dialog runs scripts, and so has a stop item.
  virtual bool HasRuns() const { return false; }

  const ProgramResources& m_resources;
  QIcon m_icon;

private:
  // The lamp panel sees every write, starting from what the output shows.
  void ObserveThePort();

  CParallelPort* m_port;
  CLampPanel* m_lampPanel = nullptr;
  LineNames m_lineNames;
  std::atomic<bool> m_stopRequested{false};
  std::function<void()> m_openSettings;
};

// Where the port in use is, in the windows' words: "/dev/parport0 (0x378)", "模擬 (ﾊﾟﾗﾚﾙﾎﾟｰﾄなし)".
QString PortPlaceText(const OutputFacts& facts);
// The system menu's line naming the port in use: "ﾎﾟｰﾄ: /dev/parport0 (0x378)".
QString PortMenuLine(const OutputFacts& facts);

// Where the words about an output that cannot be used are read: the step they give is one
// the reader can take there.
enum class PortAdvicePlace {
  Run,            // a run's message box: what happened
  StartUp,        // the box before the program ends: the terminal's commands
  SettingsWindow, // under the port field: the window's own list
};
// Why an output could not be opened or written, as the windows say it, and the step that
// gives the user the device, from the facts of its kind (null where it is not known).
QString PortErrorWords(const OutputError& error, const OutputKind* kind = nullptr,
                       PortAdvicePlace place = PortAdvicePlace::Run);

// The program's icon, at 32 and 16 pixels.
QIcon ProgramIcon(const ProgramResources& resources);

// Where a minimised window draws its icon: centred, with the signed division truncating
// toward zero, so a 20-pixel client and a 32-pixel icon give −5, not −6.
QPoint MinimisedIconPosition(QSize client, QSize icon);

// Names the program, gives it its icon and Qt's own texts in Japanese, before its main
// dialog is made.
void PrepareApplication(const ProgramResources& resources);
