// SPDX-License-Identifier: MIT
#include "station/stationprotocol.h"

#include "jsontext/jsonwriter.h"
#include "stationtopics.h"

#include <sstream>

namespace {

// The device (its name goes before each entity's own in Home Assistant) and the program
// that made the entity, the same in every entity of the station.
void WriteDeviceAndOrigin(JsonWriter& json, const std::string& station, const DiscoveryDevice& device) {
  json.Key("device").BeginObject();
  // The same identifier in every entity is what makes Home Assistant group them under one device.
  json.Key("identifiers").BeginArray().String("bairo_" + station).EndArray();
  json.Key("name").String("bairo " + station);
  json.Key("manufacturer").String("bairo");
  json.Key("model").String(device.model);
  // An unknown version leaves the key out instead of showing an empty one.
  if (!device.version.empty())
    json.Key("sw_version").String(device.version);
  json.EndObject();
  json.Key("origin").BeginObject().Key("name").String("bairo");
  if (!device.version.empty())
    json.Key("sw_version").String(device.version);
  json.EndObject();
}

// One entity's discovery: its names, the keys of its own platform, then what every entity
// of the station says alike (its availability, device and origin).
template <typename OwnKeys>
StationMessage Entity(std::string_view name, const DiscoveryDevice& device, std::string_view platform,
                      const std::string& part, std::string_view entityName, OwnKeys writeOwnKeys) {
  const std::string station(name);
  // For station "desk" and part "3" on the switch platform, the id is bairo_desk_3, the entity
  // switch.bairo_desk_3 and the topic homeassistant/switch/bairo_desk_3/config. A changed part
  // gives a new id, which Home Assistant takes for another entity.
  const std::string id = "bairo_" + station + "_" + part;
  std::ostringstream payload;
  JsonWriter json(payload);
  json.BeginObject();
  json.Key("name").String(entityName);
  json.Key("unique_id").String(id);
  json.Key("default_entity_id").String(std::string(platform) + "." + id);
  // Called with the object still open: it must write whole key and value pairs and close whatever
  // it opens.
  writeOwnKeys(json);
  // The same topic carries the station's last will, so the entities turn unavailable when the
  // connection drops.
  json.Key("availability_topic").String(AvailabilityTopic(name));
  json.Key("payload_available").String(ONLINE);
  json.Key("payload_not_available").String(OFFLINE);
  WriteDeviceAndOrigin(json, station, device);
  json.EndObject();
  // "homeassistant" is Home Assistant's default discovery prefix.
  return {"homeassistant/" + std::string(platform) + "/" + id + "/config", payload.str()};
}

} // namespace

