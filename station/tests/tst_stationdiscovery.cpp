// SPDX-License-Identifier: MIT
#include "station/stationprotocol.h"

#include <QTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)

namespace {

// What every entity of the station lab says after its own keys, with a version and a model.
const std::string TAIL =
    R"("availability_topic": "bairo/lab/available", "payload_available": "online", )"
    R"("payload_not_available": "offline", "device": {"identifiers": ["bairo_lab"], )"
    R"("name": "bairo lab", "manufacturer": "bairo", "model": "gpio", "sw_version": "1.2.3"}, )"
    R"("origin": {"name": "bairo", "sw_version": "1.2.3"}})";

std::string Head(const std::string& name, const std::string& platform, const std::string& id) {
  return "{\"name\": " + name + ", \"unique_id\": \"" + id + "\", \"default_entity_id\": \"" + platform +
         "." + id + "\", ";
}

} // namespace

// Home Assistant reads the retained discovery and attributes as they were first published:
// each payload is pinned whole, byte for byte, so that how they are written may change but
// not what they say.
class TestStationDiscovery : public QObject {
  Q_OBJECT

private slots:
  void eachDiscoveryMessageIsWrittenWhole_data() {
    QTest::addColumn<bool>("everything"); // the user's line names, a device, scripts; else none
    QTest::addColumn<int>("index");
    QTest::addColumn<std::string>("topic");
    QTest::addColumn<std::string>("payload");
    const char* const names[] = {"\"say \\\"hi\\\"\"",
                                 "\"C:\\\\lamp\"",
                                 R"("D2")",
                                 R"("D3")",
                                 R"("D4")",
                                 R"("D5")",
                                 R"("D6")",
                                 "\"看板\""};
    for (int line = 0; line < 8; ++line) {
      const std::string id = "bairo_lab_" + std::to_string(line);
      const std::string topics = "bairo/lab/line/" + std::to_string(line);
      QTest::addRow("switch %d", line)
          << true << line << "homeassistant/switch/" + id + "/config"
          << Head(names[line], "switch", id) + "\"command_topic\": \"" + topics +
                 "/set\", \"state_topic\": \"" + topics + "/state\", \"json_attributes_topic\": \"" + topics +
                 "/attributes\", \"payload_on\": \"ON\", \"payload_off\": \"OFF\", \"qos\": 1, " + TAIL;
    }
    QTest::newRow("number") << true << 8 << std::string("homeassistant/number/bairo_lab_byte/config")
                            << Head(R"("byte")", "number", "bairo_lab_byte") +
                                   R"("command_topic": "bairo/lab/set", "state_topic": "bairo/lab/state", )"
                                   R"("min": 0, "max": 255, "step": 1, "mode": "box", "qos": 1, )" +
                                   TAIL;
    QTest::newRow("stop") << true << 9 << std::string("homeassistant/button/bairo_lab_stop/config")
                          << Head(R"("stop")", "button", "bairo_lab_stop") +
                                 R"("command_topic": "bairo/lab/stop", "payload_press": "STOP", "qos": 1, )" +
                                 TAIL;
    QTest::newRow("running")
        << true << 10 << std::string("homeassistant/binary_sensor/bairo_lab_running/config")
        << Head(R"("running")", "binary_sensor", "bairo_lab_running") +
               R"("state_topic": "bairo/lab/running", "payload_on": "ON", "payload_off": "OFF", )"
               R"("qos": 1, )" +
               TAIL;
    QTest::newRow("lateness") << true << 11 << std::string("homeassistant/sensor/bairo_lab_lateness/config")
                              << Head(R"("worst lateness")", "sensor", "bairo_lab_lateness") +
                                     R"("state_topic": "bairo/lab/lateness", "unit_of_measurement": "ms", )"
                                     R"("device_class": "duration", "state_class": "measurement", )"
                                     R"("entity_category": "diagnostic", "qos": 1, )" +
                                     TAIL;
    QTest::newRow("scripts")
        << true << 12 << std::string("homeassistant/select/bairo_lab_script/config")
        << Head(R"("script")", "select", "bairo_lab_script") +
               R"("command_topic": "bairo/lab/script/set", "state_topic": "bairo/lab/script/state", )"
               "\"options\": [\"a \\\"b\\\".txt\", \"夜\"], \"qos\": 1, " +
               TAIL;
    QTest::newRow("play")
        << true << 13 << std::string("homeassistant/button/bairo_lab_play/config")
        << Head(R"("play script")", "button", "bairo_lab_play") +
               R"("command_topic": "bairo/lab/script/play", "payload_press": "PLAY", "qos": 1, )" + TAIL;
    // No version: neither the device nor the origin says one; the model is the program's.
    const std::string bare =
        R"("availability_topic": "bairo/lab/available", "payload_available": "online", )"
        R"("payload_not_available": "offline", "device": {"identifiers": ["bairo_lab"], )"
        R"("name": "bairo lab", "manufacturer": "bairo", "model": "bairo-script serve"}, )"
        R"("origin": {"name": "bairo"}})";
    QTest::newRow("no version, a switch")
        << false << 0 << std::string("homeassistant/switch/bairo_lab_0/config")
        << Head(R"("D0")", "switch", "bairo_lab_0") +
               R"("command_topic": "bairo/lab/line/0/set", "state_topic": "bairo/lab/line/0/state", )"
               R"("json_attributes_topic": "bairo/lab/line/0/attributes", "payload_on": "ON", "payload_off": "OFF", )"
               R"("qos": 1, )" +
               bare;
    QTest::newRow("no version, the stop button")
        << false << 9 << std::string("homeassistant/button/bairo_lab_stop/config")
        << Head(R"("stop")", "button", "bairo_lab_stop") +
               R"("command_topic": "bairo/lab/stop", "payload_press": "STOP", "qos": 1, )" + bare;
  }
  void eachDiscoveryMessageIsWrittenWhole() {
    QFETCH(bool, everything);
    QFETCH(int, index);
    QFETCH(std::string, topic);
    QFETCH(std::string, payload);
    const std::vector<StationMessage> messages =
        everything ? DiscoveryMessages("lab", *ParseLineNames(R"(say "hi",C:\lamp,-,-,-,-,-,看板)"),
                                       {"gpio", "1.2.3"}, {"a \"b\".txt", "夜"})
                   : DiscoveryMessages("lab");
    QCOMPARE(messages.size(), std::size_t{everything ? 14u : 12u});
    const StationMessage& message = messages[static_cast<std::size_t>(index)];
    QCOMPARE(QString::fromStdString(message.topic), QString::fromStdString(topic));
    QCOMPARE(QString::fromStdString(message.payload), QString::fromStdString(payload));
    QVERIFY(message.retain);
  }

