// SPDX-License-Identifier: MIT
// The programs on a Wayland compositor: weston without a screen (its headless backend),
// and Qt's wayland platform. Nothing there lets another client press keys or click, so
// the windows are seen from the programs' own protocol trace (WAYLAND_DEBUG) and from
// the compositor's screenshots, and a run is played by the controller's own run tests,
// whose clicks are Qt's, on this platform instead of the offscreen one.
#include "dialogpixels.h"
#include "resources/programresources.h"
#include "resources/testing/resourcesbyname.h"
#include "westonsession.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

QString ProgramPath(const QString& program) { return QString(BAIRO_PROGRAM_DIR) + "/" + program; }

} // namespace

class tst_Wayland : public QObject {
  Q_OBJECT

  std::unique_ptr<WestonSession> m_session;
  QTemporaryDir m_home;

  QProcessEnvironment Environment() const { return m_session->ClientEnvironment(m_home.path()); }
  QImage Screenshot() const { return m_session->Screenshot(); }

private slots:
  void initTestCase() {
    if (const QString missing = WestonSession::Missing(WestonBackend::Headless); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
    QVERIFY(m_home.isValid());
    m_session = std::make_unique<WestonSession>(WestonBackend::Headless);
    const QString problem = m_session->Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }
  void cleanupTestCase() { m_session.reset(); }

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
    const QSize size = DialogPixels().SizeOf(ResourcesOfProgram(program.toStdString())->mainDialog);
    const qsizetype area = qsizetype(size.width()) * size.height();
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