// Gives 12 messages without scripts: 8 line switches, the byte, the stop button, the running
// sensor and the lateness. With scripts there are 14, the select and the play button being added.
std::vector<StationMessage> DiscoveryMessages(std::string_view name, const LineNames& lineNames,
                                              const DiscoveryDevice& device,
                                              const std::vector<std::string>& scripts) {
  const std::string prefix = StationPrefix(name);
  // Shared by the switches and the running sensor. A switch uses these words both for its commands
  // and, as no separate state words are given, for reading its state.
  const auto onOff = [](JsonWriter& json) {
    json.Key("payload_on").String("ON");
    json.Key("payload_off").String("OFF");
  };
  // A button: any message on its topic does what it says.
  const auto button = [&](const std::string& part, std::string_view entityName, const std::string& topic,
                          std::string_view press) {
    // The references captured here are used only while Entity runs, before this returns.
    return Entity(name, device, "button", part, entityName, [&](JsonWriter& json) {
      json.Key("command_topic").String(topic);
      json.Key("payload_press").String(press);
      json.Key("qos").Number(1);
    });
  };
  std::vector<StationMessage> messages;
  // The part is the line's number and not its name, so renaming a line changes the label and keeps
  // the entity.
  for (int line = 0; line < 8; ++line)
    messages.push_back(Entity(name, device, "switch", std::to_string(line), LineName(lineNames, line),
                              [&](JsonWriter& json) {
                                json.Key("command_topic").String(LineTopic(name, line, "set"));
                                json.Key("state_topic").String(LineTopic(name, line, "state"));
                                json.Key("json_attributes_topic").String(LineAttributesTopic(name, line));
                                onOff(json);
                                json.Key("qos").Number(1);
                              }));
  messages.push_back(Entity(name, device, "number", "byte", "byte", [&](JsonWriter& json) {
    json.Key("command_topic").String(prefix + "set");
    json.Key("state_topic").String(prefix + "state");
    // The range of one byte in whole steps; the box mode gives a field to type in instead of a
    // slider.
    json.Key("min").Number(0);
    json.Key("max").Number(255);
    json.Key("step").Number(1);
    json.Key("mode").String("box");
    json.Key("qos").Number(1);
  }));
  messages.push_back(button("stop", "stop", prefix + "stop", "STOP"));
  // A sensor only reports, so it has no command topic.
  messages.push_back(Entity(name, device, "binary_sensor", "running", "running", [&](JsonWriter& json) {
    json.Key("state_topic").String(RunningTopic(name));
    onOff(json);
    json.Key("qos").Number(1);
  }));
  messages.push_back(Entity(name, device, "sensor", "lateness", "worst lateness", [&](JsonWriter& json) {
    json.Key("state_topic").String(LatenessTopic(name));
    // Home Assistant reads the number on this topic as milliseconds. The state class makes it keep
    // statistics, and the category sets it apart from the controls.
    json.Key("unit_of_measurement").String("ms");
    json.Key("device_class").String("duration");
    json.Key("state_class").String("measurement");
    json.Key("entity_category").String("diagnostic");
    json.Key("qos").Number(1);
  }));
  // Without scripts there is nothing to choose, so neither the select nor its play button is
  // announced.
  if (scripts.empty())
    return messages;
  messages.push_back(Entity(name, device, "select", "script", "script", [&](JsonWriter& json) {
    json.Key("command_topic").String(prefix + "script/set");
    json.Key("state_topic").String(ChosenScriptTopic(name));
    // Home Assistant offers just these names, so a script added later shows up only after
    // discovery is published again.
    json.Key("options").BeginArray();
    for (const std::string& script : scripts)
      json.String(script);
    json.EndArray();
    json.Key("qos").Number(1);
  }));
  messages.push_back(button("play", "play script", prefix + "script/play", "PLAY"));
  return messages;
}

// Describes the rules on one line as a JSON object that has the same six keys every time, with
// null where nothing applies. The line is a bit number from 0 to 7, used both as an index and as a
// shift.
std::string LineAttributesPayload(const EnvelopeRules& rules, int line,
                                  const std::optional<EnvelopeAct>& last) {
  const auto index = static_cast<std::size_t>(line);
  std::ostringstream payload;
  JsonWriter json(payload);
  const auto add = [&json](std::string_view key, const std::optional<std::string>& value) {
    json.Key(key);
    if (value)
      json.String(*value);
    else
      json.Null();
  };
  const auto duration = [](std::optional<std::chrono::nanoseconds> value) {
    return value ? std::optional(RuleDurationText(*value)) : std::nullopt;
  };
  std::optional<std::string> group;
  for (const std::uint8_t mask : rules.interlocks)
    if ((mask >> line) & 1) {
      group.emplace();
      for (int member = 0; member < 8; ++member)
        if ((mask >> member) & 1)
          group->append(group->empty() ? "D" : "+D").append(std::to_string(member));
    }
  // Here zero means no rule, unlike maxOn, which can be empty; it is turned into an empty optional
  // so that it also comes out as null.
  const std::chrono::nanoseconds minOff = rules.minOff[index];
  json.BeginObject();
  add("max_on", duration(rules.maxOn[index]));
  add("min_off", duration(minOff > std::chrono::nanoseconds::zero() ? std::optional(minOff) : std::nullopt));
  add("interlock", group);
  // The gap is one value for all interlocks, so it is shown only on a line that belongs to one.
  add("interlock_gap", group ? duration(rules.interlockGap) : std::nullopt);
  // Both keys come from the same act, so they are null together until there has been one.
  add("last_rule", last ? std::optional<std::string>(RuleName(last->rule)) : std::nullopt);
  add("last_act", last ? std::optional<std::string>(ActName(last->what)) : std::nullopt);
  json.EndObject();
  return payload.str();
}
