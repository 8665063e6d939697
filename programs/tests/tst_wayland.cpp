// SPDX-License-Identifier: MIT
// The programs on a Wayland compositor: weston without a screen (its headless backend),
// and Qt's wayland platform. Nothing there lets another client press keys or click, so
// the windows are seen from the programs' own protocol trace (WAYLAND_DEBUG) and from
// the compositor's screenshots, and a run is played by the controller's own run tests,
// whose clicks are Qt's, on this platform instead of the offscreen one.
#include "framework/dialogunits.h"
#include "resources/programresources.h"
#include "resources/testing/resourcesbyname.h"
#include "westonsession.h"

#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace {

QString ProgramPath(const QString& program) { return QString(BAIRO_PROGRAM_DIR) + "/" + program; }

} // namespace

class tst_Wayland : public QObject {
  Q_OBJECT

  QTemporaryDir m_runtimeDir; // XDG_RUNTIME_DIR of the compositor and its clients
  QTemporaryDir m_home;
  QProcess m_compositor;

  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
      if (name.startsWith("BAIRO_"))
        environment.remove(name);
    // No X server to fall back on.
    environment.remove("DISPLAY");
    environment.insert("XDG_RUNTIME_DIR", m_runtimeDir.path());
    environment.insert("WAYLAND_DISPLAY", "wayland-bairo");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("HOME", m_home.path());
    environment.insert("XDG_CONFIG_HOME", m_home.path());
    return environment;
  }

  QImage Screenshot() const { return WestonScreenshot(Environment()); }

private slots:
  void initTestCase() {
    for (const char* tool : {"weston", "weston-screenshooter"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(QString(tool) + " is not installed (scripts/setup.sh test installs weston)"));
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    if (!QFileInfo::exists(plugin))
      QSKIP(qPrintable(plugin + " is not installed (scripts/setup.sh test installs qt6-wayland)"));
    QVERIFY(m_runtimeDir.isValid() && m_home.isValid());
    // Wayland refuses a runtime folder that others may enter.
    QVERIFY(::chmod(m_runtimeDir.path().toLocal8Bit().constData(), 0700) == 0);
    m_compositor.setProcessEnvironment(Environment());
    // Pixman draws what the screenshooter reads; --debug lets any client take a shot.
    m_compositor.start("weston", {"--backend=headless-backend.so", "--use-pixman", "--socket=wayland-bairo",
                                  "--width=1024", "--height=768", "--idle-time=0", "--debug"});
    QVERIFY2(m_compositor.waitForStarted(5000), qPrintable("weston: " + m_compositor.errorString()));
    const QString socket = m_runtimeDir.path() + "/wayland-bairo";
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(socket),
                              qPrintable("weston made no socket: " + m_compositor.readAllStandardError()),
                              10000);
    // The desktop fades in: two shots alike, and it is still.
    QImage previous = Screenshot();
    bool still = false;
    for (int attempt = 0; attempt < 50 && !still; ++attempt) {
      QThread::msleep(100);
      QImage shot = Screenshot();
      still = !shot.isNull() && shot == previous;
      previous = std::move(shot);
    }
    QVERIFY2(still, "the compositor's output did not settle within 5 s");
  }

  void cleanupTestCase() {
    m_compositor.terminate();
    if (!m_compositor.waitForFinished(3000))
      m_compositor.kill();
  }

  // Each program's window is mapped and shows on the compositor's output; bairo's lamp
  // panel (the lamps setting) beside it.
  void theWindowsAppear_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("titles");
    const auto caption = [](const ProgramResources& resources) {
      return QString::fromUtf8(resources.mainDialog.caption);
    };
    QTest::newRow("bairo") << "bairo" << QStringList{"--lamps"}
                           << QStringList{caption(BairoResources()), QString::fromUtf8("ﾗﾝﾌﾟ表示")};
    QTest::newRow("bairo1") << "bairo1" << QStringList{} << QStringList{caption(Bairo1Resources())};
    QTest::newRow("zelko") << "zelko" << QStringList{} << QStringList{caption(ZelkoResources())};
  }
  void theWindowsAppear() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, titles);
    QProcess running;
    QProcessEnvironment environment = Environment();
    environment.insert("WAYLAND_DEBUG", "client");
    running.setProcessEnvironment(environment);
    running.setWorkingDirectory(m_home.path());
    running.start(ProgramPath(program), arguments);
    QVERIFY(running.waitForStarted(5000));
    QString trace;
    const auto allMapped = [&] {
      trace += QString::fromUtf8(running.readAllStandardError());
      return std::all_of(titles.begin(), titles.end(),
                         [&](const QString& title) { return MappedInTrace(trace, title); });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(allMapped(), qPrintable(program + " mapped not all of " + titles.join(", ")),
                              15000);
    QVERIFY(running.state() == QProcess::Running);
    QThread::msleep(300); // let the window paint

    const QImage shown = Screenshot();
    QVERIFY(!shown.isNull());
    running.terminate();
    QVERIFY(running.waitForFinished(5000));
    QThread::msleep(300);
    const QImage gone = Screenshot();
    QVERIFY(!gone.isNull() && gone.size() == shown.size());
    qsizetype changed = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        changed += shown.pixel(x, y) != gone.pixel(x, y);
    const DialogBaseUnits units = DialogBaseUnits::ForFont(DialogFont());
    const DialogTemplate& dialog = ResourcesOfProgram(program.toStdString())->mainDialog;
    const qsizetype area = qsizetype(units.ToPixelsX(dialog.cx)) * units.ToPixelsY(dialog.cy);
    QVERIFY2(changed >= area * 9 / 10,
             qPrintable(QString("%1 pixels changed with the window, which has %2").arg(changed).arg(area)));
  }

  // The controller's run tests that need no keyboard focus (a compositor gives none
  // without a seat): the window repaints and the lamp panel follows during a run, input
  // waits for the final 0, 「停止」 ends a run, repeat.
  void aRunPlaysOnTheWaylandPlatform() {
    QProcess tests;
    QProcessEnvironment environment = Environment();
    // Under the sanitizers: Qt's wayland client leaves its protocol objects and an unloaded
    // plugin's memory at exit; the same tests look for the program's own leaks offscreen.
    const QString sanitizerOptions = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + "detect_leaks=0");
    tests.setProcessEnvironment(environment);
    tests.setWorkingDirectory(m_home.path());
    tests.start(CONTROLLER_RUN_TESTS,
                {"theWindowRepaintsDuringTheRun", "inputWaitsForTheFinalZeroAndKeepsItsOrder",
                 "aCloseRequestWaitsToo", "theLampPanelFollowsEachWrite", "theStopButtonEndsTheRunWithZero",
                 "openAndRunRepeats"});
    QVERIFY(tests.waitForFinished(60000));
    const QString output = QString::fromUtf8(tests.readAllStandardOutput());
    QVERIFY2(tests.exitStatus() == QProcess::NormalExit && tests.exitCode() == 0,
             qPrintable(output + QString::fromUtf8(tests.readAllStandardError())));
    QVERIFY2(QRegularExpression("Totals: [1-9]\\d* passed, 0 failed").match(output).hasMatch(),
             qPrintable(output));
  }
};

QTEST_MAIN(tst_Wayland)
#include "tst_wayland.moc"
