// SPDX-License-Identifier: MIT
#include "station/stationprotocol.h"

#include "bytetext/utf8.h"
#include "script/scriptfile.h"
#include "script/scriptwalk.h"
#include "stationtopics.h"

#include <charconv>

namespace {

// The length of the UTF-8 sequence at the start of text that is a printable character
// (none of the C1 controls), or 0.
std::size_t PrintableSequence(std::string_view text) {
  // A code point up to 0x9f counts as none, which takes in ASCII as well as the C1 controls: both
  // callers deal with bytes below 0x80 themselves and ask only about the others.
  const Utf8Character character = FirstUtf8Character(text);
  return character.codePoint <= 0x9f ? 0 : character.length;
}

// Makes a message's text fit for one line of the log: a control character or a byte outside a
// printable sequence becomes \xNN, and a backslash is doubled so that it cannot be taken for such
// an escape. The limit counts bytes of the input, not of the result, and a sequence that starts
// before byte 40 is copied whole, so no character is cut in two.
std::string Quoted(std::string_view text) {
  constexpr std::size_t shown = 40;
  std::string quoted = "'";
  std::size_t at = 0;
  while (at < text.size() && at < shown) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      quoted += static_cast<char>(c);
      ++at;
    } else if (c == '\\') {
      quoted += "\\\\";
      ++at;
    } else if (const std::size_t length = c >= 0x80 ? PrintableSequence(text.substr(at)) : 0; length > 0) {
      quoted += text.substr(at, length);
      at += length;
    } else {
      // The high half of the byte comes first: 0x0a is written as \x0a.
      constexpr char digits[] = "0123456789abcdef";
      quoted += {'\\', 'x', digits[c >> 4], digits[c & 0xfu]};
      ++at;
    }
  }
  // Input is left over only when the limit stopped the loop, so 41 letters show as 40 and the
  // dots, while 40 show whole.
  return quoted + (at < text.size() ? "...'" : "'");
}

// Only text is folded to capitals, so word has to be given in capitals. The folding is for ASCII
// alone and does not depend on the locale.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size())
    return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at] >= 'a' && text[at] <= 'z' ? static_cast<char>(text[at] - 'a' + 'A') : text[at];
    if (c != word[at])
      return false;
  }
  return true;
}

// kind: the reason, the same for every message refused for it; why: the same with what
// was refused.
StationReading Refused(std::string kind, std::string why) {
  // The refusal takes the full words first and the kind second, the reverse of this function's
  // parameters.
  return {std::nullopt, {std::move(why), std::move(kind)}};
}
StationReading Refused(const std::string& kind) { return Refused(kind, kind); }

// Whether the run reads a write of the text's own in it: a value it reads from digits,
// not only the final 0, nor a 0 read where the text has no number.
bool HasWriteOfItsOwn(std::string_view fileBytes) {
  // Takes the steps WalkScript hands out and remembers whether one write came from digits. The
  // final 0 is left out by endsRun, and a value read where no digit stands has a digit count of 0.
  struct Sink {
    std::string_view text;
    bool found = false;
    void OnStep(const ScriptStep& step) {
      if (!found && step.kind == ScriptStep::Kind::Write && !step.endsRun)
        found = ReadNumberAt(text, step.offset).digits > 0;
    }
  };
  // A step's offset counts from the start of the text that is walked, so the sink looks its
  // numbers up in that same readable part and not in the file's bytes.
  const std::string text = ScriptTextFromFileBytes(fileBytes);
  Sink sink{ReadablePart(text)};
  WalkScript(sink.text, sink);
  return sink.found;
}

StationReading Command(StationCommand command) { return {std::move(command), {}}; }

