// SPDX-License-Identifier: MIT
// Any message a broker may hand a station, as a topic, a line feed and a payload: only the
// station's own command topics give a command, a set's byte reads back from its payload,
// a play keeps its payload whole, and a refusal stays short, printable and said once
// however often it comes.
#include "station/refusallog.h"
#include "station/stationprotocol.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// Printable UTF-8 with no control character (C0, DEL or C1).
bool Printable(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f)
        return false;
      ++at;
      continue;
    }
    const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (length == 0 || at + length > text.size())
      return false;
    std::uint32_t point = c & (0xffu >> (length + 1));
    for (std::size_t next = 1; next < length; ++next) {
      const auto continuation = static_cast<unsigned char>(text[at + next]);
      if ((continuation & 0xc0u) != 0x80u)
        return false;
      point = point << 6 | (continuation & 0x3fu);
    }
    if (point <= 0x9f || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff) ||
        (length == 3 && point < 0x800) || (length == 4 && point < 0x10000))
      return false;
    at += length;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view topic = split == std::string_view::npos ? "bairo/lab/set" : input.substr(0, split);
  const std::string_view payload = split == std::string_view::npos ? input : input.substr(split + 1);
  const StationReading reading = ReadStationMessage("lab", topic, payload);

  if (!reading.command) {
    const StationRefusal& refusal = reading.refusal;
    Check(!refusal.kind.empty() && refusal.why.size() <= 300 && Printable(refusal.why));
    // Said once, however often it comes at once.
    RefusalLog log;
    const auto now = RefusalLog::Clock::now();
    Check(log.Refuse(refusal, now).size() == 1);
    for (int again = 0; again < 100; ++again)
      Check(log.Refuse(refusal, now).empty());
    Check(log.Due(now + std::chrono::seconds(1)).size() == 1);
    return 0;
  }
  const StationCommand& command = *reading.command;
  const std::string_view leaf = topic.substr(std::string_view("bairo/lab/").size());
  Check(topic.starts_with("bairo/lab/"));
  switch (command.kind) {
  case StationCommand::Kind::Set: {
    Check(leaf == "set");
    Check(ParseStationByte(payload) == command.byte);
    const StationReading again = ReadStationMessage("lab", topic, std::to_string(command.byte));
    Check(again.command && again.command->byte == command.byte);
    break;
  }
  case StationCommand::Kind::LineSet:
    Check(command.line >= 0 && command.line <= 7);
    Check(leaf == "line/" + std::to_string(command.line) + "/set");
    break;
  case StationCommand::Kind::Play:
    Check(leaf == "play" && command.script == payload && payload.size() <= MAX_PLAYED_SCRIPT_SIZE);
    break;
  case StationCommand::Kind::Stop:
    Check(leaf == "stop");
    break;
  case StationCommand::Kind::ChooseScript:
  case StationCommand::Kind::PlayFile:
    // Only a plain name of the folder, the payload itself.
    Check(leaf == (command.kind == StationCommand::Kind::PlayFile ? "play-file" : "script/set"));
    Check(command.script == payload && IsPlainScriptName(command.script));
    Check(command.script.find('/') == std::string::npos && command.script != "..");
    break;
  case StationCommand::Kind::PlayChosen:
    Check(leaf == "script/play");
    break;
  }
  return 0;
}
