// SPDX-License-Identifier: MIT
#include "port/dmx/testing/oladaemon.h"
#include "port/dmx/testing/privatenetwork.h"
#include "port/dmx/testing/scripttoolrun.h"

#include <QtTest>


class tst_OlaScript : public QObject {
  Q_OBJECT

  QTemporaryDir m_folder;

private slots:
  void initTestCase() { QVERIFY2(EnterPrivateNetwork(), "no network namespace of the test's own"); }

  // Each byte of a script reaches olad's universe on the channels the map gives it, by
  // option, variable and settings file, and the run's 0 comes last.
  void eachByteReachesTheUniverse_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("variable"); // NAME=VALUE or none
    QTest::addColumn<QByteArray>("file");  // settings file lines
    QTest::addColumn<QList<QList<int>>>("seen");
    const QList<int> none(10, 0);
    QTest::newRow("lines from channel 2, by option")
        << QStringList{"--port", "ola:5:2"} << "" << QByteArray()
        << QList<QList<int>>{{0, 255, 0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 255, 0, 255, 0, 0, 0, 0, 0},
                             {0, 255, 255, 255, 255, 255, 255, 255, 255, 0},
                             none};
    QTest::newRow("a dimmer, by variable")
        << QStringList{"--port", "ola:5:3"} << "BAIRO_DMX_MODE=byte" << QByteArray()
        << QList<QList<int>>{{0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 10, 0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
                             none};
    QTest::newRow("level 100 and the port in the file")
        << QStringList{} << "" << QByteArray("port=ola:5\ndmx-level=100\n")
        << QList<QList<int>>{{100, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 100, 0, 100, 0, 0, 0, 0, 0, 0},
                             {100, 100, 100, 100, 100, 100, 100, 100, 0, 0},
                             none};
  }
  void eachByteReachesTheUniverse() {
    QFETCH(QStringList, options);
    QFETCH(QString, variable);
    QFETCH(QByteArray, file);
    QFETCH(QList<QList<int>>, seen);
    OlaDaemon ola("1-1-O-0 = 5\n");
    QVERIFY2(ola.Ready(), qPrintable(ola.Log()));
    ScriptToolRun program(BAIRO_SCRIPT);
    if (!file.isEmpty())
      program.WriteSettings(file + "ola-port=" + QByteArray::number(ola.RpcPort()) + "\n");
    QMap<QString, QString> variables{{"BAIRO_OLA_PORT", QString::number(ola.RpcPort())}};
    if (!variable.isEmpty())
      variables[variable.section('=', 0, 0)] = variable.section('=', 1);
    if (!file.isEmpty())
      variables.remove("BAIRO_OLA_PORT");
    // Each byte held for 0.6 s, long enough to be read more than once.
    program.Start(options + QStringList{"--delay-unit", "10ms", "play", ScriptFile(m_folder, "out 1,60,10,60,255,60\n")},
                  variables);
    QVERIFY(program.process.waitForStarted());
    const QList<QList<int>> frames = FramesWhileRunning(ola, 5, program.process);
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(frames == seen, qPrintable(FramesText(frames)));
  }

  // No olad: one message that says to start it, status 2, nothing written.
  void anAbsentDaemonIsOneMessage() {
    ScriptToolRun program(BAIRO_SCRIPT);
    program.Start({"--port", "ola:1", "--ola-port", QString::number(FreeLoopbackPort()), "write", "1"});
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitCode(), 2);
    const QString said = QString::fromUtf8(program.process.readAllStandardError()).trimmed();
    QVERIFY2(said.contains("does not answer; start olad"), qPrintable(said));
    QCOMPARE(said.count('\n'), 0);
  }

  // A copy of the program without the OLA module beside it: one message that names the
  // module, not a step about olad, which is not what is missing.
  void aMissingModuleIsNoMissingDaemon() {
    const QString copy = m_folder.path() + "/bin/bairo-script";
    QVERIFY(QDir().mkpath(m_folder.path() + "/bin"));
    QVERIFY(QFile::copy(BAIRO_SCRIPT, copy));
    ScriptToolRun program(copy);
    program.Start({"--port", "ola:1", "--ola-port", QString::number(FreeLoopbackPort()), "write", "1"});
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitCode(), 2);
    const QString said = QString::fromUtf8(program.process.readAllStandardError()).trimmed();
    QVERIFY2(said.contains("bairo-ola.so"), qPrintable(said));
    QVERIFY2(!said.contains("olad"), qPrintable(said));
  }

  // olad stopped during a run: the run ends at its next write with one message and
  // status 2; nothing hangs.
  void aDaemonStoppedMidRunEndsTheRun() {
    OlaDaemon ola("1-1-O-0 = 6\n");
    QVERIFY2(ola.Ready(), qPrintable(ola.Log()));
    ScriptToolRun program(BAIRO_SCRIPT);
    program.Start({"--port", "ola:6", "--ola-port", QString::number(ola.RpcPort()), "--delay-unit", "10ms", "play",
                   ScriptFile(m_folder, "out 1,20,2,20,4,20,8,20,16,20,32,20,64,20,128,20\n")});
    QVERIFY(program.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(ola.Levels(6).value(0) == 255 || ola.Levels(6).value(1) == 255, 5000);
    ola.Stop();
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitCode(), 2);
    const QString said = QString::fromUtf8(program.process.readAllStandardError());
    QCOMPARE(said.count("stopped answering"), 1);
  }

  // `ports` lists olad's universes with the setting that chooses each.
  void portsListsTheUniverses() {
    OlaDaemon ola("1-1-O-0 = 9\n");
    QVERIFY2(ola.Ready(), qPrintable(ola.Log()));
    ScriptToolRun program(BAIRO_SCRIPT);
    program.Start({"--port", "ola:9", "--ola-port", QString::number(ola.RpcPort()), "write", "3"});
    QVERIFY(program.process.waitForFinished(10000));
    ScriptToolRun ports(BAIRO_SCRIPT);
    ports.Start({"--ola-port", QString::number(ola.RpcPort()), "ports"});
    QVERIFY(ports.process.waitForFinished(10000));
    const QString listed = QString::fromUtf8(ports.process.readAllStandardOutput());
    QVERIFY2(listed.contains("ola:9  olad (127.0.0.1:" + QString::number(ola.RpcPort()) + ")"), qPrintable(listed));
  }
};

QTEST_GUILESS_MAIN(tst_OlaScript)
#include "tst_olascript.moc"
