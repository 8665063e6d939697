// SPDX-License-Identifier: MIT
#pragma once

// Test support: a private X server (Xvfb) with a window manager (openbox, or another of
// the table below), the programs started on it, and xdotool to press keys and click as a
// person would.

#include "privatexserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <optional>
#include <vector>

// A window manager the session can run on its display. GNOME's, in X11 mode, wants a
// session bus: it gets a private one, so that it neither starts one the session would
// leave behind nor joins the user's.
struct WindowManager {
  QString name;
  QString program;
  QStringList arguments;
  bool wantsSessionBus = false;
};

inline const std::vector<WindowManager>& WindowManagers() {
  static const std::vector<WindowManager> windowManagers{
      {"openbox", "openbox", {"--sm-disable"}},
      {"mutter", "mutter", {"--x11", "--replace", "--sm-disable"}, true},
  };
  return windowManagers;
}

// The one BAIRO_WINDOW_MANAGER names (openbox when unset), or nothing.
inline const WindowManager* ChosenWindowManager() {
  const QString name = qEnvironmentVariable("BAIRO_WINDOW_MANAGER", "openbox");
  for (const WindowManager& windowManager : WindowManagers())
    if (windowManager.name == name)
      return &windowManager;
  return nullptr;
}

class XSession {
public:
  explicit XSession(const WindowManager& windowManager) : m_windowManagerKind(windowManager) {}

  // The first tool the session needs that is not installed, or nothing.
  static QString MissingTool(const WindowManager& windowManager) {
    QStringList tools{"Xvfb", windowManager.program, "xdotool", "xwininfo", "xprop", "wmctrl"};
    if (windowManager.wantsSessionBus)
      tools << "dbus-daemon";
    for (const QString& tool : tools)
      if (QStandardPaths::findExecutable(tool).isEmpty())
        return tool;
    return {};
  }

  // Starts the server and the window manager. Empty when both are ready; otherwise which
  // step failed, with what the child said and how it ended.
  QString Start() {
    m_display = StartPrivateXServer(m_server);
    if (m_display.isEmpty())
      return "Xvfb gave no display within 10 s; " + Describe(m_server);
    QProcessEnvironment windowManagerEnvironment = Environment();
    if (m_windowManagerKind.wantsSessionBus) {
      m_sessionBus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
      QByteArray address;
      while (!address.contains('\n') && m_sessionBus.waitForReadyRead(10000))
        address += m_sessionBus.readAllStandardOutput();
      if (address.trimmed().isEmpty())
        return "dbus-daemon gave no bus address within 10 s; " + Describe(m_sessionBus);
      windowManagerEnvironment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address.trimmed()));
    }
    const QString name = m_windowManagerKind.name;
    m_windowManager.setProcessEnvironment(windowManagerEnvironment);
    // The window manager is ready when it has taken the root window's properties. A
    // machine running many suites side by side may take a while to start one, and now and
    // then openbox started so never takes it (it waits in the kernel, saying nothing): one
    // that has not within its time is ended and started again.
    constexpr int ATTEMPTS = 3;
    constexpr int READY_WITHIN_MS = 15000;
    QStringList stalls;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
      m_windowManager.start(m_windowManagerKind.program, m_windowManagerKind.arguments);
      if (!m_windowManager.waitForStarted(5000))
        return name + " did not start: " + m_windowManager.errorString();
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < READY_WITHIN_MS) {
        if (Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, true).value_or("").contains("window id"))
          return {};
        if (m_windowManager.state() == QProcess::NotRunning)
          return name + " ended before it took the root window of " + m_display + "; " + Describe(m_windowManager);
        QThread::msleep(50);
      }
      stalls << WaitChannel(m_windowManager);
      m_windowManager.kill();
      m_windowManager.waitForFinished(3000);
    }
    return name + " did not take the root window of " + m_display + " in " + QString::number(ATTEMPTS) +
           " starts of " + QString::number(READY_WITHIN_MS / 1000) + " s each (waiting in " + stalls.join(", ") +
           "); " + Describe(m_windowManager);
  }

  // Where in the kernel a running child waits, for a message.
  static QString WaitChannel(const QProcess& process) {
    QFile channel("/proc/" + QString::number(process.processId()) + "/wchan");
    return channel.open(QIODevice::ReadOnly) ? QString::fromUtf8(channel.readAll()).trimmed() : QString("?");
  }

  // How a child process stands: running or how it ended, and its standard error so far.
  static QString Describe(QProcess& process) {
    QString state;
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
      state = "it did not start (" + process.errorString() + ")";
    else if (process.state() != QProcess::NotRunning)
      state = "it is still running";
    else if (process.exitStatus() == QProcess::CrashExit)
      state = "it was ended by a signal";
    else
      state = "it ended with status " + QString::number(process.exitCode());
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return state + (errors.isEmpty() ? "; nothing on its standard error" : "; its standard error: " + errors);
  }

  ~XSession() {
    for (QProcess* process : {&m_windowManager, &m_sessionBus, &m_server}) {
      process->terminate();
      if (!process->waitForFinished(3000))
        process->kill();
    }
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
  }

  // Runs a tool on the display; its standard output, or nothing when it failed.
  // A quiet run is a probe whose failure is an answer, not a fault.
  std::optional<QString> Run(const QString& tool, const QStringList& arguments, bool quiet = false) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(tool, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
      if (!quiet)
        qWarning().noquote() << tool << arguments.join(' ') << "failed:" << process.readAllStandardError();
      process.kill();
      process.waitForFinished();
      return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
  }

  // The visible window with this title, waiting for it to appear.
  QString WaitForWindow(const QString& title) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto found =
          Run("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"},
              true);
      if (found && !found->trimmed().isEmpty())
        return found->split('\n').first().trimmed();
      QThread::msleep(100);
    }
    return {};
  }

  // The window the window manager has given the focus to.
  QString ActiveWindow() const { return Run("xdotool", {"getactivewindow"}, true).value_or("").trimmed(); }

  QSize ClientSize(const QString& window) const {
    const QString info = Run("xwininfo", {"-id", window}).value_or("");
    const auto width = QRegularExpression("Width: (\\d+)").match(info);
    const auto height = QRegularExpression("Height: (\\d+)").match(info);
    return {width.captured(1).toInt(), height.captured(1).toInt()};
  }

  // Where the window is on the screen with the window manager's frame around it.
  QRect Frame(const QString& window) const {
    const QString info = Run("xwininfo", {"-frame", "-id", window}).value_or("");
    const auto number = [&](const char* name) {
      return QRegularExpression(QString(name) + ": +(-?\\d+)").match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
            number("Height")};
  }

  bool Click(const QString& window, QPoint at, int button = 1) const {
    return Run("xdotool", {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                           "click", QString::number(button)})
        .has_value();
  }

  // Keys go to the focused window, as from a keyboard: the window is activated first.
  bool Key(const QString& window, const QString& keys) const {
    return Run("xdotool", {"windowactivate", "--sync", window}).has_value() &&
           Run("xdotool", {"key", "--clearmodifiers", keys}).has_value();
  }

  bool Type(const QString& text) const { return Run("xdotool", {"type", "--delay", "15", text}).has_value(); }

