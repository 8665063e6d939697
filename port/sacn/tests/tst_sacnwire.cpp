// SPDX-License-Identifier: MIT
#include "port/dmx/testing/oladaemon.h"
#include "port/dmx/testing/privatenetwork.h"
#include "port/dmx/testing/scripttoolrun.h"

#include <QtTest>
#include <csignal>
#include <unistd.h>


class tst_SacnWire : public QObject {
  Q_OBJECT

  QTemporaryDir m_folder;

private slots:
  void initTestCase() { QVERIFY2(EnterPrivateNetwork(), "no network namespace of the test's own"); }

  // Each byte of a script reaches the universe that olad's E1.31 input holds, on the
  // channels the map gives it, by option, variable and settings file, and the run's 0
  // comes last.
  void olaSeesEachByte_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("variable"); // NAME=VALUE or none
    QTest::addColumn<QByteArray>("file");  // settings file lines
    QTest::addColumn<QList<QList<int>>>("seen"); // channels 1-10 of each distinct frame
    const QList<int> none(10, 0);
    QTest::newRow("lines from channel 2, by option")
        << QStringList{"--port", "sacn:127.0.0.1:4:2"} << "" << QByteArray()
        << QList<QList<int>>{{0, 255, 0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 255, 0, 255, 0, 0, 0, 0, 0},
                             {0, 255, 255, 255, 255, 255, 255, 255, 255, 0},
                             none};
    QTest::newRow("a dimmer, by variable") << QStringList{"--port", "sacn:127.0.0.1:4:3"}
                                           << "BAIRO_DMX_MODE=byte" << QByteArray()
                                           << QList<QList<int>>{{0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                                                                {0, 0, 10, 0, 0, 0, 0, 0, 0, 0},
                                                                {0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
                                                                none};
    QTest::newRow("level 100, port and level in the file")
        << QStringList{} << "" << QByteArray("port=sacn:127.0.0.1:4\ndmx-level=100\n")
        << QList<QList<int>>{{100, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 100, 0, 100, 0, 0, 0, 0, 0, 0},
                             {100, 100, 100, 100, 100, 100, 100, 100, 0, 0},
                             none};
  }
  void olaSeesEachByte() {
    QFETCH(QStringList, options);
    QFETCH(QString, variable);
    QFETCH(QByteArray, file);
    QFETCH(QList<QList<int>>, seen);
    OlaDaemon ola("11-1-I-0 = 4\n");
    QVERIFY2(ola.Ready(), qPrintable(ola.Log()));
    ScriptToolRun program(BAIRO_SCRIPT);
    if (!file.isEmpty())
      program.WriteSettings(file);
    QMap<QString, QString> variables;
    if (!variable.isEmpty())
      variables[variable.section('=', 0, 0)] = variable.section('=', 1);
    // Each byte held for 0.6 s, long enough to be read more than once.
    const QString script = ScriptFile(m_folder, "out 1,60,10,60,255,60\n");
    program.Start(options + QStringList{"--delay-unit", "10ms", "play", script}, variables);
    QVERIFY(program.process.waitForStarted());
    const QList<QList<int>> frames = FramesWhileRunning(ola, 4, program.process);
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(frames == seen, qPrintable(FramesText(frames)));
  }

  // tshark's E1.31 dissector reads the packets on the loopback: the layout, priority 100,
  // the sequence counting up, the universe sent again while the script waits, and the
  // three stream-terminated packets at the end.
  void tsharkReadsThePackets() {
    if (::geteuid() != 0)
      QSKIP("capturing on lo needs root");
    const QString capture = m_folder.path() + "/sacn.pcap";
    QProcess tshark;
    tshark.start("tshark", {"-i", "lo", "-f", "udp port 5568 and host 127.0.0.61", "-w", capture});
    QVERIFY2(tshark.waitForStarted(), "tshark is missing (scripts/setup.sh test installs it)");
    QElapsedTimer clock;
    clock.start();
    QByteArray said;
    while (!said.contains("Capturing on") && clock.elapsed() < 20000 && tshark.state() == QProcess::Running) {
      tshark.waitForReadyRead(200);
      said += tshark.readAllStandardError();
    }
    QVERIFY2(said.contains("Capturing on"), said.constData());
    ScriptToolRun program(BAIRO_SCRIPT);
    // Nothing listens there: sACN is sent all the same.
    program.Start({"--port", "sacn:127.0.0.61:3:2", "--delay-unit", "10ms", "play",
                   ScriptFile(m_folder, "out 1,250\n")});
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitCode(), 0);
    QThread::msleep(500);
    ::kill(pid_t(tshark.processId()), SIGINT);
    QVERIFY(tshark.waitForFinished(10000));

    QProcess decode;
    decode.start("tshark", {"-r", capture, "--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE", "-o",
                            "acn.dmx_display_zeros:TRUE", "-T", "fields", "-E", "separator=|", "-e",
                            "frame.time_relative", "-e", "acn.dmx.priority", "-e", "acn.dmx.seq_number", "-e",
                            "acn.dmx.option_s", "-e", "acn.dmx.universe", "-e", "acn.dmx.count", "-e",
                            "acn.dmx.source_name", "-e", "acn.dmx.data"});
    QVERIFY(decode.waitForFinished(30000));
    const QList<QByteArray> lines = decode.readAllStandardOutput().trimmed().split('\n');
    QVERIFY2(lines.size() >= 6, qPrintable(QString::number(lines.size()) + " packets:\n" + lines.join('\n').left(2000)));
    double previousTime = -1;
    int previousSequence = -1;
    double longestGap = 0;
    for (qsizetype at = 0; at < lines.size(); ++at) {
      // The levels, last, hold separators of their own.
      QList<QByteArray> fields = lines[at].split('|');
      QVERIFY(fields.size() >= 8);
      fields[7] = fields.mid(7).join('|');
      const double time = fields[0].toDouble();
      QCOMPARE(fields[1], QByteArray("100"));
      const int sequence = fields[2].toInt();
      if (previousSequence >= 0)
        QVERIFY2(sequence == (previousSequence + 1) % 256, lines.join('\n').left(3000).constData());
      const bool last3 = at >= lines.size() - 3;
      QCOMPARE(fields[3], QByteArray(last3 ? "1" : "0"));
      QCOMPARE(fields[4], QByteArray("3"));
      QCOMPARE(fields[5], QByteArray("513"));
      QVERIFY2(fields[6].startsWith("bairo on "), fields[6].constData());
      // The first row of channels: 001-020, channel 2 the second value.
      const QByteArray firstRow = fields[7].mid(fields[7].indexOf("001-020:") + 8).simplified();
      const QByteArray channel2 = firstRow.split(' ').value(1);
      QCOMPARE(channel2, QByteArray(at < lines.size() - 4 ? "FF" : "0"));
      if (previousTime >= 0 && !last3)
        longestGap = std::max(longestGap, time - previousTime);
      previousTime = time;
      previousSequence = sequence;
    }
    // The 1 held 2.5 s: sent again in between, never a second without a packet.
    QVERIFY2(longestGap <= 1.0, qPrintable(QString::number(longestGap)));
  }
};

QTEST_GUILESS_MAIN(tst_SacnWire)
#include "tst_sacnwire.moc"
