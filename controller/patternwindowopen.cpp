// SPDX-License-Identifier: MIT
// The controller's step editor: what of the main window it edits, plays and records with.
#include "controller/controllerdialog.h"
#include "pattern/patternwindow.h"
#include "scriptmarker.h"
#include "shell/lamppanel.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <chrono>

namespace {

// How long a spin unit lasts here now: a short spin timed on the monotonic clock.
std::chrono::nanoseconds MeasuredSpinUnit() {
  constexpr std::int32_t UNITS = 200;
  BusySpin spin;
  const auto start = std::chrono::steady_clock::now();
  spin.Wait(SpinBound(UNITS));
  return std::max(std::chrono::nanoseconds(1), (std::chrono::steady_clock::now() - start) / UNITS);
}

// Beside the main window where the screen has room; else above it as far as the screen
// allows, so that the main window's lower part, its test buttons, stays in view.
QPoint EditorPlace(const QRect& owner, QSize editor, const QRect& screen) {
  const QPoint beside = PlaceBeside(owner, editor, screen);
  if (!QRect(beside, editor).intersects(owner))
    return beside;
  const int x = std::clamp(owner.center().x() - editor.width() / 2, screen.left(),
                           std::max(screen.left(), screen.right() + 1 - editor.width()));
  return {x, std::max(screen.top(), owner.top() - editor.height())};
}

} // namespace

void CControllerDialog::OpenPatternWindow() {
  if (m_patternWindow) {
    m_patternWindow->show();
    m_patternWindow->raise();
    m_patternWindow->activateWindow();
    return;
  }
  m_patternWindow = new CPatternWindow(this, PatternHost());
  m_patternWindow->setAttribute(Qt::WA_DeleteOnClose);
  PlacePatternWindow();
  m_patternWindow->show();
}

PatternWindowHost CControllerDialog::PatternHost() {
  PatternWindowHost host;
  host.scriptBox = ScriptBox();
  host.warningText = WarningText;
  host.play = [this](const std::string& text, bool loop, const std::function<void(std::size_t)>& onWrite) {
    PlayFromPatternWindow(text, loop, onWrite);
  };
  host.stop = [this] { OnSysCommand(IDM_STOP); };
  host.write = [this](std::uint8_t byte) { RunCommand([&] { m_port.Write(byte); }); };
  host.unitLength = [this] { return m_delayUnit.length; };
  host.spinUnitLength = MeasuredSpinUnit;
  host.lineNames = [this] { return GetLineNames(); };
  if (m_edition == ControllerEdition::Full)
    for (const ValueButton& button : CONTROLLER_TEST_BUTTONS)
      host.valueButtons.emplace_back(qobject_cast<QAbstractButton*>(GetDlgItem(button.id)), button.value);
  return host;
}

void CControllerDialog::PlayFromPatternWindow(const std::string& text, bool loop,
                                              const std::function<void(std::size_t)>& onWrite) {
  RunCommand([&] {
    m_runner->SetWriteObserver([&onWrite](const ScriptStep& step) { onWrite(step.offset); });
    struct ObserverEnd {
      CScriptRunner& runner;
      ~ObserverEnd() { runner.SetWriteObserver({}); }
    } const observerEnd{*m_runner};
    // The same run as 「ﾌｧｲﾙを開き実行」's, its 「停止」 also in the editor.
    RunKeepingWindowsAlive(
        [this, &text, loop](const std::atomic<bool>& stop) {
          m_runner->Run(text, loop ? 0 : m_repeatCount, &stop);
        },
        {m_patternWindow.data()});
    if (CLampPanel* panel = LampPanel())
      panel->ShowRunLateness(m_runner->Delay().LastRunLateness());
  });
}

// The window manager frames the editor as it frames the main window.
void CControllerDialog::PlacePatternWindow() {
  if (const QScreen* where = screen()) {
    const QSize frame = frameGeometry().size() - size();
    const QPoint place =
        EditorPlace(frameGeometry(), m_patternWindow->size() + frame, where->availableGeometry());
    m_patternWindow->move(place);
  }
}
