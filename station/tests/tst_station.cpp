// SPDX-License-Identifier: MIT
#include "port/testing/recordingbackend.h"
#include "station/station.h"
#include "station/testing/mosquittobroker.h"
#include "timing/scheduleddelay.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A station served in this process on a recording port, with a delay unit of 1 ms.
class ServedStation {
public:
  ServedStation(const MosquittoBroker& broker, const std::string& name, bool zeroWhenLost = false)
      : ServedStation(broker.Address(), name,
                      [zeroWhenLost](StationConfig& config) { config.zeroWhenLost = zeroWhenLost; }) {}
  ServedStation(const std::string& brokerSetting, const std::string& name,
                const std::function<void(StationConfig&)>& adjust)
      : m_port(std::make_unique<RecordingBackend>([this](std::uint8_t byte) {
          const std::lock_guard lock(m_mutex);
          m_bytes.push_back(byte);
          m_written.notify_all();
        })),
        m_delay(1ms, m_clock) {
    StationConfig config;
    config.broker = *ParseBrokerSetting(brokerSetting);
    config.name = name;
    config.firstRetry = 50ms;
    config.longestRetry = 200ms;
    adjust(config);
    m_station = std::make_unique<CStation>(m_port, m_delay, config, [this](const std::string& line) {
      const std::lock_guard lock(m_mutex);
      m_log.push_back(line);
    });
    m_serving = std::thread([this] { m_station->Serve(m_stop); });
  }
  ~ServedStation() {
    m_stop.store(true);
    m_serving.join();
  }

  std::vector<std::uint8_t> Bytes() {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
  }
  // Waits until the bytes written so far are expected.
  bool WaitForBytes(const std::vector<std::uint8_t>& expected, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, timeout, [&] { return m_bytes == expected; });
  }
  QString Log() {
    const std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const std::string& line : m_log)
      lines << QString::fromStdString(line);
    return lines.join("\n");
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_written;
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::string> m_log;
  CParallelPort m_port;
  MonotonicClock m_clock;
  ScheduledDelay m_delay;
  std::unique_ptr<CStation> m_station;
  std::atomic<bool> m_stop{false};
  std::thread m_serving;
};

} // namespace

class TestStation : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<MosquittoBroker> m_broker;

  // A client that has seen the station come online.
  std::unique_ptr<MqttTestClient> Watching(const std::string& name) {
    auto client = std::make_unique<MqttTestClient>(m_broker->Port());
    client->Subscribe("bairo/" + name + "/#");
    if (!client->WaitFor("bairo/" + name + "/available", "online"))
      return nullptr;
    return client;
  }

