// SPDX-License-Identifier: MIT
#pragma once

// Test support: a Wayland compositor, weston, without a screen, or with a keyboard and
// a pointer a test can use: then weston runs as a window on a private X server (its x11
// backend) and hands the keys and clicks xdotool sends to that window to its Wayland
// clients as a seat's input, as a desktop hands a person's. The programs run on Qt's wayland platform; a program's
// windows are seen from its protocol trace (WAYLAND_DEBUG) and on the compositor's
// screenshots.

#include "privatexserver.h"

#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <functional>
#include <optional>
#include <sys/stat.h>

// The wl_surface of an xdg_surface in a protocol trace; empty for none.
inline QString SurfaceOfXdgSurface(const QString& trace, const QString& xdgSurface) {
  return QRegularExpression("get_xdg_surface\\(new id xdg_surface@" + xdgSurface + ", wl_surface@(\\d+)\\)")
      .match(trace)
      .captured(1);
}

// Whether the trace shows an xdg_surface configured and then given a buffer: on screen.
inline bool XdgSurfaceShown(const QString& trace, const QString& xdgSurface) {
  const QString surface = SurfaceOfXdgSurface(trace, xdgSurface);
  const qsizetype acknowledged = trace.indexOf("xdg_surface@" + xdgSurface + ".ack_configure(");
  return !surface.isEmpty() && acknowledged >= 0 &&
         trace.indexOf("wl_surface@" + surface + ".attach(wl_buffer@", acknowledged) >= 0;
}

// The object number of the last toplevel the trace titled so; empty for none.
inline QString ToplevelInTrace(const QString& trace, const QString& title) {
  QString last;
  for (const auto& match :
       QRegularExpression("xdg_toplevel@(\\d+)\\.set_title\\(\"" + QRegularExpression::escape(title) + "\"\\)")
           .globalMatch(trace))
    last = match.captured(1);
  return last;
}

// The xdg_surface of the toplevel titled so; empty for none.
inline QString XdgSurfaceOfToplevel(const QString& trace, const QString& title) {
  const QString toplevel = ToplevelInTrace(trace, title);
  if (toplevel.isEmpty())
    return {};
  return QRegularExpression("xdg_surface@(\\d+)\\.get_toplevel\\(new id xdg_toplevel@" + toplevel + "\\)")
      .match(trace)
      .captured(1);
}

// Whether a protocol trace shows the toplevel titled so configured and given its first
// buffer.
inline bool MappedInTrace(const QString& trace, const QString& title) {
  const QString xdgSurface = XdgSurfaceOfToplevel(trace, title);
  return !xdgSurface.isEmpty() && XdgSurfaceShown(trace, xdgSurface);
}

// Where weston shows its output: on no screen at all (its headless backend), or as a
// window of a private X server, whose keys and clicks it takes as a seat's input.
enum class WestonBackend { Headless, OnXServer };

class WestonSession {
public:
  explicit WestonSession(WestonBackend backend) : m_backend(backend) {}

  // The first tool or Qt plugin the session needs that is not installed, or nothing.
  static QString Missing(WestonBackend backend) {
    QStringList tools{"weston", "weston-screenshooter"};
    if (backend == WestonBackend::OnXServer)
      tools << "Xvfb" << "xdotool";
    for (const QString& tool : tools)
      if (QStandardPaths::findExecutable(tool).isEmpty())
        return tool;
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    return QFileInfo::exists(plugin) ? QString() : plugin;
  }

  // Starts the compositor, and the X server it shows on. Empty when they are ready;
  // otherwise which step failed.
  QString Start() {
    if (!m_runtimeDir.isValid())
      return "no runtime folder";
    // Wayland refuses a runtime folder that others may enter.
    if (::chmod(m_runtimeDir.path().toLocal8Bit().constData(), 0700) != 0)
      return "cannot close the runtime folder to others";
    QProcessEnvironment environment = ClientEnvironment({});
    if (m_backend == WestonBackend::OnXServer) {
      m_display = StartPrivateXServer(m_server);
      if (m_display.isEmpty())
        return "Xvfb gave no display within 10 s: " + m_server.readAllStandardError();
      environment.insert("DISPLAY", m_display);
    }
    m_compositor.setProcessEnvironment(environment);
    // Pixman draws what the screenshooter reads; --debug lets any client take a shot.
    m_compositor.start("weston", {m_backend == WestonBackend::OnXServer ? "--backend=x11-backend.so"
                                                                        : "--backend=headless-backend.so",
                                  "--use-pixman", "--socket=wayland-bairo", "--width=1024", "--height=768",
                                  "--idle-time=0", "--debug"});
    if (!m_compositor.waitForStarted(5000))
      return "weston did not start: " + m_compositor.errorString();
    const auto ready = [this] {
      if (!QFileInfo::exists(m_runtimeDir.path() + "/wayland-bairo"))
        return false;
      if (m_backend == WestonBackend::OnXServer)
        m_window =
            OnDisplay("xdotool", {"search", "--class", "^weston"}).value_or("").section('\n', 0, 0).trimmed();
      return m_backend == WestonBackend::Headless || !m_window.isEmpty();
    };
    bool started = false;
    for (int attempt = 0; attempt < 100 && !started; ++attempt) {
      QThread::msleep(100);
      started = ready();
    }
    if (!started)
      return "weston made no socket (or window) within 10 s: " + m_compositor.readAllStandardError();
    if (m_backend == WestonBackend::OnXServer) {
      // No window manager on the X server: the compositor's window keeps the keyboard.
      OnDisplay("xdotool", {"windowfocus", m_window});
      ParkPointer();
    }
    // The desktop fades in: two shots alike, and it is still.
    QImage previous = Screenshot();
    for (int attempt = 0; attempt < 50; ++attempt) {
      QThread::msleep(100);
      QImage shot = Screenshot();
      if (!shot.isNull() && shot == previous)
        return {};
      previous = std::move(shot);
    }
    return "the compositor's output did not settle within 5 s";
  }

