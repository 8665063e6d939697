// SPDX-License-Identifier: MIT
#pragma once

#include "envelope/envelope.h"
#include "linenames/linenames.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The topics and payloads a station speaks on an MQTT broker, as plain values: what a
// message asks for, and the messages a station publishes. No broker is needed for them.

// What a message on one of the station's command topics asks for.
struct StationCommand {
  enum class Kind {
    Set,     // bairo/NAME/set: byte
    LineSet, // bairo/NAME/line/N/set: line, on
    Play,    // bairo/NAME/play: script
    Stop,    // bairo/NAME/stop
    // With a scripts folder (mqtt-scripts):
    ChooseScript, // bairo/NAME/script/set: script is a plain file name
    PlayChosen,   // bairo/NAME/script/play
    PlayFile,     // bairo/NAME/play-file: script is a plain file name
  };
  Kind kind = Kind::Stop;
  std::uint8_t byte = 0;
  int line = 0;
  bool on = false;
  std::string script; // a play's text, or a file name of the scripts folder
};

// A message refused, and why, in English for the error topic; what it quotes of the
// message is escaped where it is not printable UTF-8 (\xNN) and cut after 40 bytes.
struct StationRefusal {
  std::string why;
  std::string kind; // the reason alone, the same for all the messages refused for it
};

// The largest script the play topic takes.
inline constexpr std::size_t MAX_PLAYED_SCRIPT_SIZE = 256 * 1024;

// Reads one message that arrived on topic for the station named name. Topics outside the
// station's own are refused too, with the topic named.
struct StationReading {
  std::optional<StationCommand> command;
  StationRefusal refusal; // when there is no command
};
StationReading ReadStationMessage(std::string_view name, std::string_view topic, std::string_view payload);

// Whether name is taken as a script of the scripts folder: a plain file name of 1 to 255
// bytes of printable UTF-8, with no '/' and not starting with '.' (so neither "." nor
// ".."), nor anything that would be a path.
bool IsPlainScriptName(std::string_view name);

// A byte as the set topic takes it: 0 to 255 in decimal, or 0x00 to 0xff.
std::optional<std::uint8_t> ParseStationByte(std::string_view text);

// The byte a line's set leaves on the output held at byte: that line on or off, every
// other line as it was (an OFF clears the line, whatever it showed).
std::uint8_t ByteAfterLineSet(std::uint8_t byte, int line, bool on);

// Whether name can stand in the topics and in Home Assistant's object ids: letters,
// digits, '-' and '_', 1 to 64 of them.
bool IsStationName(std::string_view name);
// A station name from the machine's host name: its first label, with any character a
// name may not hold replaced by '_'.
std::string StationNameFromHost(std::string_view hostName);

struct StationMessage {
  std::string topic;
  std::string payload;
  bool retain = true;
};

// Where the broker is: host, host:port, [v6 address]:port, or the same after mqtt:// or
// mqtts:// (TLS); the port is 1883 without TLS and 8883 with it unless given.
struct BrokerAddress {
  std::string host;
  int port = 1883;
  bool tls = false;
};
std::optional<BrokerAddress> ParseBrokerSetting(std::string_view text);

// The topics the station subscribes to; withScripts: those of the scripts folder too.
std::vector<std::string> StationSubscriptions(std::string_view name, bool withScripts = false);
// The file name of the script chosen to play (retained).
std::string ChosenScriptTopic(std::string_view name);
std::string AvailabilityTopic(std::string_view name);
std::string ErrorTopic(std::string_view name);
// ON while a script plays, OFF once it ended (retained).
std::string RunningTopic(std::string_view name);
// How late the last run's latest write came against its deadline, in milliseconds
// (retained); said only for a delay unit with a length.
std::string LatenessTopic(std::string_view name);
std::string LatenessPayload(std::chrono::nanoseconds worst);
// The safety envelope's rules in force on a line and the last spot where one acted on it,
// retained, as a JSON object: Home Assistant shows it as the attributes of the line's switch.
std::string LineAttributesTopic(std::string_view name, int line);
// {"max_on", "min_off", "interlock" (its group, "D0+D1"), "interlock_gap", "last_rule",
// "last_act" ("off", "held", "on")}: durations as the settings write them, null where the
// line has no such rule or no rule acted on it yet.
std::string LineAttributesPayload(const EnvelopeRules& rules, int line, const std::optional<EnvelopeAct>& last);
inline constexpr std::string_view ONLINE = "online";
inline constexpr std::string_view OFFLINE = "offline";

// The state after byte was written: the byte in decimal on bairo/NAME/state and each
// line's ON or OFF on bairo/NAME/line/N/state; with previous, only what changed.
std::vector<StationMessage> StateMessages(std::string_view name, std::uint8_t byte,
                                          std::optional<std::uint8_t> previous = std::nullopt);

// Home Assistant's MQTT discovery, retained: one switch per line, named by lineNames
// where the user gave the line a name; a number for the whole byte, a button that stops
// a run (each with its attributes, LineAttributesTopic), a binary sensor that is on while one plays, a diagnostic sensor of the last
// run's worst lateness; with scripts (the files of the
// scripts folder), a select of them and a button that plays the one chosen.
// What the discovery says of the station's device and of the program that made it.
struct DiscoveryDevice {
  std::string model = "bairo-script serve"; // the kind of output
  std::string version;                      // the program's; empty: not said
};
std::vector<StationMessage> DiscoveryMessages(std::string_view name, const LineNames& lineNames = {},
                                              const DiscoveryDevice& device = {},
                                              const std::vector<std::string>& scripts = {});
// Every retained topic a station of this name publishes: its discovery (each platform,
// the scripts' too), its state, availability, instance, running, lateness and chosen
// script. An empty retained message on each clears the station from the broker.
std::vector<std::string> RetainedTopics(std::string_view name);

// Where Home Assistant says it has started; "online" there asks for the discovery and
// the state again.
inline constexpr std::string_view HOME_ASSISTANT_STATUS = "homeassistant/status";
