// SPDX-License-Identifier: MIT
// What each window program leaves on the port for each way it can end: a signal outside a
// run, a kill that cannot be caught, a close request during a run, and the X server going
// away. Real windows on a private X server; the port is the simulated one, its log in a
// file, where no write of it can be cut short.
#include "dialogpixels.h"
#include "resources/programresources.h"
#include "resources/testing/resourcesbyname.h"
#include "xsession.h"

#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

QString ProgramPath(const QString& program) {
  return qEnvironmentVariable("BAIRO_PROGRAM_DIR", BAIRO_PROGRAM_DIR) + "/" + program;
}

} // namespace

class tst_ProgramEndings : public QObject {
  Q_OBJECT

  std::unique_ptr<XSession> m_session;
  std::unique_ptr<QTemporaryDir> m_dir;
  DialogPixels m_pixels;

  QString LogFile() const { return m_dir->path() + "/port.log"; }

  bool WaitForBytes(RunningProgram& program, const QStringList& expected) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (program.PortBytes() == expected)
        return true;
      QThread::msleep(50);
    }
    qWarning().noquote() << "port bytes" << program.PortBytes().join(' ') << "expected" << expected.join(' ')
                         << "-" << program.WaitedFor("more port bytes");
    return false;
  }

  // Starts the program's window; empty when it did not come, after saying why.
  QString WindowOf(RunningProgram& program, const QString& name) {
    const QString window = program.WaitForWindow(QString::fromUtf8(ResourcesOfProgram(name.toStdString())->mainDialog.caption));
    if (window.isEmpty())
      qWarning().noquote() << program.NoWindow();
    return window;
  }

  // Plays "out 1,DELAY" in bairo's window from its path box and waits for the 1.
  bool StartRun(RunningProgram& bairo, const QString& window, const QByteArray& delay) {
    QFile script(m_dir->path() + "/run.txt");
    if (!script.open(QIODevice::WriteOnly) || script.write("out 1," + delay + "\r\n") < 0)
      return false;
    script.close();
    const DialogTemplate& dialog = BairoResources().mainDialog;
    return m_session->Click(window, m_pixels.CentreOf(dialog, IDC_PATH)) && m_session->Type("run.txt") &&
           m_session->Click(window, m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)) && WaitForBytes(bairo, {"0x01"});
  }

private slots:
  void initTestCase() {
    if (const QString missing = XSession::MissingTool(WindowManagers().front()); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
  }
  // One session for the tests, and a new one after a test that ended its X server.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    if (m_session)
      return;
    m_session = std::make_unique<XSession>(WindowManagers().front());
    const QString problem = m_session->Start();
    if (!problem.isEmpty())
      m_session.reset();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }
  void cleanupTestCase() { m_session.reset(); }

  // Outside a run a signal ends the program by its default action: the byte of the last
  // button stays on the port, and no 0 follows it.
  void aSignalOutsideARunLeavesTheLastButtonsByte_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("bytes");
    QTest::addColumn<int>("signalNumber");
    const QList<QPair<const char*, int>> signalNumbers{
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const auto& [name, number] : signalNumbers) {
      QTest::addRow("bairo, %s", name) << "bairo" << IDC_TEST_128 << QStringList{"0x80"} << number;
      QTest::addRow("bairo1, %s", name) << "bairo1" << IDC_RESET << QStringList{"0x00"} << number;
      QTest::addRow("zelko, %s", name) << "zelko" << IDC_CHECK_128 << QStringList{"0x80"} << number;
    }
  }
  void aSignalOutsideARunLeavesTheLastButtonsByte() {
    QFETCH(QString, program);
    QFETCH(int, button);
    QFETCH(QStringList, bytes);
    QFETCH(int, signalNumber);
    RunningProgram running(*m_session, ProgramPath(program), m_dir->path(), {}, LogFile());
    const QString window = WindowOf(running, program);
    QVERIFY(!window.isEmpty());
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(ResourcesOfProgram(program.toStdString())->mainDialog, button)));
    QVERIFY(WaitForBytes(running, bytes));
    QCOMPARE(::kill(static_cast<pid_t>(running.Pid()), signalNumber), 0);
    QVERIFY(running.WaitForExit());
    QVERIFY2(!running.ExitedNormally(), qPrintable(running.WaitedFor("end by the signal")));
    QCOMPARE(running.PortBytes(), bytes);
  }

  // SIGKILL cannot be caught: during a run the run's byte stays.
  void aKillDuringARunLeavesTheRunsByte() {
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--delay-unit=10ms"}, LogFile());
    const QString window = WindowOf(bairo, "bairo");
    QVERIFY(!window.isEmpty());
    QVERIFY(StartRun(bairo, window, "9999"));
    QCOMPARE(::kill(static_cast<pid_t>(bairo.Pid()), SIGKILL), 0);
    QVERIFY(bairo.WaitForExit());
    QVERIFY(!bairo.ExitedNormally());
    QCOMPARE(bairo.PortBytes(), QStringList{"0x01"});
  }

  // A close request during a run is taken after the run's final 0; then the program ends.
  void aCloseDuringARunEndsAfterTheRunsZero() {
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--delay-unit=10ms"}, LogFile());
    const QString window = WindowOf(bairo, "bairo");
    QVERIFY(!window.isEmpty());
    QVERIFY(StartRun(bairo, window, "100"));
    QVERIFY(m_session->Run("wmctrl", {"-c", QString::fromUtf8(BairoResources().mainDialog.caption)}));
    QVERIFY(bairo.WaitForExit());
    QVERIFY(bairo.ExitedNormally());
    QCOMPARE(bairo.ExitCode(), 0);
    QCOMPARE(bairo.PortBytes(), (QStringList{"0x01", "0x00"}));
  }

  // The X server going away (the desktop session ended under it) ends the program with
  // status 1, Qt's own; a run in progress writes its 0 first.
  void theDisplayGoingAwayDuringARunWritesZero() {
    RunningProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--delay-unit=10ms"}, LogFile());
    const QString window = WindowOf(bairo, "bairo");
    QVERIFY(!window.isEmpty());
    QVERIFY(StartRun(bairo, window, "9999"));
    m_session.reset();
    QVERIFY(bairo.WaitForExit());
    QVERIFY2(bairo.ExitedNormally() && bairo.ExitCode() == 1, qPrintable(bairo.WaitedFor("end")));
    QCOMPARE(bairo.PortBytes(), (QStringList{"0x01", "0x00"}));
  }
  void theDisplayGoingAwayOutsideARunLeavesTheLastByte_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("button");
    QTest::newRow("bairo") << "bairo" << IDC_TEST_128;
    QTest::newRow("zelko") << "zelko" << IDC_CHECK_128;
  }
  void theDisplayGoingAwayOutsideARunLeavesTheLastByte() {
    QFETCH(QString, program);
    QFETCH(int, button);
    RunningProgram running(*m_session, ProgramPath(program), m_dir->path(), {}, LogFile());
    const QString window = WindowOf(running, program);
    QVERIFY(!window.isEmpty());
    QVERIFY(m_session->Click(window, m_pixels.CentreOf(ResourcesOfProgram(program.toStdString())->mainDialog, button)));
    QVERIFY(WaitForBytes(running, {"0x80"}));
    m_session.reset();
    QVERIFY(running.WaitForExit());
    QVERIFY2(running.ExitedNormally() && running.ExitCode() == 1, qPrintable(running.WaitedFor("end")));
    QCOMPARE(running.PortBytes(), QStringList{"0x80"});
  }
};

QTEST_MAIN(tst_ProgramEndings)
#include "tst_programendings.moc"
