// SPDX-License-Identifier: MIT
// The programs in real windows on a private X server, driven with real key presses and
// clicks; what they put on the port is read from the simulated port's log. The programs
// come from BAIRO_PROGRAM_DIR (the build tree unless the environment says otherwise);
// with BAIRO_SCREENSHOT_DIR set, each window is also saved as a PNG there. The window
// manager is openbox, or the one BAIRO_WINDOW_MANAGER names (xsession.h has the table).
#include "dialogpixels.h"
#include "resources/programresources.h"
#include "resources/testing/resourcesbyname.h"
#include "xsession.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

// The lookup result is dereferenced unchecked, so only a known program name may be passed; the
// tests use bairo, bairo1 and zelko.
const ProgramResources& ResourcesOf(const QString& program) {
  return *ResourcesOfProgram(program.toStdString());
}

// The quoted name is the environment variable, the bare one a macro fixed at build time. The macro
// is used only if the variable is not set; a variable set to an empty string still wins.
QString ProgramPath(const QString& program) {
  const QString dir = qEnvironmentVariable("BAIRO_PROGRAM_DIR", BAIRO_PROGRAM_DIR);
  return dir + "/" + program;
}

} // namespace

class tst_RealWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<XSession> m_session;
  std::unique_ptr<QTemporaryDir> m_dir;
  DialogPixels m_pixels;

  // Compares everything written since the program started, not just the newest byte, so expected
  // lists grow through a test. Shorter lists on the way are tolerated, but a surplus or wrong byte
  // can't be undone and fails after 100 attempts.
  bool WaitForBytes(RunningProgram& program, const QStringList& expected) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (program.PortBytes() == expected)
        return true;
      program.WaitForOutput(50);
    }
    // The bytes are printed here because the caller's QVERIFY would only say that the wait
    // returned false.
    qWarning().noquote() << "port bytes" << program.PortBytes().join(' ') << "expected" << expected.join(' ')
                         << "-" << program.WaitedFor("more port bytes");
    return false;
  }

  // Waits for bairo's window, plays the script named and waits for its first write, 1;
  // returns the window, or nothing, after saying why.
  QString StartRun(RunningProgram& bairo, const QString& scriptName) {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    if (window.isEmpty()) {
      qWarning().noquote() << bairo.NoWindow();
      return {};
    }
    const bool started =
        m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)) && m_session->Type(scriptName) &&
        m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)) && WaitForBytes(bairo, {"0x01"});
    return started ? window : QString();
  }

  // Writes the bytes unchanged, so line ends are up to the caller. Returns the full path, or an
  // empty string if the file can't be opened; the destructor of QFile flushes and closes it before
  // the program under test reads it.
  QString WriteScript(const char* name, const QByteArray& bytes) {
    QFile file(m_dir->path() + "/" + name);
    if (!file.open(QIODevice::WriteOnly))
      return {};
    file.write(bytes);
    return file.fileName();
  }

  // The placeholder tells a file that is missing from one that is empty, and shows up clearly in a
  // failed comparison.
  QByteArray ReadFile(const char* name) const {
    QFile file(m_dir->path() + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // The window as it is on the screen now.
  QImage Grab(const QString& window) const {
    // Each grab overwrites the last one. The image is loaded before returning, so earlier results
    // stay valid; a failed grab gives a null image, which callers check.
    const QString file = m_dir->path() + "/grab.png";
    if (!m_session->Run("import", {"-window", window, file}))
      return {};
    return QImage(file);
  }

  // Where the screenshot of this name goes, or nothing when none is asked for.
  static QString ScreenshotFile(const QString& name) {
    const QString dir = qEnvironmentVariable("BAIRO_SCREENSHOT_DIR");
    if (dir.isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
      return {};
    QDir().mkpath(dir);
    QThread::msleep(200); // let the window finish painting
    return dir + "/" + name + ".png";
  }

  void Screenshot(const QString& window, const QString& name) const {
    const QString file = ScreenshotFile(name);
    if (!file.isEmpty() && !m_session->Run("import", {"-window", window, file}))
      qWarning() << "no screenshot of" << name;
  }

  // The window with its open menu (the other visible window of the program's class): the
  // part of the screen they cover.
  void MenuScreenshot(const QString& window, const QString& program, const QString& name) const {
    const QString file = ScreenshotFile(name);
    if (file.isEmpty())
      return;
    // The window manager's frame around the window: left, right, top, bottom.
    const QStringList extents = m_session->Run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"})
                                    .value_or("")
                                    .section('=', 1)
                                    .split(',');
    const auto extent = [&](int side) { return extents.size() == 4 ? extents[side].trimmed().toInt() : 0; };
    const QRect framed = m_session->Frame(window).adjusted(-extent(0), -extent(2), extent(1), extent(3));
    QRect area;
    const QString windows =
        m_session->Run("xdotool", {"search", "--onlyvisible", "--class", "^" + program + "$"}).value_or("");
    for (const QString& other : windows.split('\n', Qt::SkipEmptyParts))
      if (other != window)
        area = framed.united(m_session->Frame(other));
    const QString crop =
        QString("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    if (area.isEmpty() || !m_session->Run("import", {"-window", "root", "-crop", crop, file}))
      qWarning() << "no screenshot of" << name;
  }

  // The window manager keeps Alt+Space to itself; the program's own system menu opens
  // with Shift+F10, the Menu key and a right click outside the edit boxes (how: "free
  // area", "button", or the keys for xdotool). Its about item has the mnemonic A.
  QString OpenAboutBox(const QString& window, const ProgramResources& resources,
                       const QString& how = "free area",
                       const std::function<void()>& whileTheMenuIsOpen = {}) {
    const QSize size = m_pixels.SizeOf(resources.mainDialog);
    const bool opened = how == "free area"
                            ? m_session->Click(window, QPoint(size.width() - 4, size.height() - 4), 3)
                        : how == "button" ? m_session->Click(window, m_pixels.CentreOf(resources.mainDialog, IDOK), 3)
                                          : m_session->Key(window, how);
    if (!opened)
      return {};
    QThread::msleep(300);
    if (whileTheMenuIsOpen)
      whileTheMenuIsOpen();
    if (!m_session->Run("xdotool", {"key", "a"}))
      return {};
    return m_session->WaitForWindow(QString::fromUtf8(resources.aboutBox.caption));
  }

private slots:
  void initTestCase() {
    const WindowManager* windowManager = ChosenWindowManager();
    QVERIFY2(windowManager,
             qPrintable("no window manager called " + qEnvironmentVariable("BAIRO_WINDOW_MANAGER")));
    if (const QString missing = XSession::MissingTool(*windowManager); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
    for (const char* program : {"bairo", "bairo1", "zelko"})
      QVERIFY2(QFileInfo(ProgramPath(program)).isExecutable(), qPrintable(ProgramPath(program)));
    m_session = std::make_unique<XSession>(*windowManager);
    const QString problem = m_session->Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }
  void cleanupTestCase() { m_session.reset(); }
  void init() { m_dir = std::make_unique<QTemporaryDir>(); }

  void bairoPlaysATypedScriptAndKeepsTheLastByte() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    WriteScript("play.txt", "out 1,100,2,100,4,100\r\n");
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
    QCOMPARE(m_session->ClientSize(window), m_pixels.SizeOf(dialog));

    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("play.txt"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QStringList bytes{"0x01", "0x02", "0x04", "0x00"};
    QVERIFY(WaitForBytes(bairo, bytes));
    Screenshot(window, "bairo");

    // Each test button, then reset, then 128 to be left on the port.
    for (int bit = 0; bit < 8; ++bit) {
      QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, CONTROLLER_TEST_BUTTONS[bit].id)));
      bytes << QString("0x%1").arg(1 << bit, 2, 16, QChar('0'));
      QVERIFY(WaitForBytes(bairo, bytes));
    }
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_RESET)));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_TEST_128)));
    bytes << "0x00"
          << "0x80";
    QVERIFY(WaitForBytes(bairo, bytes));

    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
    QCOMPARE(bairo.ExitCode(), 0);
    QCOMPARE(bairo.PortBytes().last(), QString("0x80"));
  }

  // A signal in the middle of a long wait: 0 on the port at once, and 128 + its number.
  void aSignalDuringARunWritesZero_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("signalNumber");
    const QList<QPair<QString, int>> signalNumbers{
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const QString program : {"bairo", "bairo1"})
      for (const auto& [name, number] : signalNumbers)
        QTest::newRow(qPrintable(program + " " + name)) << program << number;
  }
  void aSignalDuringARunWritesZero() {
    QFETCH(QString, program);
    QFETCH(int, signalNumber);
    const DialogTemplate& dialog = ResourcesOf(program).mainDialog;
    WriteScript("long.txt", "out 1,9999\r\n");
    RunningProgram running(*m_session, ProgramPath(program), m_dir->path(), {"--delay-unit=10ms"});
    const QString window = running.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(running.NoWindow()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("long.txt"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QVERIFY(WaitForBytes(running, {"0x01"}));
    QCOMPARE(::kill(static_cast<pid_t>(running.Pid()), signalNumber), 0);
    QVERIFY(running.WaitForExit());
    QVERIFY(running.ExitedNormally());
    QCOMPARE(running.ExitCode(), 128 + signalNumber);
    QCOMPARE(running.PortBytes(), (QStringList{"0x01", "0x00"}));
  }

  // Outside a run a signal ends the program as it always did: the last byte stays.
  void aSignalOutsideARunLeavesTheLastByte() {
    const DialogTemplate& dialog = ZelkoResources().mainDialog;
    RunningProgram zelko(*m_session, ProgramPath("zelko"), m_dir->path());
    const QString window = zelko.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(zelko.NoWindow()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_CHECK_128)));
    QVERIFY(WaitForBytes(zelko, {"0x80"}));
    QCOMPARE(::kill(static_cast<pid_t>(zelko.Pid()), SIGTERM), 0);
    QVERIFY(zelko.WaitForExit());
    QVERIFY(!zelko.ExitedNormally());
    QCOMPARE(zelko.PortBytes(), QStringList{"0x80"});
  }

  // The settings window, opened at start by --settings, gives the delay unit a length:
  // the settings file has it, and the next run's 1 lasts the 1 s the window told of.
  void theSettingsWindowGivesTheDelayUnitALength() {
    WriteScript("second.txt", "out 1,100\r\n");
    const QString log = m_dir->path() + "/port.log";
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--settings"}, log);
    const QString settings = bairo.WaitForWindow(QString::fromUtf8("設定"));
    QVERIFY2(!settings.isEmpty(), qPrintable(bairo.NoWindow()));
    Screenshot(settings, "settings");
    QVERIFY(m_session->Key(settings, "alt+d"));
    QVERIFY(m_session->Key(settings, "ctrl+a"));
    QVERIFY(m_session->Type("10ms"));
    QVERIFY(m_session->Key(settings, "Return"));
    for (int attempt = 0; attempt < 100 && !ReadFile("bairo/bairo.conf").contains("delay-unit=10ms");
         ++attempt)
      QThread::msleep(50);
    QCOMPARE(ReadFile("bairo/bairo.conf"), QByteArray("[General]\ndelay-unit=10ms\n"));

    const QString window = StartRun(bairo, "second.txt");
    QVERIFY(!window.isEmpty());
    QVERIFY(WaitForBytes(bairo, {"0x01", "0x00"}));
    // The log's seconds, to the microsecond, of the 1 and of the final 0.
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = logFile.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const double lasted = lines[1].split(' ')[0].toDouble() - lines[0].split(' ')[0].toDouble();
    // A wait of a set length never ends early; the spin round would have taken microseconds.
    QVERIFY2(lasted >= 0.999, qPrintable(QString("the 1 lasted %1 s").arg(lasted)));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(BairoResources().mainDialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
  }

  // A run of five seconds: the window answers the window manager's ping and shows the
  // loaded script, a click on 「ﾘｾｯﾄ」 takes effect after the final 0, and the lamp panel
  // from the system menu shows the last write.
  void aRunKeepsTheWindowAlive() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    WriteScript("seconds.txt", "out 1,300,2,100,4,100\r\n");
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--delay-unit=10ms"});
    const QString window = StartRun(bairo, "seconds.txt");
    QVERIFY(!window.isEmpty());

    QProcess ping;
    ping.setProcessEnvironment(m_session->Environment());
    ping.start(NETWMPING, {window, "1000"});
    const bool answered =
        ping.waitForFinished(5000) && ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
    QVERIFY2(answered,
             qPrintable("no answer to _NET_WM_PING within 1 s; the ping tool: " + XSession::Describe(ping)));

    // The script box, painted with the loaded text while the run goes on.
    const QImage during = Grab(window);
    QVERIFY(!during.isNull());
    const QRect boxArea = m_pixels.RectOf(dialog, IDC_SCRIPT).adjusted(4, 4, -4, -4);
    int dark = 0;
    for (int y = boxArea.top(); y <= boxArea.bottom(); ++y)
      for (int x = boxArea.left(); x <= boxArea.right(); ++x)
        dark += qGray(during.pixel(x, y)) < 100;
    QVERIFY2(dark > 50, "the script box shows no text during the run");
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_RESET)));
    QCOMPARE(bairo.PortBytes().last(), QString("0x01"));
    Screenshot(window, "bairo-running");

    QVERIFY(WaitForBytes(bairo, {"0x01", "0x02", "0x04", "0x00", "0x00"}));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_TEST_128)));
    QVERIFY(WaitForBytes(bairo, {"0x01", "0x02", "0x04", "0x00", "0x00", "0x80"}));

    const QSize size = m_pixels.SizeOf(dialog);
    QVERIFY(m_session->Click(window, QPoint(size.width() - 4, size.height() - 4), 3));
    QThread::msleep(300);
    QVERIFY(m_session->Run("xdotool", {"key", "l"}));
    const QString panel = bairo.WaitForWindow(QString::fromUtf8("ﾗﾝﾌﾟ表示"));
    QVERIFY2(!panel.isEmpty(), qPrintable(bairo.NoWindow()));
    QThread::msleep(300);
    // A tool window of the main window: no taskbar entry of its own, kept above it.
    const QString kind =
        m_session->Run("xprop", {"-id", panel, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"}).value_or("");
    QVERIFY2(kind.contains("_NET_WM_WINDOW_TYPE_UTILITY") && kind.contains("window id #"), qPrintable(kind));
    // Beside the main window, covering none of it.
    const QRect panelFrame = m_session->Frame(panel);
    const QRect windowFrame = m_session->Frame(window);
    QVERIFY(!panelFrame.isEmpty() && !windowFrame.isEmpty());
    QVERIFY2(!panelFrame.intersects(windowFrame),
             qPrintable(QString("panel at %1,%2 %3x%4, window at %5,%6 %7x%8")
                            .arg(panelFrame.x())
                            .arg(panelFrame.y())
                            .arg(panelFrame.width())
                            .arg(panelFrame.height())
                            .arg(windowFrame.x())
                            .arg(windowFrame.y())
                            .arg(windowFrame.width())
                            .arg(windowFrame.height())));
    const QImage lamps = Grab(panel);
    QVERIFY(!lamps.isNull());
    // Lit lamps are red; only D7, the leftmost, is lit.
    int litLeft = 0, litElsewhere = 0;
    for (int y = 0; y < lamps.height(); ++y)
      for (int x = 0; x < lamps.width(); ++x) {
        const QColor colour = lamps.pixelColor(x, y);
        if (colour.red() > 200 && colour.green() < 120 && colour.blue() < 100)
          (x < lamps.width() / 8 + 10 ? litLeft : litElsewhere) += 1;
      }
    QVERIFY2(litLeft > 50 && litElsewhere == 0, qPrintable(QString("%1 %2").arg(litLeft).arg(litElsewhere)));
    Screenshot(panel, "lamp-panel");
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
  }

  // A fresh X server: nothing owns the clipboard, as after a reboot. Paste, Shift+Insert
  // and a middle click in the script box leave the program running and the box as it was.
  void pasteWithNothingOnTheClipboard() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_SCRIPT)));
    QVERIFY(m_session->Key(window, "ctrl+v"));
    QVERIFY(m_session->Key(window, "shift+Insert"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_SCRIPT), 2));
    QThread::msleep(300);
    QVERIFY2(bairo.Running(), qPrintable(bairo.Errors()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
    QCOMPARE(bairo.ExitCode(), 0);
  }

  // A named pipe as the script's name: refused with the file-error message at once,
  // instead of a window frozen in open().
  void aPipeAsThePathIsRefused() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    QVERIFY(::mkfifo((m_dir->path() + "/pipe").toLocal8Bit().constData(), 0600) == 0);
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("pipe"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    const QString box = bairo.WaitForWindow("bairo");
    QVERIFY2(!box.isEmpty(), qPrintable(bairo.NoWindow()));
    QVERIFY(m_session->Key(box, "Return"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
    QCOMPARE(bairo.ExitCode(), 0);
    QCOMPARE(bairo.PortBytes(), QStringList());
  }

  // A script typed into the box, then the close box: the question comes, and its
  // default answer saves the file as bairo-script then reads it.
  void theCloseBoxAsksToSaveATypedScript() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("typed.txt"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_SCRIPT)));
    QVERIFY(m_session->Type("out 1,100,"));
    QVERIFY(m_session->Key(window, "Return"));
    QVERIFY(m_session->Type("2,100"));
    QVERIFY(m_session->Run("wmctrl", {"-c", QString::fromUtf8(dialog.caption)}));
    const QString question = bairo.WaitForWindow("bairo");
    QVERIFY2(!question.isEmpty(), qPrintable(bairo.NoWindow()));
    QVERIFY(bairo.Running());
    QVERIFY(m_session->Key(question, "Return"));
    QVERIFY(bairo.WaitForExit());
    QCOMPARE(ReadFile("typed.txt"), QByteArray("out 1,100,\r\n2,100"));
    QProcess trace;
    trace.start(ProgramPath("bairo-script"), {"trace", "--json", m_dir->path() + "/typed.txt"});
    QVERIFY(trace.waitForFinished(10000));
    QCOMPARE(
        trace.readAllStandardOutput().trimmed(),
        QByteArray(
            "{\"steps\": [{\"op\": \"write\", \"value\": 1, \"byte\": 1}, {\"op\": \"wait\", \"delay\": 100, "
            "\"iterations\": 1000000}, {\"op\": \"write\", \"value\": 2, \"byte\": 2}, {\"op\": \"wait\", "
            "\"delay\": 100, \"iterations\": 1000000}, {\"op\": \"write\", \"value\": 0, \"byte\": 0}], "
            "\"warnings\": []}"));
  }

  // A file dragged from another program and dropped on the window lands in the path box.
  void aDraggedFileLandsInThePathBox() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    const QString script = WriteScript("dragged.txt", "out 5,1\r\n");
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
    QProcess source;
    source.setProcessEnvironment(m_session->Environment());
    source.start(DRAGSOURCE, {script});
    const QString sourceWindow = m_session->WaitForWindow("drag source");
    QVERIFY2(!sourceWindow.isEmpty(), qPrintable("no drag source window; " + XSession::Describe(source)));
    QVERIFY(m_session->Run("xdotool", {"mousemove", "--window", sourceWindow, "60", "40", "mousedown", "1"}));
    const QPoint target = m_pixels.CentreOf(dialog, IDC_SCRIPT);
    for (int step = 1; step <= 10; ++step) {
      QThread::msleep(60);
      QVERIFY(
          m_session->Run("xdotool", {"mousemove", "--window", window, QString::number(target.x() - 10 + step),
                                     QString::number(target.y())}));
    }
    QThread::msleep(200);
    QVERIFY(m_session->Run("xdotool", {"mouseup", "1"}));
    QThread::msleep(300);
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QVERIFY(WaitForBytes(bairo, {"0x05", "0x00"}));
    source.kill();
    source.waitForFinished();
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
  }

  void bairoSavesAnEditedScriptAndRunsIt() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("edited.txt"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_SCRIPT)));
    QVERIFY(m_session->Type("out 3,100"));
    QVERIFY(m_session->Key(window, "Return"));
    QVERIFY(m_session->Type("5,100"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_SAVE)));
    QTRY_COMPARE(ReadFile("edited.txt"), QByteArray("out 3,100\r\n5,100"));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QVERIFY(WaitForBytes(bairo, {"0x03", "0x05", "0x00"}));
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(bairo.WaitForExit());
  }

  // Shift+F10 during a run opens the menu, whose stop (mnemonic T) ends the run with 0.
  void theMenuStopsARun() {
    WriteScript("long.txt", "out 1,9999,2,100\r\n");
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--delay-unit=10ms"});
    const QString window = StartRun(bairo, "long.txt");
    QVERIFY(!window.isEmpty());
    QVERIFY(m_session->Key(window, "shift+F10"));
    QThread::msleep(300);
    QVERIFY(m_session->Run("xdotool", {"key", "t"}));
    QVERIFY(WaitForBytes(bairo, {"0x01", "0x00"}));
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(bairo.WaitForExit());
  }

  void aboutBoxFromTheSystemMenu_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("how");
    for (const char* program : {"bairo", "bairo1", "zelko"})
      for (const char* how : {"free area", "button", "shift+F10", "Menu"})
        QTest::addRow("%s, %s", program, how) << program << how;
  }
  void aboutBoxFromTheSystemMenu() {
    QFETCH(QString, program);
    QFETCH(QString, how);
    const ProgramResources& resources = ResourcesOf(program);
    RunningProgram running(*m_session, ProgramPath(program), m_dir->path());
    const QString window = running.WaitForWindow(QString::fromUtf8(resources.mainDialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(running.NoWindow()));
    if (program != "bairo" && how == "free area")
      Screenshot(window, program);
    const QString about = OpenAboutBox(window, resources, how, [&] {
      if (program == "bairo" && how == "free area")
        MenuScreenshot(window, program, "system-menu");
    });
    QVERIFY2(!about.isEmpty(), qPrintable(running.WaitedFor("about box from the system menu")));
    QCOMPARE(m_session->ClientSize(about), m_pixels.SizeOf(resources.aboutBox));
    if (how == "free area")
      Screenshot(about, program + "-about");
    QVERIFY(m_session->Key(about, "Return"));
    QTRY_VERIFY(!m_session->Run("xdotool", {"search", "--onlyvisible", "--name", "ﾊﾞｰｼﾞｮﾝ情報"}, true));
    QVERIFY(running.Running());
    // A window manager that keeps a modal box attached to its window (mutter) takes a click
    // on the window as one for the box until it has seen the box go: the click waits for
    // the focus to come back.
    QTRY_COMPARE(m_session->ActiveWindow(), window);
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(resources.mainDialog, IDOK)));
    QVERIFY(running.WaitForExit());
    QCOMPARE(running.PortBytes(), QStringList());
  }

  void bairo1HasNoTestButtons() {
    const DialogTemplate& dialog = Bairo1Resources().mainDialog;
    RunningProgram bairo1(*m_session, ProgramPath("bairo1"), m_dir->path());
    const QString window = bairo1.WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo1.NoWindow()));
    // The window ends above the row where the full edition has its test buttons.
    const QSize size = m_session->ClientSize(window);
    QCOMPARE(size, m_pixels.SizeOf(dialog));
    QVERIFY(size.height() < m_pixels.CentreOf(BairoResources().mainDialog, IDC_TEST_1).y());
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_RESET)));
    QVERIFY(WaitForBytes(bairo1, {"0x00"}));
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(bairo1.WaitForExit());
  }

  void zelkoCancelsInEveryWayAndEndsOnOk() {
    const DialogTemplate& dialog = ZelkoResources().mainDialog;
    RunningProgram zelko(*m_session, ProgramPath("zelko"), m_dir->path());
    const QString title = QString::fromUtf8(dialog.caption);
    const QString window = zelko.WaitForWindow(title);
    QVERIFY2(!window.isEmpty(), qPrintable(zelko.NoWindow()));
    QCOMPARE(m_session->ClientSize(window), m_pixels.SizeOf(dialog));

    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_CHECK_16)));
    QVERIFY(WaitForBytes(zelko, {"0x10"}));
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00"}));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_CHECK_32)));
    // A close request as the window manager sends it (WM_DELETE_WINDOW).
    QVERIFY(m_session->Run("wmctrl", {"-c", title}));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00", "0x20", "0x00"}));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_CHECK_1)));
    QVERIFY(m_session->Key(window, "alt+F4"));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00", "0x20", "0x00", "0x01", "0x00"}));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDCANCEL)));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00", "0x20", "0x00", "0x01", "0x00", "0x00"}));
    QVERIFY(zelko.Running());

    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDC_CHECK_128)));
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(dialog, IDOK)));
    QVERIFY(zelko.WaitForExit());
    QCOMPARE(zelko.PortBytes().last(), QString("0x80"));
  }
};

QTEST_MAIN(tst_RealWindow)
#include "tst_realwindow.moc"