private slots:
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_folder->path().toStdString());
    QVERIFY2(m_broker->Running(), "mosquitto did not start");
  }
  void cleanup() {
    m_broker.reset();
    m_folder.reset();
  }

  void setsAndLineSetsReachThePortAndTheStateIsRetained() {
    ServedStation station(*m_broker, "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    client->Publish("bairo/lab/set", "0x81");
    QVERIFY(station.WaitForBytes({0x81}));
    client->Publish("bairo/lab/line/1/set", "ON");
    QVERIFY(station.WaitForBytes({0x81, 0x83}));
    client->Publish("bairo/lab/line/7/set", "OFF");
    QVERIFY(station.WaitForBytes({0x81, 0x83, 0x03}));
    QVERIFY(client->WaitFor("bairo/lab/state", "3"));

    // One who looks later is told the state by the broker.
    MqttTestClient later(m_broker->Port());
    later.Subscribe("bairo/lab/#");
    QVERIFY(later.WaitFor("bairo/lab/state", "3"));
    const std::vector<std::string> lines{"ON", "ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"};
    for (int line = 0; line < 8; ++line)
      QVERIFY(later.WaitFor("bairo/lab/line/" + std::to_string(line) + "/state",
                            lines[static_cast<std::size_t>(line)]));
    for (const MqttTestClient::Message& message : later.Messages())
      if (message.topic.find("/state") != std::string::npos)
        QVERIFY2(message.retained, message.topic.c_str());
  }

  void badMessagesAreAnsweredOnTheErrorTopicAndWriteNothing() {
    ServedStation station(*m_broker, "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    const std::vector<std::pair<std::string, std::string>> bad{
        {"bairo/lab/set", "256"},       {"bairo/lab/set", "on"},         {"bairo/lab/set", ""},
        {"bairo/lab/line/8/set", "ON"}, {"bairo/lab/line/2/set", "yes"}, {"bairo/lab/play", ""}};
    for (std::size_t at = 0; at < bad.size(); ++at) {
      client->Publish(bad[at].first, bad[at].second);
      // Each one answered in turn: the error topic's count of messages grows by one.
      QVERIFY(QTest::qWaitFor(
          [&] {
            std::size_t errors = 0;
            for (const MqttTestClient::Message& message : client->Messages())
              errors += message.topic == "bairo/lab/error";
            return errors == at + 1;
          },
          5000));
    }
    QVERIFY(client->Latest("bairo/lab/error").find("play") != std::string::npos);
    // A good one afterwards is the first byte written.
    client->Publish("bairo/lab/set", "7");
    QVERIFY(station.WaitForBytes({7}));
  }

  void aPlayRunsItsScriptAndAStopEndsItWithItsZero() {
    ServedStation station(*m_broker, "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    client->Publish("bairo/lab/play", "out 1,5,2,5,3,5");
    QVERIFY(station.WaitForBytes({1, 2, 3, 0}));
    QVERIFY(client->WaitFor("bairo/lab/state", "0"));

    // A long wait, ended by a stop with the run's 0.
    client->Publish("bairo/lab/play", "out 9,60000,10,5");
    QVERIFY(station.WaitForBytes({1, 2, 3, 0, 9}));
    client->Publish("bairo/lab/stop", "");
    QVERIFY(station.WaitForBytes({1, 2, 3, 0, 9, 0}));

    // A new play ends the one in progress first.
    client->Publish("bairo/lab/play", "out 4,60000");
    QVERIFY(station.WaitForBytes({1, 2, 3, 0, 9, 0, 4}));
    client->Publish("bairo/lab/play", "out 5,60000");
    QVERIFY(station.WaitForBytes({1, 2, 3, 0, 9, 0, 4, 0, 5}));
    // And so does a set.
    client->Publish("bairo/lab/set", "6");
    QVERIFY(station.WaitForBytes({1, 2, 3, 0, 9, 0, 4, 0, 5, 0, 6}));
    QVERIFY(client->WaitFor("bairo/lab/state", "6"));
  }

  void discoveryMakesTheLinesHomeAssistantSwitches() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("homeassistant/#");
    ServedStation station(*m_broker, "lab");
    QVERIFY(client.WaitForCount(8));
    MqttTestClient later(m_broker->Port());
    later.Subscribe("homeassistant/#");
    QVERIFY(later.WaitForCount(8));
    for (int line = 0; line < 8; ++line) {
      const std::string config =
          later.Latest("homeassistant/switch/bairo_lab_" + std::to_string(line) + "/config");
      QVERIFY(config.find("\"command_topic\": \"bairo/lab/line/" + std::to_string(line) + "/set\"") !=
              std::string::npos);
    }
    for (const MqttTestClient::Message& message : later.Messages())
      QVERIFY(message.retained);
  }

  void twoStationsOnOneBrokerAreKeptApartByName() {
    ServedStation first(*m_broker, "left");
    ServedStation second(*m_broker, "right");
    const auto left = Watching("left");
    const auto right = Watching("right");
    QVERIFY(left && right);
    left->Publish("bairo/left/set", "1");
    right->Publish("bairo/right/set", "2");
    QVERIFY(first.WaitForBytes({1}));
    QVERIFY(second.WaitForBytes({2}));
    QVERIFY(left->WaitFor("bairo/left/state", "1"));
    QVERIFY(right->WaitFor("bairo/right/state", "2"));
    QCOMPARE(left->Latest("bairo/right/state"), std::string());
    QCOMPARE(first.Bytes(), std::vector<std::uint8_t>{1});
  }

  // The broker killed and started again, holding nothing: the station comes back online
  // and publishes its state again.
  void aRestartedBrokerGetsTheStateAgain() {
    ServedStation station(*m_broker, "lab");
    {
      const auto client = Watching("lab");
      QVERIFY(client);
      client->Publish("bairo/lab/set", "42");
      QVERIFY(client->WaitFor("bairo/lab/state", "42"));
    }
    m_broker->Stop();
    QVERIFY(m_broker->Start());
    const auto client = Watching("lab");
    QVERIFY2(client, qPrintable(station.Log()));
    QVERIFY(client->WaitFor("bairo/lab/state", "42"));
    QVERIFY(client->WaitFor("bairo/lab/line/1/state", "ON"));
    // The byte stays when the broker is lost (mqtt-lost=keep).
    QCOMPARE(station.Bytes(), std::vector<std::uint8_t>{42});
    QVERIFY(station.Log().contains("lost the broker"));
    client->Publish("bairo/lab/set", "43");
    QVERIFY(station.WaitForBytes({42, 43}));
  }

  void zeroWhenLostWritesZeroWhenTheBrokerGoes() {
    ServedStation station(*m_broker, "lab", true);
    {
      const auto client = Watching("lab");
      QVERIFY(client);
      client->Publish("bairo/lab/play", "out 5,60000");
      QVERIFY(station.WaitForBytes({5}));
    }
    m_broker->Stop();
    // The run ends with its 0, and 0 is written for the loss.
    QVERIFY2(station.WaitForBytes({5, 0, 0}), qPrintable(station.Log()));
  }

  // The whole program: online while it runs, offline by the broker's last will when it is
  // killed, the simulated port's log on its standard output.
  void aKilledStationIsSeenAsGone() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/proc/#");
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_folder->path());
    environment.insert("XDG_CONFIG_HOME", m_folder->path());
    station.setProcessEnvironment(environment);
    station.start(BAIRO_SCRIPT_PROGRAM, {"serve", "--port", "simulated", "--mqtt-broker",
                                         QString::fromStdString(m_broker->Address()), "--mqtt-name", "proc"});
    QVERIFY(client.WaitFor("bairo/proc/available", "online"));
    client.Publish("bairo/proc/set", "0x21");
    QVERIFY(client.WaitFor("bairo/proc/state", "33"));
    QVERIFY(QTest::qWaitFor([&] { return station.readAllStandardOutput().contains("0x21 00100001"); }, 5000));
    ::kill(static_cast<pid_t>(station.processId()), SIGKILL);
    QVERIFY(station.waitForFinished(5000));
    QVERIFY(client.WaitFor("bairo/proc/available", "offline"));
  }

  // SIGTERM during a play: the run's 0 is written before the program ends, and the broker
  // says offline.
  void aSignalDuringAPlayWritesItsZero() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/sig/#");
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_folder->path());
    environment.insert("XDG_CONFIG_HOME", m_folder->path());
    station.setProcessEnvironment(environment);
    station.start(BAIRO_SCRIPT_PROGRAM,
                  {"serve", "--port", "simulated", "--delay-unit", "1ms", "--mqtt-broker",
                   QString::fromStdString(m_broker->Address()), "--mqtt-name", "sig"});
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

  // A broker behind TLS, its certificate signed by an authority of the test's own: reached
  // with that authority's file, refused with the system's.
  void aTlsBrokerIsReachedWithItsAuthority() {
    const QString folder = m_folder->path();
    const auto openssl = [&](const QStringList& arguments) {
      QProcess process;
      process.setWorkingDirectory(folder);
      process.start("openssl", arguments);
      return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                     "-days", "2", "-subj", "/CN=bairo test authority"}));
    QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out", "broker.csr",
                     "-subj", "/CN=127.0.0.1"}));
    std::ofstream((folder + "/names").toStdString()) << "subjectAltName=IP:127.0.0.1\n";
    QVERIFY(openssl({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", "broker.pem", "-days", "2", "-extfile", "names"}));
    const int tlsPort = MosquittoBroker::FreePort();
    const std::string files = folder.toStdString();
    m_broker.reset();
    m_broker = std::make_unique<MosquittoBroker>(
        files, "allow_anonymous true\nlistener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + files +
                   "/ca.pem\ncertfile " + files + "/broker.pem\nkeyfile " + files + "/broker.key\n");
    QVERIFY(m_broker->Running());
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/#");
    const std::string address = "mqtts://127.0.0.1:" + std::to_string(tlsPort);
    {
      ServedStation untrusting(address, "untrusting", [](StationConfig&) {});
      ServedStation station(address, "tls",
                            [&](StationConfig& config) { config.caFile = files + "/ca.pem"; });
      QVERIFY2(client.WaitFor("bairo/tls/available", "online"), qPrintable(station.Log()));
      client.Publish("bairo/tls/set", "0x55");
      QVERIFY(station.WaitForBytes({0x55}));
      QVERIFY(client.WaitFor("bairo/tls/state", "85"));
      QCOMPARE(client.Latest("bairo/untrusting/available"), std::string());
      QVERIFY2(untrusting.Log().contains("cannot reach 127.0.0.1"), qPrintable(untrusting.Log()));
    }
  }

  // A broker that wants a user and a password: the station with the password file is let
  // in, a wrong password is refused and says so.
  void aPasswordFileLetsTheStationIn() {
    const std::string folder = m_folder->path().toStdString();
    QCOMPARE(QProcess::execute("mosquitto_passwd",
                               {"-b", "-c", QString::fromStdString(folder + "/passwords"), "lamp", "s3cret"}),
             0);
    m_broker.reset();
    m_broker = std::make_unique<MosquittoBroker>(folder, "allow_anonymous false\npassword_file " + folder +
                                                             "/passwords\n");
    QVERIFY(m_broker->Running());
    MqttTestClient client(m_broker->Port(), "lamp", "s3cret");
    client.Subscribe("bairo/#");
    for (const auto& [password, admitted] : {std::pair{"s3cret", true}, {"wrong", false}}) {
      std::ofstream(folder + "/station-password") << password << "\n";
      QProcess station;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("HOME", m_folder->path());
      environment.insert("XDG_CONFIG_HOME", m_folder->path());
      environment.insert("BAIRO_MQTT_PASSWORD_FILE", QString::fromStdString(folder + "/station-password"));
      station.setProcessEnvironment(environment);
      station.start(BAIRO_SCRIPT_PROGRAM, {"serve", "--port", "simulated", "--mqtt-broker",
                                           QString::fromStdString(m_broker->Address()), "--mqtt-name",
                                           admitted ? "in" : "out", "--mqtt-user", "lamp"});
      const std::string available = std::string("bairo/") + (admitted ? "in" : "out") + "/available";
      if (admitted) {
        QVERIFY(client.WaitFor(available, "online"));
      } else {
        QVERIFY(QTest::qWaitFor([&] { return station.readAllStandardError().contains("refused"); }, 5000));
        QCOMPARE(client.Latest(available), std::string());
      }
      station.terminate();
      QVERIFY(station.waitForFinished(5000));
    }
  }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
