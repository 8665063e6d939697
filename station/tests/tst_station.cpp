// SPDX-License-Identifier: MIT
#include "servedstation.h"
#include "brokerfixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>


using namespace std::chrono_literals;


class TestStation : public QObject, BrokerFixture {
  Q_OBJECT


private slots:
  void init() {
    QVERIFY2(StartBroker(), "mosquitto did not start");
  }
  void cleanup() { StopBroker(); }

  void setsAndLineSetsReachThePortAndTheStateIsRetained() {
    ServedStation station(m_broker->Address(), "lab");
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
    ServedStation station(m_broker->Address(), "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    const std::vector<std::pair<std::string, std::string>> bad{
        {"bairo/lab/set", "256"},       {"bairo/lab/set", "on"},         {"bairo/lab/set", ""},
        {"bairo/lab/line/8/set", "ON"}, {"bairo/lab/line/2/set", "yes"}, {"bairo/lab/play", ""},
        // Payloads meant for other topics, in which a run reads no write of their own.
        {"bairo/lab/play", "ON"},       {"bairo/lab/play", "{\"state\": \"ON\"}"},
        {"bairo/lab/play", "hello"},    {"bairo/lab/play", "255"},       {"bairo/lab/play", "\n"}};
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
    QVERIFY(client->Latest("bairo/lab/error").find("play: no write") != std::string::npos);
    // A good one afterwards is the first byte written.
    client->Publish("bairo/lab/set", "7");
    QVERIFY(station.WaitForBytes({7}));
  }

