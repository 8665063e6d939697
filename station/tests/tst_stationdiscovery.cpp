// SPDX-License-Identifier: MIT
#include "station/stationprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

// Checks, with no broker or network, what a station tells Home Assistant: the messages
// DiscoveryMessages builds and the attributes LineAttributesPayload writes for one line. Several
// tests come in pairs: the slot ending in _data fills a table, and its namesake runs once for each
// row, fetching columns by name and type. Messages are mostly taken by position, so their order
// matters here: 0 to 7 are the switches, 8 the number, 9 stop, 10 running, 11 lateness, and 12 and
// 13 the script select and play button when scripts are given. Some tests parse the JSON and
// compare values, others compare the written text. The declaration below lets std::string be a
// column type.
Q_DECLARE_METATYPE(std::string)

namespace {

// What every entity of the station lab says after its own keys, with a version and a model.
const std::string TAIL =
    R"("availability_topic": "bairo/lab/available", "payload_available": "online", )"
    R"("payload_not_available": "offline", "device": {"identifiers": ["bairo_lab"], )"
    R"("name": "bairo lab", "manufacturer": "bairo", "model": "gpio", "sw_version": "1.2.3"}, )"
    R"("origin": {"name": "bairo", "sw_version": "1.2.3"}})";

// Opens a payload that TAIL or bare must close: the result ends inside the object, after a comma
// and a space. The name goes in as it stands, so callers pass it already quoted and escaped as
// JSON, while platform and id are quoted here. Head("\"D2\"", "switch", "bairo_lab_2") gives
// "default_entity_id": "switch.bairo_lab_2".
std::string Head(const std::string& name, const std::string& platform, const std::string& id) {
  return "{\"name\": " + name + ", \"unique_id\": \"" + id + "\", \"default_entity_id\": \"" + platform +
         "." + id + "\", ";
}

} // namespace

// What Home Assistant is told of a station: its entities' discovery and each line's
// attributes.
class TestStationDiscovery : public QObject {
  Q_OBJECT

private slots:
  // Uses the shortest call, with no line names, device or scripts, so the twelve messages are
  // eight switches and four entities for the station as a whole.
  void discoveryMakesEightSwitchesOfTheStation() {
    const std::vector<StationMessage> messages = DiscoveryMessages("lab");
    // The count comes before the loop because a failed QCOMPARE returns from the slot, so a short
    // list is reported here instead of being indexed past its end.
    QCOMPARE(messages.size(), std::size_t{12});
    for (int line = 0; line < 8; ++line) {
      const StationMessage& message = messages[static_cast<std::size_t>(line)];
      QCOMPARE(QString::fromStdString(message.topic),
               QString("homeassistant/switch/bairo_lab_%1/config").arg(line));
      // A broker keeps a retained message for later subscribers, so a Home Assistant that starts
      // after the station still gets the entity.
      QVERIFY(message.retain);
      QJsonParseError error{};
      // Text that does not parse yields an empty object, in which each key reads as an empty
      // string. Checking the parse error next tells broken JSON apart from missing keys.
      const QJsonObject config =
          QJsonDocument::fromJson(QByteArray::fromStdString(message.payload), &error).object();
      QCOMPARE(error.error, QJsonParseError::NoError);
      QCOMPARE(config["command_topic"].toString(), QString("bairo/lab/line/%1/set").arg(line));
      QCOMPARE(config["state_topic"].toString(), QString("bairo/lab/line/%1/state").arg(line));
      QCOMPARE(config["unique_id"].toString(), QString("bairo_lab_%1").arg(line));
      QCOMPARE(config["availability_topic"].toString(), QString("bairo/lab/available"));
      QCOMPARE(config["payload_on"].toString(), QString("ON"));
      QCOMPARE(config["payload_off"].toString(), QString("OFF"));
      QCOMPARE(config["payload_available"].toString(), QString("online"));
      QCOMPARE(config["payload_not_available"].toString(), QString("offline"));
      QCOMPARE(config["device"].toObject()["identifiers"].toArray().first().toString(), QString("bairo_lab"));
    }
  }