// The line is exactly one digit, so an empty part, 07 and 8 are all refused. The payload is
// compared whole: on and Off pass, while ON with a space after it does not.
StationReading ReadLineSet(std::string_view lineText, std::string_view payload) {
  if (lineText.size() != 1 || lineText[0] < '0' || lineText[0] > '7')
    return Refused("line: the lines are 0 to 7", "line " + Quoted(lineText) + ": the lines are 0 to 7");
  // False here means only "not ON"; the next test tells OFF from everything else.
  const bool on = EqualsIgnoringCase(payload, "ON");
  if (!on && !EqualsIgnoringCase(payload, "OFF"))
    return Refused("line: not ON or OFF", "line " + std::string(lineText) + ": not ON or OFF: " + Quoted(payload));
  StationCommand command;
  command.kind = StationCommand::Kind::LineSet;
  // The digit's distance from '0' is the line's number, so '3' gives 3. The check above keeps it
  // within 0 to 7, the range that ByteAfterLineSet can shift by.
  command.line = lineText[0] - '0';
  command.on = on;
  return Command(std::move(command));
}

// The size is checked before the text is walked, so an oversized message costs no parsing. A
// script of exactly the largest size is still taken.
StationReading ReadPlay(std::string_view payload) {
  if (payload.empty())
    return Refused("play: no script in the message");
  if (payload.size() > MAX_PLAYED_SCRIPT_SIZE)
    return Refused("play: a script too long", "play: a script of " + std::to_string(payload.size()) +
                                                  " bytes, more than the " +
                                                  std::to_string(MAX_PLAYED_SCRIPT_SIZE) + " taken");
  // A word or a number meant for another topic would only write the final 0.
  if (!HasWriteOfItsOwn(payload)) {
    // The kind leaves the payload out, so that refusals of different texts for this one reason
    // count as the same.
    const std::string kind = "play: no write in this text (a script reads out VALUE,DELAY,...)";
    return Refused(kind, kind + ": " + Quoted(payload));
  }
  StationCommand command;
  command.kind = StationCommand::Kind::Play;
  // The command carries the message's bytes as they came, not the converted text that the check
  // above walked.
  command.script = std::string(payload);
  return Command(std::move(command));
}

// Judges only the form of the name; whether the folder has such a file is not looked at here. The
// topic is part of the kind, so a bad name on script/set and one on play-file are different
// refusals.
StationReading ReadScriptName(std::string_view topic, StationCommand::Kind kind, std::string_view payload) {
  if (!IsPlainScriptName(payload)) {
    const std::string why = std::string(topic) + ": not a plain file name of the scripts folder";
    return Refused(why, why + ": " + Quoted(payload));
  }
  StationCommand command;
  command.kind = kind;
  command.script = std::string(payload);
  return Command(std::move(command));
}

} // namespace

// Reads decimal, or hexadecimal after 0x or 0X, and nothing around the number, not even a space.
// 007 is 7 and 0x0ff is 255, while 256 and 0x100 are refused. A bare 0x is too short for the
// prefix and fails as decimal at its x.
std::optional<std::uint8_t> ParseStationByte(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // At most three digits are left, so the largest value from_chars can meet is 0xfff, 4095, which
  // an unsigned holds.
  if (text.empty() || text.size() > 3 || text[0] == '-' || text[0] == '+')
    return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use and still reports success, so 12a is
  // caught only by comparing the end.
  if (error != std::errc() || end != text.data() + text.size() || value > 255)
    return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::uint8_t ByteAfterLineSet(std::uint8_t byte, int line, bool on) {
  const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(line));
  return static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}