  void aPlayRunsItsScriptAndAStopEndsItWithItsZero() {
    ServedStation station(m_broker->Address(), "lab");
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
    ServedStation station(m_broker->Address(), "lab");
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

  // bairo/NAME/running is ON, retained, while a script plays and OFF once it ended, by a
  // stop or by its own end; the byte's number, the stop button and the running sensor are
  // in the discovery beside the switches.
  void runningIsSaidWhileAScriptPlays() {
    ServedStation station(m_broker->Address(), "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    QVERIFY(client->WaitFor("bairo/lab/running", "OFF"));
    client->Publish("bairo/lab/play", "out 9,60000");
    QVERIFY(station.WaitForBytes({9}));
    QVERIFY(client->WaitFor("bairo/lab/running", "ON"));
    MqttTestClient later(m_broker->Port());
    later.Subscribe("bairo/lab/running");
    QVERIFY(later.WaitFor("bairo/lab/running", "ON"));
    QVERIFY(later.Messages().front().retained);
    client->Publish("bairo/lab/stop", "STOP");
    QVERIFY(station.WaitForBytes({9, 0}));
    QVERIFY(client->WaitFor("bairo/lab/running", "OFF"));
    // A run that ends by itself.
    client->Forget();
    client->Publish("bairo/lab/play", "out 3,1");
    QVERIFY(station.WaitForBytes({9, 0, 3, 0}));
    QVERIFY(client->WaitFor("bairo/lab/running", "OFF"));
    std::vector<std::string> said;
    for (const MqttTestClient::Message& message : client->Messages())
      if (message.topic == "bairo/lab/running")
        said.push_back(message.payload);
    QCOMPARE(said, (std::vector<std::string>{"ON", "OFF"}));
    // Its worst lateness, in milliseconds, with the run's end.
    QVERIFY(client->WaitForCount(1));
    bool number = false;
    const double worst = QString::fromStdString(client->Latest("bairo/lab/lateness")).toDouble(&number);
    QVERIFY2(number && worst >= 0, client->Latest("bairo/lab/lateness").c_str());
    MqttTestClient laterStill(m_broker->Port());
    laterStill.Subscribe("bairo/lab/lateness");
    QVERIFY(laterStill.WaitFor("bairo/lab/lateness", client->Latest("bairo/lab/lateness")));

    MqttTestClient assistant(m_broker->Port());
    assistant.Subscribe("homeassistant/#");
    QVERIFY(assistant.WaitForCount(12));
    QVERIFY(assistant.Latest("homeassistant/sensor/bairo_lab_lateness/config").find("\"state_topic\": \"bairo/lab/lateness\"") !=
            std::string::npos);
    QVERIFY(assistant.Latest("homeassistant/number/bairo_lab_byte/config").find("\"command_topic\": \"bairo/lab/set\"") !=
            std::string::npos);
    QVERIFY(assistant.Latest("homeassistant/button/bairo_lab_stop/config").find("\"command_topic\": \"bairo/lab/stop\"") !=
            std::string::npos);
    QVERIFY(assistant.Latest("homeassistant/binary_sensor/bairo_lab_running/config")
                .find("\"state_topic\": \"bairo/lab/running\"") != std::string::npos);
  }

  // Home Assistant's birth message: the discovery and the whole state again, though
  // nothing changed.
  void homeAssistantsBirthMessageGetsDiscoveryAndStateAgain() {
    ServedStation station(m_broker->Address(), "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    client->Publish("bairo/lab/set", "5");
    QVERIFY(client->WaitFor("bairo/lab/line/7/state", "OFF"));
    MqttTestClient assistant(m_broker->Port());
    assistant.Subscribe("homeassistant/switch/#");
    QVERIFY(assistant.WaitForCount(8));
    assistant.Forget();
    client->Forget();
    assistant.Publish("homeassistant/status", "online");
    QVERIFY(assistant.WaitForCount(8));
    for (const MqttTestClient::Message& message : assistant.Messages())
      QVERIFY2(!message.retained && message.payload.find("\"default_entity_id\"") != std::string::npos,
               message.topic.c_str());
    QVERIFY(client->WaitFor("bairo/lab/state", "5"));
    QVERIFY(client->WaitFor("bairo/lab/line/7/state", "OFF"));
  }

  void twoStationsOnOneBrokerAreKeptApartByName() {
    ServedStation first(m_broker->Address(), "left");
    ServedStation second(m_broker->Address(), "right");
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
    ServedStation station(m_broker->Address(), "lab");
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
    ServedStation station(m_broker->Address(), "lab", [](StationConfig& config) { config.zeroWhenLost = true; });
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

  // Each line's attributes, retained: its rules from the start, then the rule that acted on
  // it; said again on Home Assistant's birth message.
  void theRuleThatActedShowsOnTheLinesAttributes() {
    ServedStation station(m_broker->Address(), "lab", [](StationConfig&) {},
                          *ParseEnvelopeRules("D0=100ms", "D2+D3", "20ms", "none"));
    const auto client = Watching("lab");
    QVERIFY(client);
    const std::string rules = R"({"max_on": "100ms", "min_off": null, "interlock": null, "interlock_gap": null, )";
    QVERIFY(client->WaitFor("bairo/lab/line/0/attributes", rules + R"("last_rule": null, "last_act": null})"));
    QVERIFY(client->WaitFor("bairo/lab/line/3/attributes",
                            R"({"max_on": null, "min_off": null, "interlock": "D2+D3", "interlock_gap": "20ms", )"
                            R"("last_rule": null, "last_act": null})"));
    client->Publish("bairo/lab/set", "1");
    const std::string switchedOff = rules + R"("last_rule": "max-on", "last_act": "off"})";
    QVERIFY2(client->WaitFor("bairo/lab/line/0/attributes", switchedOff), client->Latest("bairo/lab/line/0/attributes").c_str());
    QVERIFY(client->WaitFor("bairo/lab/state", "0"));
    client->Forget();
    client->Publish("homeassistant/status", "online");
    QVERIFY(client->WaitFor("bairo/lab/line/0/attributes", switchedOff));
  }

  // A flood of refused messages: said once, then one line with their count; what they
  // quote escaped.
  // The rule that acted is said on the error topic, and the state is what the lines show.
  void theEnvelopesRuleIsSaidOnTheErrorTopic() {
    ServedStation station(m_broker->Address(), "lab", [](StationConfig&) {},
                          *ParseEnvelopeRules("D0=100ms", "D2+D3", "0", "none"));
    const auto client = Watching("lab");
    QVERIFY(client);
    client->Publish("bairo/lab/set", "1");
    QVERIFY(client->WaitFor("bairo/lab/error", "max-on switched D0 off"));
    QVERIFY(client->WaitFor("bairo/lab/state", "0"));
    client->Publish("bairo/lab/set", "12");
    QVERIFY(client->WaitFor("bairo/lab/error", "interlock holds D3 off"));
    QVERIFY(client->WaitFor("bairo/lab/state", "4"));
  }

  void aFloodOfRefusalsIsSaidWithItsCount() {
    ServedStation station(m_broker->Address(), "lab");
    const auto client = Watching("lab");
    QVERIFY(client);
    client->Publish("bairo/lab/set", "\x9b" "31m\x7f\xff");
    for (int at = 1; at < 5000; ++at)
      client->Publish("bairo/lab/set", std::to_string(256 + at));
    QVERIFY2(QTest::qWaitFor([&] { return station.Log().contains("more like it"); }, 20000),
             qPrintable(station.Log()));
    const QStringList lines = station.LogLines().filter("refused");
    QCOMPARE(lines, (QStringList{"refused: set: not a byte (0 to 255, or 0x00 to 0xff): '\\x9b31m\\x7f\\xff'",
                                 "refused 4999 more like it, the last: set: not a byte (0 to 255, or 0x00 to "
                                 "0xff): '5255'"}));
    // The log says it as it is sent: the broker brings it a moment later.
    QVERIFY(QTest::qWaitFor([&] { return client->Latest("bairo/lab/error").find("4999 more") != std::string::npos; },
                            5000));
  }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