  ~WestonSession() {
    for (QProcess* process : {&m_compositor, &m_server}) {
      process->terminate();
      if (!process->waitForFinished(3000))
        process->kill();
    }
  }

  // Ends the compositor as a session's end does, leaving its X server.
  bool EndCompositor() {
    m_compositor.terminate();
    return m_compositor.waitForFinished(5000);
  }

  // For a program on the compositor: Qt's wayland platform, no X server to fall back on,
  // the settings folder given (as HOME too), no BAIRO_ variable.
  QProcessEnvironment ClientEnvironment(const QString& settingsFolder) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
      if (name.startsWith("BAIRO_"))
        environment.remove(name);
    environment.remove("DISPLAY");
    environment.insert("XDG_RUNTIME_DIR", m_runtimeDir.path());
    environment.insert("WAYLAND_DISPLAY", "wayland-bairo");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    if (!settingsFolder.isEmpty()) {
      environment.insert("HOME", settingsFolder);
      environment.insert("XDG_CONFIG_HOME", settingsFolder);
    }
    return environment;
  }

  // Keys to the window that has the compositor's keyboard focus.
  bool Key(const QString& keys) const { return OnDisplay("xdotool", {"key", "--clearmodifiers", keys}).has_value(); }
  bool Type(const QString& text) const { return OnDisplay("xdotool", {"type", "--delay", "15", text}).has_value(); }
  // Keys or a button held down until what they open is there, as a person holds them a
  // moment: the compositor grants a menu's grab only for the serial of the latest key or
  // button event, so a release that comes before the program asks for the grab would
  // have the menu refused.
  bool HoldKeys(const QString& keys, const std::function<bool()>& opened) const {
    if (!OnDisplay("xdotool", {"keydown", "--clearmodifiers", keys}))
      return false;
    const bool open = opened();
    return OnDisplay("xdotool", {"keyup", keys}).has_value() && open;
  }
  bool HoldButton(QPoint at, int button, const std::function<bool()>& opened) const {
    if (!MovePointer(at) || !OnDisplay("xdotool", {"mousedown", QString::number(button)}))
      return false;
    const bool open = opened();
    return OnDisplay("xdotool", {"mouseup", QString::number(button)}).has_value() && open;
  }

  // A click at a point of the compositor's output.
  bool Click(QPoint at, int button = 1) const {
    return MovePointer(at) && OnDisplay("xdotool", {"click", QString::number(button)}).has_value();
  }
  // The pointer where it covers nothing a test looks at, the same for every screenshot.
  void ParkPointer() const {
    MovePointer({1023, 767});
    QThread::msleep(100);
  }

  // The compositor's whole output, as its screenshooter saves it; null when it could not.
  QImage Screenshot() const {
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setProcessEnvironment(ClientEnvironment({}));
    shooter.setWorkingDirectory(folder.path());
    shooter.start("weston-screenshooter", {});
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0) {
      qWarning().noquote() << "weston-screenshooter:" << shooter.readAllStandardError();
      shooter.kill();
      shooter.waitForFinished();
      return {};
    }
    const QStringList shots = QDir(folder.path()).entryList({"*.png"}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(folder.path() + "/" + shots.first());
  }

  // Where two shots differ below the desktop's panel (its clock may tick between them).
  static QRect Changed(const QImage& before, const QImage& after) {
    QRect changed;
    if (before.size() != after.size())
      return changed;
    for (int y = 40; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x)
        if (before.pixel(x, y) != after.pixel(x, y))
          changed |= QRect(x, y, 1, 1);
    return changed;
  }