private:
  const WindowManager& m_windowManagerKind;
  QString m_display;
  QProcess m_server;
  QProcess m_sessionBus;
  QProcess m_windowManager;
};

// One of the programs running on the session, with its simulated port's log.
class RunningProgram {
public:
  // The program's settings come from arguments alone: its settings folder is the
  // working directory, and no BAIRO_ variable is passed on. With a log file, the
  // simulated port's log goes there rather than into a pipe.
  RunningProgram(const XSession& session, const QString& program, const QString& workingDirectory,
                 const QStringList& arguments = {}, const QString& logFile = {})
      : m_session(session), m_logFile(logFile) {
    if (!logFile.isEmpty())
      m_process.setStandardOutputFile(logFile);
    QProcessEnvironment environment = session.Environment();
    for (const QString& name : environment.keys())
      if (name.startsWith("BAIRO_"))
        environment.remove(name);
    environment.insert("XDG_CONFIG_HOME", workingDirectory);
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workingDirectory);
    m_name = QFileInfo(program).fileName();
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
  }

  ~RunningProgram() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }

  // The bytes the simulated port logged so far, as "0xHH".
  QStringList PortBytes() {
    if (QFile log(m_logFile); !m_logFile.isEmpty() && log.open(QIODevice::ReadOnly))
      m_output = QString::fromUtf8(log.readAll());
    else
      m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    QStringList bytes;
    for (const auto& match :
         QRegularExpression("^\\d+\\.\\d{6} (0x[0-9a-f]{2}) [01]{8}$", QRegularExpression::MultilineOption)
             .globalMatch(m_output))
      bytes << match.captured(1);
    return bytes;
  }

  // Waits up to timeoutMs for more output.
  void WaitForOutput(int timeoutMs) { m_process.waitForReadyRead(timeoutMs); }

  QString Errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

  // For a check that failed waiting for something of this program's: what it waited for,
  // and how the program stands.
  QString WaitedFor(const QString& what) {
    return "no " + what + " from " + m_name + "; " + XSession::Describe(m_process);
  }

  // One of the program's windows, waiting for it; empty when it did not appear, and then
  // NoWindow() says which and why.
  QString WaitForWindow(const QString& title) {
    m_awaitedWindow = title;
    return m_session.WaitForWindow(title);
  }
  QString NoWindow() { return WaitedFor("window titled " + m_awaitedWindow); }

  bool WaitForExit(int timeoutMs = 10000) { return m_process.waitForFinished(timeoutMs); }
  bool Running() const { return m_process.state() == QProcess::Running; }
  int ExitCode() const { return m_process.exitCode(); }
  bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
  qint64 Pid() const { return m_process.processId(); }

private:
  const XSession& m_session;
  QString m_logFile;
  QString m_name;
  QString m_awaitedWindow;
  QProcess m_process;
  QString m_output;
};