// Cuts the station's prefix off the topic and chooses the command by what is left. Each way out
// gives either a command or a refusal with its reason. The payload of stop and script/play is not
// looked at, so any content triggers them.
StationReading ReadStationMessage(std::string_view name, std::string_view topic, std::string_view payload) {
  const std::string prefix = StationPrefix(name);
  // substr shortens itself at the end of the topic, so a topic shorter than the prefix simply
  // compares as different.
  if (topic.substr(0, prefix.size()) != prefix)
    return Refused("not a topic of this station", "not a topic of this station: " + Quoted(topic));
  const std::string_view leaf = topic.substr(prefix.size());
  if (leaf == "set") {
    const std::optional<std::uint8_t> byte = ParseStationByte(payload);
    if (!byte) {
      const std::string kind = "set: not a byte (0 to 255, or 0x00 to 0xff)";
      return Refused(kind, kind + ": " + Quoted(payload));
    }
    StationCommand command;
    command.kind = StationCommand::Kind::Set;
    command.byte = *byte;
    return Command(std::move(command));
  }
  if (leaf == "play")
    return ReadPlay(payload);
  if (leaf == "stop") {
    StationCommand command;
    command.kind = StationCommand::Kind::Stop;
    return Command(std::move(command));
  }
  if (leaf == "script/set")
    return ReadScriptName(leaf, StationCommand::Kind::ChooseScript, payload);
  if (leaf == "play-file")
    return ReadScriptName(leaf, StationCommand::Kind::PlayFile, payload);
  if (leaf == "script/play") {
    StationCommand command;
    command.kind = StationCommand::Kind::PlayChosen;
    return Command(std::move(command));
  }
  constexpr std::string_view linePrefix = "line/";
  constexpr std::string_view setLeaf = "/set";
  // The length test keeps the two slashes apart. line/set both starts with line/ and ends with
  // /set, but its 8 characters are fewer than the 9 of the two parts, and the subtraction below
  // would wrap around. line/3/set has 10, which leaves the 3.
  if (leaf.substr(0, linePrefix.size()) == linePrefix && leaf.size() > linePrefix.size() + setLeaf.size() &&
      leaf.substr(leaf.size() - setLeaf.size()) == setLeaf)
    return ReadLineSet(leaf.substr(linePrefix.size(), leaf.size() - linePrefix.size() - setLeaf.size()),
                       payload);
  return Refused("not a command of this station", "not a command of this station: " + Quoted(topic));
}

// Without a slash or a leading dot, a name can only mean an entry of the folder itself: neither a
// path, nor the parent folder, nor a hidden file. The limit of 255 counts bytes, not characters.
bool IsPlainScriptName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.')
    return false;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c >= 0x80) {
      const std::size_t length = PrintableSequence(name.substr(at));
      if (length == 0)
        return false;
      // Steps over the whole sequence, since its later bytes would be refused if they were judged
      // alone.
      at += length;
    } else if (c < 0x20 || c == 0x7f || c == '/') {
      return false;
    } else {
      ++at;
    }
  }
  return true;
}

// The set leaves out the slash, + and #, which have a meaning of their own in MQTT topics, so the
// name stays one level of a topic.
bool IsStationName(std::string_view name) {
  if (name.empty() || name.size() > 64)
    return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Takes the host name up to its first dot, at most 64 characters, so the result always passes
// IsStationName: pi#1.lan gives pi_1, and a host name that is empty or starts with a dot gives
// station.
std::string StationNameFromHost(std::string_view hostName) {
  std::string name(hostName.substr(0, std::min(hostName.find('.'), std::size_t{64})));
  for (char& c : name)
    if (!IsStationName(std::string_view(&c, 1)))
      c = '_';
  return name.empty() ? "station" : name;
}

std::optional<BrokerAddress> ParseBrokerSetting(std::string_view text) {
  BrokerAddress broker;
  for (const auto& [scheme, tls] : {std::pair{std::string_view("mqtt://"), false}, {"mqtts://", true}})
    if (text.substr(0, scheme.size()) == scheme) {
      text.remove_prefix(scheme.size());
      broker.tls = tls;
    }
  // The usual MQTT ports, set first so that they stand when the text names none.
  broker.port = broker.tls ? 8883 : 1883;
  std::string_view host = text;
  std::string_view port;
  // An IPv6 address has colons of its own, so it needs brackets to set it apart from the port. The
  // brackets are not part of the host that is returned.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1)
      return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':')
        return std::nullopt;
      port = rest.substr(1);
      if (port.empty())
        return std::nullopt;
    }
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty())
      return std::nullopt;
  }
  if (host.empty())
    return std::nullopt;
  for (const char c : host)
    if (c == '/' || c == ' ' || c == '@' || c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20 ||
        (c == ':' && text.front() != '['))
      return std::nullopt;
  // An empty port here means that none was written, as a colon with nothing after it has been
  // refused above.
  if (!port.empty()) {
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), broker.port);
    if (error != std::errc() || end != port.data() + port.size() || broker.port < 1 || broker.port > 65535)
      return std::nullopt;
  }
  broker.host = std::string(host);
  return broker;
}

