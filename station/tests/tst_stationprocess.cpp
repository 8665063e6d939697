// SPDX-License-Identifier: MIT
// The whole bairo-script serve program against a real Mosquitto broker: its last will when
// it is killed, its 0 at a signal, and two stations given one name.
#include "servedstation.h"
#include "brokerfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The memory a process holds, in bytes.
long ResidentBytes(qint64 pid) {
  QFile status(QString("/proc/%1/statm").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> fields = status.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

class TestStationProcess : public QObject, BrokerFixture {
  Q_OBJECT


  void Start(QProcess& station, const QString& name, const QStringList& more = {}) {
    StartServe(station, m_folder->path(),
               QStringList{"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", name} +
                   more);
  }

  static std::size_t Offlines(MqttTestClient& client, const std::string& name) {
    std::size_t count = 0;
    for (const MqttTestClient::Message& message : client.Messages())
      count += message.topic == "bairo/" + name + "/available" && message.payload == "offline";
    return count;
  }

private slots:
  void init() {
    QVERIFY2(StartBroker(), "mosquitto did not start");
  }
  void cleanup() { StopBroker(); }

  // Online while it runs, offline by the broker's last will when it is killed, the
  // simulated port's log on its standard output.
  void aKilledStationIsSeenAsGone() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/proc/#");
    QProcess station;
    Start(station, "proc");
    QVERIFY(client.WaitFor("bairo/proc/available", "online"));
    client.Publish("bairo/proc/set", "0x21");
    QVERIFY(client.WaitFor("bairo/proc/state", "33"));
    QVERIFY(QTest::qWaitFor([&] { return station.readAllStandardOutput().contains("0x21 00100001"); }, 5000));
    ::kill(static_cast<pid_t>(station.processId()), SIGKILL);
    QVERIFY(station.waitForFinished(5000));
    QVERIFY(client.WaitFor("bairo/proc/available", "offline"));
  }

  // A fresh station, before any command: a subscriber that comes later finds the whole
  // state retained, from the output (the simulation tells nothing, so 0 is written at
  // open), and again once the broker was restarted holding nothing.
  void aNewSubscriberFindsTheStateBeforeAnySet() {
    QProcess station;
    Start(station, "fresh");
    const auto retained = [this]() -> QString {
      MqttTestClient late(m_broker->Port());
      late.Subscribe("bairo/fresh/#");
      if (!late.WaitFor("bairo/fresh/available", "online"))
        return "no online";
      if (!late.WaitFor("bairo/fresh/state", "0"))
        return "no state";
      for (int line = 0; line < 8; ++line)
        if (!late.WaitFor("bairo/fresh/line/" + std::to_string(line) + "/state", "OFF"))
          return QString("no state of line %1").arg(line);
      return {};
    };
    {
      MqttTestClient watcher(m_broker->Port());
      watcher.Subscribe("bairo/fresh/available");
      QVERIFY(watcher.WaitFor("bairo/fresh/available", "online"));
    }
    QCOMPARE(retained(), QString());
    m_broker->Stop();
    QVERIFY(m_broker->Start());
    QCOMPARE(retained(), QString());
    QVERIFY(QTest::qWaitFor([&] { return station.readAllStandardOutput().contains("0x00 00000000"); }, 5000));
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
  }

  // line-names reaches Home Assistant's entities through the whole program.
  void theLineNamesSettingNamesTheEntities() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("homeassistant/switch/bairo_named_0/config");
    client.Subscribe("homeassistant/switch/bairo_named_1/config");
    QProcess station;
    Start(station, "named", {"--line-names", "pump,-,-,-,-,-,-,-"});
    QVERIFY(client.WaitForCount(2));
    QVERIFY2(client.Latest("homeassistant/switch/bairo_named_0/config").find("\"name\": \"pump\"") !=
                 std::string::npos,
             client.Latest("homeassistant/switch/bairo_named_0/config").c_str());
    QVERIFY(client.Latest("homeassistant/switch/bairo_named_1/config").find("\"name\": \"D1\"") !=
            std::string::npos);
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
  }

  // SIGTERM during a play: the run's 0 is written before the program ends, and the broker
  // says offline.
  void aSignalDuringAPlayWritesItsZero() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/sig/#");
    QProcess station;
    Start(station, "sig", {"--delay-unit", "1ms"});
    QVERIFY(client.WaitFor("bairo/sig/available", "online"));
    client.Publish("bairo/sig/play", "out 7,60000");
    QByteArray log;
    QVERIFY(QTest::qWaitFor(
        [&] {
          log += station.readAllStandardOutput();
          return log.contains("0x07 00000111");
        },
        5000));
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
    QCOMPARE(station.exitCode(), 128 + SIGTERM);
    log += station.readAllStandardOutput();
    QVERIFY2(log.trimmed().endsWith("0x00 00000000"), log.constData());
    QVERIFY(client.WaitFor("bairo/sig/available", "offline"));
  }

  // A play at full speed, until stopped: what waits to be sent stays bounded, and the
  // state the broker keeps is the port's within a second of the stop.
  void aPlayAtFullSpeedKeepsTheStationSmallAndTheStateTrue() {
    // Only the availability is watched: a watcher of every state would grow itself.
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/fast/available");
    QProcess station;
    // The simulated port's log of each write goes nowhere; a sanitizer build holds little
    // freed memory back.
    station.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment extra;
    extra.insert("ASAN_OPTIONS", "quarantine_size_mb=4");
    StartServe(station, m_folder->path(),
               {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", "fast", "--repeat",
                "0", "--delay-unit", "1ms"},
               extra);
    QVERIFY(client.WaitFor("bairo/fast/available", "online"));
    const long before = ResidentBytes(station.processId());
    client.Publish("bairo/fast/play", "out 1,0,2,0,4,0,8,0,16,0,32,0,64,0,128,0");
    QTest::qWait(3000);
    const long grown = ResidentBytes(station.processId()) - before;
    {
      MqttTestClient during(m_broker->Port());
      during.Subscribe("bairo/fast/state");
      QVERIFY(during.WaitForCount(1));
      QVERIFY2(during.Latest("bairo/fast/state") != "0", "the play is not running");
    }
    QVERIFY2(grown < 32L << 20, qPrintable(QString("%1 MB more").arg(grown >> 20)));

    client.Publish("bairo/fast/stop", "");
    const auto stopped = std::chrono::steady_clock::now();
    bool kept = false;
    while (!kept && std::chrono::steady_clock::now() - stopped < 1s) {
      MqttTestClient later(m_broker->Port());
      later.Subscribe("bairo/fast/#");
      kept = later.WaitFor("bairo/fast/state", "0", 100ms);
      for (int line = 0; kept && line < 8; ++line)
        kept = later.Latest("bairo/fast/line/" + std::to_string(line) + "/state") == "OFF";
    }
    QVERIFY2(kept, "the retained state is not the port's a second after the stop");
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
  }

  // A second station given the name of one that serves it says so once and ends with
  // status 2; the first is never knocked off and goes on taking the sets.
  void aSecondStationOfOneNameLeavesTheFirstServing() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/twin/#");
    QProcess first;
    Start(first, "twin");
    QVERIFY(client.WaitFor("bairo/twin/available", "online"));
    QProcess second;
    Start(second, "twin");
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 2);
    const QString said = QString::fromUtf8(second.readAllStandardError());
    QCOMPARE(said.count("another station holds the name twin"), 1);
    QVERIFY2(said.contains("mqtt-name"), qPrintable(said));
    client.Publish("bairo/twin/set", "0x21");
    QVERIFY(QTest::qWaitFor([&] { return first.readAllStandardOutput().contains("0x21 00100001"); }, 5000));
    QVERIFY(client.WaitFor("bairo/twin/state", "33"));
    QVERIFY(client.WaitFor("bairo/twin/available", "online"));
    QCOMPARE(Offlines(client, "twin"), 0u);
    first.terminate();
    QVERIFY(first.waitForFinished(5000));
  }

  // Two started at once: one serves the name, the other leaves.
  void twoStationsStartedTogetherLeaveOneServing() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/pair/#");
    QProcess left, right;
    Start(left, "pair");
    Start(right, "pair");
    QVERIFY(QTest::qWaitFor([&] { return left.state() == QProcess::NotRunning || right.state() == QProcess::NotRunning; },
                            10000));
    QProcess& gone = left.state() == QProcess::NotRunning ? left : right;
    QProcess& serving = &gone == &left ? right : left;
    QCOMPARE(gone.exitCode(), 2);
    QTest::qWait(1500);
    QVERIFY2(serving.state() == QProcess::Running,
             qPrintable(QString::fromUtf8(gone.readAllStandardError() + "\n" + serving.readAllStandardError())));
    if (!client.WaitFor("bairo/pair/available", "online")) {
      QString heard;
      for (const MqttTestClient::Message& message : client.Messages())
        heard += QString::fromStdString(message.topic + " " + message.payload + "\n");
      QFAIL(qPrintable("the serving station never said online; it said:\n" +
                       QString::fromUtf8(serving.readAllStandardError()) + "\nthe one gone said:\n" +
                       QString::fromUtf8(gone.readAllStandardError()) + "\nthe broker carried:\n" + heard));
    }
    QCOMPARE(Offlines(client, "pair"), 0u);
    serving.terminate();
    QVERIFY(serving.waitForFinished(5000));
  }

  // A client that connects with the id a station used to have takes nothing from it.
  void aClientWithTheOldIdTakesNothing() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/lab/#");
    QProcess station;
    Start(station, "lab");
    QVERIFY(client.WaitFor("bairo/lab/available", "online"));
    mosquitto* other = mosquitto_new("bairo-lab", true, nullptr);
    QCOMPARE(mosquitto_connect(other, "127.0.0.1", m_broker->Port(), 30), MOSQ_ERR_SUCCESS);
    for (int turn = 0; turn < 20; ++turn)
      mosquitto_loop(other, 50, 1);
    client.Publish("bairo/lab/set", "5");
    QVERIFY(client.WaitFor("bairo/lab/state", "5"));
    QCOMPARE(Offlines(client, "lab"), 0u);
    QVERIFY(!station.readAllStandardError().contains("lost the broker"));
    mosquitto_disconnect(other);
    mosquitto_destroy(other);
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
  }
};

QTEST_GUILESS_MAIN(TestStationProcess)
#include "tst_stationprocess.moc"