  void aLinesAttributesAreWrittenWhole_data() {
    QTest::addColumn<bool>("rules");
    QTest::addColumn<std::string>("payload");
    QTest::newRow("no rules, no act")
        << false
        << std::string(
               R"({"max_on": null, "min_off": null, "interlock": null, "interlock_gap": null, "last_rule": null, )"
               R"("last_act": null})");
    QTest::newRow("every rule and an act")
        << true
        << std::string(
               R"({"max_on": "10s", "min_off": "2min", "interlock": "D3+D4", "interlock_gap": "50ms", )"
               R"("last_rule": "min-off", "last_act": "held"})");
  }
  void aLinesAttributesAreWrittenWhole() {
    QFETCH(bool, rules);
    QFETCH(std::string, payload);
    std::optional<EnvelopeAct> last;
    std::optional<EnvelopeRules> envelope = ParseEnvelopeRules("none", "none", "0", "none");
    if (rules) {
      envelope = ParseEnvelopeRules("D3=10s,D6=500ms", "D3+D4,D0+D1", "50ms", "D3=2min");
      last.emplace();
      last->line = 3;
      last->rule = EnvelopeRule::MinOff;
      last->what = EnvelopeAct::What::HeldOff;
    }
    QVERIFY(envelope);
    QCOMPARE(QString::fromStdString(LineAttributesPayload(*envelope, 3, last)),
             QString::fromStdString(payload));
  }
};

QTEST_APPLESS_MAIN(TestStationDiscovery)
#include "tst_stationdiscovery.moc"