// The + stands for exactly one level, so the broker also passes on line/9/set, which ReadLineSet
// then refuses. A topic added here needs its branch in ReadStationMessage.
std::vector<std::string> StationSubscriptions(std::string_view name, bool withScripts) {
  const std::string prefix = StationPrefix(name);
  std::vector<std::string> topics{prefix + "set", prefix + "line/+/set", prefix + "play", prefix + "stop"};
  if (withScripts)
    topics.insert(topics.end(), {prefix + "script/set", prefix + "script/play", prefix + "play-file"});
  return topics;
}

// Not among the subscriptions, so the station does not receive its own announcement as a command.
std::string ChosenScriptTopic(std::string_view name) { return StationPrefix(name) + "script/state"; }

std::string AvailabilityTopic(std::string_view name) { return StationPrefix(name) + "available"; }
std::string ErrorTopic(std::string_view name) { return StationPrefix(name) + "error"; }
std::string RunningTopic(std::string_view name) { return StationPrefix(name) + "running"; }
std::string LatenessTopic(std::string_view name) { return StationPrefix(name) + "lateness"; }

std::string LineAttributesTopic(std::string_view name, int line) { return LineTopic(name, line, "attributes"); }

// Gives milliseconds with three decimals, rounded to the nearest microsecond: 1234567 ns becomes
// 1235 microseconds and then 1.235. A negative time gives 0.000.
std::string LatenessPayload(std::chrono::nanoseconds worst) {
  const long long microseconds = std::max<long long>(0, (worst.count() + 500) / 1000);
  // The zeros in front keep the decimals' places: 1005 microseconds leave a 5, which has to read
  // 1.005 and not 1.5.
  std::string fraction = std::to_string(microseconds % 1000);
  return std::to_string(microseconds / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

std::vector<StationMessage> StateMessages(std::string_view name, std::uint8_t byte,
                                          std::optional<std::uint8_t> previous) {
  std::vector<StationMessage> messages;
  if (previous == byte)
    return messages;
  messages.push_back({StationPrefix(name) + "state", std::to_string(byte)});
  const unsigned changed = previous ? static_cast<unsigned>(*previous ^ byte) : 0xffu;
  for (int line = 0; line < 8; ++line)
    if ((changed >> line) & 1u)
      messages.push_back({LineTopic(name, line, "state"), (byte >> line) & 1 ? "ON" : "OFF"});
  return messages;
}

// Builds the discovery and state messages only for their topics, so the list follows those
// functions when they change. Without a previous byte, StateMessages names every line.
std::vector<std::string> RetainedTopics(std::string_view name) {
  std::vector<std::string> topics;
  // The discovery with a script, so that the select and its button are cleared too.
  for (const StationMessage& message : DiscoveryMessages(name, {}, {}, {"-"}))
    topics.push_back(message.topic);
  for (const StationMessage& message : StateMessages(name, 0))
    topics.push_back(message.topic);
  for (int line = 0; line < 8; ++line)
    topics.push_back(LineAttributesTopic(name, line));
  // These are written out by hand, so a new retained topic of this sort has to be added here too.
  // The error topic is absent because its messages are not retained.
  for (const std::string_view leaf : {"available", "instance", "running", "lateness", "script/state"})
    topics.push_back(StationPrefix(name) + std::string(leaf));
  return topics;
}