  // Every key as Home Assistant's MQTT discovery documents it for each platform, its device
  // and its origin today: the entity's own name (Home Assistant puts the device's before
  // it), default_entity_id in place of the object_id it no longer reads.
  void discoveryUsesHomeAssistantsKeysOfToday_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("ownKeys"); // besides the keys every entity has
    // The order is command, state, attributes: the one in which the test collects them, whatever
    // the order in the payload.
    QTest::addColumn<QString>("topics");      // its topics, key=topic, in order
    // One arg(line) is enough for the three topics, since QString::arg replaces each occurrence of
    // the lowest place marker. Row 3 thus expects command_topic=bairo/lab/line/3/set and both
    // other topics under line/3 too.
    for (int line = 0; line < 8; ++line)
      QTest::addRow("switch %d", line)
          << QString("homeassistant/switch/bairo_lab_%1/config").arg(line) << QString("D%1").arg(line)
          << QStringList{"command_topic", "json_attributes_topic", "payload_off", "payload_on", "qos", "state_topic"}
          << QString("command_topic=bairo/lab/line/%1/set state_topic=bairo/lab/line/%1/state "
                     "json_attributes_topic=bairo/lab/line/%1/attributes")
                 .arg(line);
    QTest::newRow("number") << "homeassistant/number/bairo_lab_byte/config" << "byte"
                            << QStringList{"command_topic", "max", "min", "mode", "qos", "state_topic", "step"}
                            << "command_topic=bairo/lab/set state_topic=bairo/lab/state";
    QTest::newRow("button") << "homeassistant/button/bairo_lab_stop/config" << "stop"
                            << QStringList{"command_topic", "payload_press", "qos"}
                            << "command_topic=bairo/lab/stop";
    QTest::newRow("binary_sensor") << "homeassistant/binary_sensor/bairo_lab_running/config" << "running"
                                   << QStringList{"payload_off", "payload_on", "qos", "state_topic"}
                                   << "state_topic=bairo/lab/running";
    QTest::newRow("sensor") << "homeassistant/sensor/bairo_lab_lateness/config" << "worst lateness"
                            << QStringList{"device_class", "entity_category", "qos", "state_class", "state_topic",
                                           "unit_of_measurement"}
                            << "state_topic=bairo/lab/lateness";
    QTest::newRow("select") << "homeassistant/select/bairo_lab_script/config" << "script"
                            << QStringList{"command_topic", "options", "qos", "state_topic"}
                            << "command_topic=bairo/lab/script/set state_topic=bairo/lab/script/state";
    QTest::newRow("play button") << "homeassistant/button/bairo_lab_play/config" << "play script"
                                 << QStringList{"command_topic", "payload_press", "qos"}
                                 << "command_topic=bairo/lab/script/play";
  }
  // Looks its message up by topic, so this test does not depend on positions. It compares the set
  // of keys first, at the top level and again within device and origin, so a key too many fails
  // just as a missing one does, and then the values.
  void discoveryUsesHomeAssistantsKeysOfToday() {
    QFETCH(QString, topic);
    QFETCH(QString, name);
    QFETCH(QStringList, ownKeys);
    QFETCH(QString, topics);
    const QStringList deviceKeys{"identifiers", "manufacturer", "model", "name", "sw_version"};
    const QStringList originKeys{"name", "sw_version"};
    // The empty line names leave the switches called D0 to D7, as the rows expect. One script is
    // enough to bring in the select and the play button; without it those two rows would find no
    // message.
    const std::vector<StationMessage> messages = DiscoveryMessages("lab", {}, {"gpio", "1.2.3"}, {"night.txt"});
    const auto found = std::find_if(messages.begin(), messages.end(), [&topic](const StationMessage& message) {
      return message.topic == topic.toStdString();
    });
    // Must stay ahead of the first use of found, since the end iterator may not be dereferenced.
    QVERIFY(found != messages.end());
    QVERIFY(found->retain);
    QJsonParseError error{};
    const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(found->payload), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The eight keys common to all entities are added to the row's own: the stop button, with
    // three of its own, must have exactly eleven. Both lists are sorted, so only membership
    // counts.
    QStringList expectedKeys = ownKeys + QStringList{"availability_topic", "default_entity_id", "device",
                                                     "name", "origin", "payload_available",
                                                     "payload_not_available", "unique_id"};
    expectedKeys.sort();
    QStringList keys = config.keys();
    keys.sort();
    QCOMPARE(keys, expectedKeys);
    QStringList saidTopics;
    // Keys that are absent are skipped, so an entity without a state topic adds nothing instead of
    // "state_topic=" with an empty value. The stop button gives just command_topic=bairo/lab/stop.
    for (const QString key : {"command_topic", "state_topic", "json_attributes_topic"})
      if (config.contains(key))
        saidTopics << key + "=" + config[key].toString();
    QCOMPARE(saidTopics.join(' '), topics);
    // Sections count from 0, so homeassistant/sensor/bairo_lab_lateness/config has the platform in
    // section 1 and the id in section 2. The expected default_entity_id is then
    // sensor.bairo_lab_lateness, which ties the payload to its own topic.
    const QString id = topic.section('/', 2, 2);
    QCOMPARE(config["name"].toString(), name);
    QCOMPARE(config["unique_id"].toString(), id);
    QCOMPARE(config["default_entity_id"].toString(), topic.section('/', 1, 1) + "." + id);
    QCOMPARE(config["availability_topic"].toString(), QString("bairo/lab/available"));
    const QJsonObject device = config["device"].toObject();
    // Sorted to match deviceKeys, which is written in alphabetical order; a key added to that list
    // must keep it so.
    keys = device.keys();
    keys.sort();
    QCOMPARE(keys, deviceKeys);
    QCOMPARE(device["identifiers"].toArray().first().toString(), QString("bairo_lab"));
    QCOMPARE(device["name"].toString(), QString("bairo lab"));
    QCOMPARE(device["model"].toString(), QString("gpio"));
    QCOMPARE(device["sw_version"].toString(), QString("1.2.3"));
    const QJsonObject origin = config["origin"].toObject();
    keys = origin.keys();
    keys.sort();
    QCOMPARE(keys, originKeys);
    QCOMPARE(origin["name"].toString(), QString("bairo"));
    QCOMPARE(origin["sw_version"].toString(), QString("1.2.3"));
  }

  // A line's attributes: the rules in force on it alone, and the last that acted on it.
  void aLinesAttributesSayItsRulesAndTheLastAct_data() {
    // The first four columns are the texts ParseEnvelopeRules takes. A rule is left out with
    // "none", but the gap with "0".
    QTest::addColumn<QString>("maxOn");
    QTest::addColumn<QString>("interlock");
    QTest::addColumn<QString>("gap");
    QTest::addColumn<QString>("minOff");
    QTest::addColumn<int>("line");
    // Both enums travel as int, which needs no metatype declaration, and are cast back in the
    // test.
    QTest::addColumn<int>("rule"); // EnvelopeRule of the last act; None: no act yet
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("expected");
    const int none = static_cast<int>(EnvelopeRule::None);
    // Also fills the column in rows whose rule is None, where the test builds no act and so does
    // not read it.
    const int off = static_cast<int>(EnvelopeAct::What::SwitchedOff);
    QTest::newRow("no rules") << "none" << "none" << "0" << "none" << 0 << none << off
                              << R"({"interlock":null,"interlock_gap":null,"last_act":null,"last_rule":null,"max_on":null,"min_off":null})";
    QTest::newRow("max-on of every line, switched off")
        << "200ms" << "none" << "0" << "none" << 7 << static_cast<int>(EnvelopeRule::MaxOn) << off
        << R"({"interlock":null,"interlock_gap":null,"last_act":"off","last_rule":"max-on","max_on":"200ms","min_off":null})";
    QTest::newRow("another line's max-on and min-off")
        << "D3=10s" << "none" << "0" << "D3=2min" << 2 << none << off
        << R"({"interlock":null,"interlock_gap":null,"last_act":null,"last_rule":null,"max_on":null,"min_off":null})";
    QTest::newRow("its own max-on and min-off, held")
        << "D3=10s,D6=500ms" << "none" << "0" << "D3=2min" << 3 << static_cast<int>(EnvelopeRule::MinOff)
        << static_cast<int>(EnvelopeAct::What::HeldOff)
        << R"({"interlock":null,"interlock_gap":null,"last_act":"held","last_rule":"min-off","max_on":"10s","min_off":"2min"})";
    QTest::newRow("its group and the gap, came on")
        << "none" << "D0+D1,D4+D5+D7" << "50ms" << "none" << 5 << static_cast<int>(EnvelopeRule::Interlock)
        << static_cast<int>(EnvelopeAct::What::CameOn)
        << R"({"interlock":"D4+D5+D7","interlock_gap":"50ms","last_act":"on","last_rule":"interlock","max_on":null,"min_off":null})";
    QTest::newRow("a line in no group has no gap")
        << "none" << "D0+D1" << "50ms" << "none" << 2 << none << off
        << R"({"interlock":null,"interlock_gap":null,"last_act":null,"last_rule":null,"max_on":null,"min_off":null})";
    // "0" and null differ: a line in a group with no gap says "0", a line in no group says null.
    QTest::newRow("a group without a gap")
        << "none" << "D0+D1" << "0" << "none" << 1 << none << off
        << R"({"interlock":"D0+D1","interlock_gap":"0","last_act":null,"last_rule":null,"max_on":null,"min_off":null})";
  }
  // Takes the rules from their text form through ParseEnvelopeRules to LineAttributesPayload, then
  // parses the payload and writes it again. That evens out spacing and key order, so this test is
  // about the values; aLinesAttributesAreWrittenWhole holds the text itself.
  void aLinesAttributesSayItsRulesAndTheLastAct() {
    QFETCH(QString, maxOn);
    QFETCH(QString, interlock);
    QFETCH(QString, gap);
    QFETCH(QString, minOff);
    QFETCH(int, line);
    QFETCH(int, rule);
    QFETCH(int, what);
    QFETCH(QString, expected);
    const std::optional<EnvelopeRules> rules = ParseEnvelopeRules(maxOn.toStdString(), interlock.toStdString(),
                                                                  gap.toStdString(), minOff.toStdString());
    // Rules that do not parse come back as an empty optional, which must be caught before it is
    // dereferenced below.
    QVERIFY(rules);
    std::optional<EnvelopeAct> last;
    // None stands for no act at all: last stays empty, and both last_act and last_rule must come
    // out as null.
    if (rule != static_cast<int>(EnvelopeRule::None)) {
      last.emplace();
      last->line = static_cast<unsigned>(line);
      last->rule = static_cast<EnvelopeRule>(rule);
      last->what = static_cast<EnvelopeAct::What>(what);
    }
    QJsonParseError error{};
    const QJsonDocument said =
        QJsonDocument::fromJson(QByteArray::fromStdString(LineAttributesPayload(*rules, line, last)), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // QJsonDocument writes an object's keys in alphabetical order, which is why the expected texts
    // start with interlock although the station writes max_on first.
    QCOMPARE(QString::fromUtf8(said.toJson(QJsonDocument::Compact)), expected);
    // The same topic the switch's discovery gives as json_attributes_topic; if the two drifted
    // apart, Home Assistant would listen where nothing is published.
    QCOMPARE(QString::fromStdString(LineAttributesTopic("lab", line)), QString("bairo/lab/line/%1/attributes").arg(line));
  }

  // With a scripts folder: a select of its scripts and a button that plays the chosen one.
  void discoveryOffersTheScriptsOfTheFolder() {
    // Without scripts both messages are left out, not sent with empty options. They come last, so
    // positions 0 to 11 stay the same either way.
    QCOMPARE(DiscoveryMessages("lab").size(), std::size_t{12});
    // One name has quotes that JSON must escape, the other is not ASCII; both must come back from
    // the parser unchanged.
    const std::vector<StationMessage> messages = DiscoveryMessages("lab", {}, {}, {"a \"b\".txt", "夜"});
    QCOMPARE(messages.size(), std::size_t{14});
    QCOMPARE(messages[12].topic, std::string("homeassistant/select/bairo_lab_script/config"));
    QJsonParseError error{};
    const QJsonObject select = QJsonDocument::fromJson(QByteArray::fromStdString(messages[12].payload), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The extra parentheses keep the macro from taking the comma inside the braces as one between
    // its arguments.
    QCOMPARE(select["options"].toArray(), (QJsonArray{"a \"b\".txt", QString::fromUtf8("夜")}));
    QCOMPARE(messages[13].topic, std::string("homeassistant/button/bairo_lab_play/config"));
  }

  // The whole byte's number takes what the set topic takes, and no more.
  void theNumberSpansTheWholeByte() {
    const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(DiscoveryMessages("lab")[8].payload)).object();
    // The fallback of -1 makes a missing or non-numeric value fail. With the usual fallback of 0,
    // a payload without min would pass.
    QCOMPARE(config["min"].toInt(-1), 0);
    QCOMPARE(config["max"].toInt(-1), 255);
    QCOMPARE(config["step"].toInt(-1), 1);
  }

  // The user's names, quotes and backslashes too, reach the entities' names as JSON
  // strings; a line without one keeps its own.
  void discoveryNamesTheLinesByTheUsersNames() {
    const LineNames names = *ParseLineNames(R"(say "hi",C:\lamp,-,-,-,-,-,看板)");
    const std::vector<StationMessage> messages = DiscoveryMessages("lab", names);
    const QStringList expected{R"(say "hi")", R"(C:\lamp)", "D2", "D3", "D4", "D5", "D6", QString::fromUtf8("看板")};
    for (int line = 0; line < 8; ++line) {
      QJsonParseError error{};
      const QJsonObject config =
          QJsonDocument::fromJson(QByteArray::fromStdString(messages[static_cast<std::size_t>(line)].payload), &error)
              .object();
      QCOMPARE(error.error, QJsonParseError::NoError);
      // Compares the name after parsing, so the escapes are undone: C:\\lamp in the payload must
      // read as C:\lamp here.
      QCOMPARE(config["name"].toString(), expected[line]);
    }
  }

  // Home Assistant keeps the retained discovery and attributes as they were published: each
  // payload is pinned whole, byte for byte, so that how they are written may change but not
  // what they say.
  void eachDiscoveryMessageIsWrittenWhole_data() {
    // Picks the call in the test: with everything there are 14 messages, without it 12, so an
    // index of 12 or 13 needs true.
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
    // The std::string around the topic is needed: Qt Test stores a bare literal as a QString,
    // which would not match the column's type.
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
    // The options line is an ordinary literal between raw ones, so its escapes count: the payload
    // holds a \"b\".txt with one backslash before each quote, and the second name as plain UTF-8.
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
    // Closed with bare instead of TAIL, so sw_version must be gone from device and origin
    // altogether, not empty or null. The line has no name from the user either, so it is D0.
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
  // Builds the whole list for each row and compares one message of it. Spacing, key order and
  // escapes all count, so a change that leaves the JSON equal in meaning still fails here.
  void eachDiscoveryMessageIsWrittenWhole() {
    QFETCH(bool, everything);
    QFETCH(int, index);
    QFETCH(std::string, topic);
    QFETCH(std::string, payload);
    const std::vector<StationMessage> messages =
        everything ? DiscoveryMessages("lab", *ParseLineNames(R"(say "hi",C:\lamp,-,-,-,-,-,看板)"),
                                       {"gpio", "1.2.3"}, {"a \"b\".txt", "夜"})
                   : DiscoveryMessages("lab");
    // Checked before indexing; the two more are the script select and the play button.
    QCOMPARE(messages.size(), std::size_t{everything ? 14u : 12u});
    const StationMessage& message = messages[static_cast<std::size_t>(index)];
    QCOMPARE(QString::fromStdString(message.topic), QString::fromStdString(topic));
    // Compared as QString so that Qt Test can print both texts when they differ.
    QCOMPARE(QString::fromStdString(message.payload), QString::fromStdString(payload));
    QVERIFY(message.retain);
  }

  // The attributes' text byte for byte, with the key order and spaces that the parsed comparison
  // above cannot see. Rules and acts that are absent are written as null, so all six keys are
  // there in both rows.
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
    // Leaving every rule out is still valid input: the result is a set of rules that holds none,
    // not an empty optional, so the check below passes for both rows.
    std::optional<EnvelopeRules> envelope = ParseEnvelopeRules("none", "none", "0", "none");
    if (rules) {
      envelope = ParseEnvelopeRules("D3=10s,D6=500ms", "D3+D4,D0+D1", "50ms", "D3=2min");
      last.emplace();
      // The same line the payload is asked for below; the two numbers must change together.
      last->line = 3;
      last->rule = EnvelopeRule::MinOff;
      last->what = EnvelopeAct::What::HeldOff;
    }
    QVERIFY(envelope);
    QCOMPARE(QString::fromStdString(LineAttributesPayload(*envelope, 3, last)),
             QString::fromStdString(payload));
  }
};

// Makes no application object and no event loop, which is enough because the slots only call
// functions and compare results. A test that waits for timers, signals or sockets would need
// another main.
QTEST_APPLESS_MAIN(TestStationDiscovery)
#include "tst_stationdiscovery.moc"