private:
  // The compositor moves its pointer by how far the X server's moved, from wherever it
  // was: a move across the whole window first takes it to the corner, whatever it was.
  bool MovePointer(QPoint at) const {
    for (const QPoint& step : {QPoint(1023, 767), QPoint(0, 0), at}) {
      if (!OnDisplay("xdotool",
                     {"mousemove", "--window", m_window, QString::number(step.x()), QString::number(step.y())}))
        return false;
      QThread::msleep(50);
    }
    return true;
  }

  std::optional<QString> OnDisplay(const QString& tool, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
      process.kill();
      process.waitForFinished();
      return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
  }

  WestonBackend m_backend;
  QTemporaryDir m_runtimeDir; // XDG_RUNTIME_DIR of the compositor and its clients
  QString m_display;
  QString m_window; // the compositor's window on the X server
  QProcess m_server;
  QProcess m_compositor;
};

// One of the programs on the compositor: its protocol trace, and its simulated port's
// log in a file. Its windows have no title bar of Qt's own, so that a window's surface
// is its dialog.
class WaylandProgram {
public:
  WaylandProgram(const WestonSession& session, const QString& program, const QString& folder,
                 const QStringList& arguments = {})
      : m_log(folder + "/port.log") {
    QProcessEnvironment environment = session.ClientEnvironment(folder);
    environment.insert("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    environment.insert("WAYLAND_DEBUG", "client");
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(folder);
    m_process.setStandardOutputFile(m_log);
    m_process.setReadChannel(QProcess::StandardError);
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
  }
  ~WaylandProgram() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  WaylandProgram(const WaylandProgram&) = delete;
  WaylandProgram& operator=(const WaylandProgram&) = delete;

  const QString& Trace() {
    m_trace += QString::fromUtf8(m_process.readAllStandardError());
    return m_trace;
  }
  // Waits up to 15 s for the toplevel titled so to be mapped and active: the keyboard
  // entered it, and it took the compositor's configure that says so (its one state,
  // activated). A key before Qt has made the window active is not the window's.
  bool WaitForWindow(const QString& title) {
    const bool ready = WaitForTrace([&] {
      if (!MappedInTrace(m_trace, title))
        return false;
      const QString xdgSurface = XdgSurfaceOfToplevel(m_trace, title);
      const QString toplevel = ToplevelInTrace(m_trace, title);
      const auto entered = QRegularExpression("wl_keyboard@\\d+\\.enter\\(\\d+, wl_surface@" +
                                              SurfaceOfXdgSurface(m_trace, xdgSurface) + ",")
                               .match(m_trace);
      if (!entered.hasMatch())
        return false;
      const qsizetype activated =
          m_trace.indexOf(QRegularExpression("xdg_toplevel@" + toplevel + "\\.configure\\(\\d+, \\d+, array\\[4\\]\\)"),
                          entered.capturedEnd());
      return activated >= 0 && m_trace.indexOf("xdg_surface@" + xdgSurface + ".ack_configure(", activated) >= 0;
    });
    QThread::msleep(100);
    return ready;
  }
  // Waits up to 15 s for a popup (a menu) to be on screen.
  bool WaitForPopup() {
    return WaitForTrace([&] {
      for (const auto& match :
           QRegularExpression("xdg_surface@(\\d+)\\.get_popup\\(new id xdg_popup@").globalMatch(m_trace))
        if (XdgSurfaceShown(m_trace, match.captured(1)))
          return true;
      return false;
    });
  }
  // Waits up to 15 s for the trace to hold a line that matches.
  bool WaitForTraceLine(const QRegularExpression& line) {
    return WaitForTrace([&] { return line.match(m_trace).hasMatch(); });
  }
  // Waits up to 15 s for the toplevel titled so to be destroyed.
  bool WaitForWindowGone(const QString& title) {
    const QString toplevel = ToplevelInTrace(Trace(), title);
    return !toplevel.isEmpty() && WaitForTraceLine(QRegularExpression(
                                      "xdg_toplevel@" + toplevel + "\\.destroy\\(\\)"));
  }

  // The simulated port's log: each line "seconds 0xHH bits".
  QList<QByteArray> PortLines() const {
    QFile log(m_log);
    return log.open(QIODevice::ReadOnly) ? log.readAll().trimmed().split('\n') : QList<QByteArray>{};
  }

  // The trace's last lines, for a check that failed waiting on it.
  QString TraceTail(int lines = 25) {
    return Trace().split('\n').mid(std::max<qsizetype>(0, m_trace.count('\n') - lines)).join('\n');
  }

  bool Running() const { return m_process.state() == QProcess::Running; }
  bool WaitForExit() { return m_process.waitForFinished(15000); }
  bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
  int ExitCode() const { return m_process.exitCode(); }
  bool End() {
    m_process.terminate();
    return m_process.waitForFinished(5000);
  }

private:
  template <typename Holds> bool WaitForTrace(Holds holds) {
    for (int attempt = 0; attempt < 300; ++attempt) {
      Trace();
      if (holds())
        return true;
      m_process.waitForReadyRead(50);
    }
    return false;
  }

  QString m_log;
  QString m_trace;
  QProcess m_process;
};
