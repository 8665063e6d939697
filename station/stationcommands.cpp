// SPDX-License-Identifier: MIT
#include "stationimpl.h"

#include "script/scriptrunner.h"
#include "timing/lateness.h"

#include <algorithm>
#include <variant>

// Turns messages from the broker into action on the output, on the thread that runs the client's
// loop. A message on the instance topic goes to the name claim; everything else waits until the
// name is held. A command is parsed, then Handle ends the current play and writes to the port or
// starts a new play on a thread of its own. Script commands go through HandleScript, which reads
// the file and comes back to Handle as a plain play. Refusals from either thread go through
// Refuse, and only the client's thread says them.
void CStation::Impl::OnMessage(const mosquitto_message& message) {
  // An MQTT payload has a length and no terminating zero, so the view is built from both; a
  // negative length counts as empty.
  const std::string_view payload(static_cast<const char*>(message.payload),
                                 static_cast<std::size_t>(std::max(0, message.payloadlen)));
  // Looked at before the check for holding the name, because these messages decide whether it is
  // held.
  if (message.topic == InstanceTopic(config.name)) {
    Take(claim.OnInstance(payload, message.retain, NameClaim::Clock::now()));
    return;
  }
  if (!claim.Holding() || leaving)
    return;
  if (message.topic == HOME_ASSISTANT_STATUS) {
    // Home Assistant started again, and may have forgotten what it was told.
    if (payload == "online") {
      PublishDiscovery();
      PublishAttributes(true);
      state.SendWhole();
      SendState();
      SayRunning(true);
    }
    return;
  }
  const StationReading reading = ReadStationMessage(config.name, message.topic, payload);
  if (!reading.command) {
    Refuse(reading.refusal);
    return;
  }
  commandsWaiting = MessagesWaiting();
  try {
    Handle(*reading.command);
  } catch (const OutputError& error) {
    // This runs inside a callback of libmosquitto, a C library that an exception must not pass
    // through.
    OutputFailed("a command", error);
  }
}

void CStation::Impl::Handle(const StationCommand& command) {
  // Split off before EndRun, so choosing a script, or asking for one that is refused, leaves the
  // current play running.
  if (command.kind == StationCommand::Kind::ChooseScript || command.kind == StationCommand::Kind::PlayChosen ||
      command.kind == StationCommand::Kind::PlayFile) {
    HandleScript(command);
    return;
  }
  // The play thread is joined before anything else is written, so none of its writes can land
  // after this command's. For Stop this is the whole work.
  EndRun();
  if (!port) {
    if (command.kind != StationCommand::Kind::Stop)
      Refuse({"the output is missing: " + missing.value_or(""), "the output is missing"});
    return;
  }
  switch (command.kind) {
  case StationCommand::Kind::Set:
    port->Write(command.byte);
    break;
  case StationCommand::Kind::LineSet: {
    // With no known state the line is set on top of 0.
    port->Write(ByteAfterLineSet(state.Current().value_or(0), command.line, command.on));
    break;
  }
  case StationCommand::Kind::Play:
    Play(command.script);
    break;
  case StationCommand::Kind::Stop:
  case StationCommand::Kind::ChooseScript:
  case StationCommand::Kind::PlayChosen:
  case StationCommand::Kind::PlayFile:
    break;
  }
}

void CStation::Impl::HandleScript(const StationCommand& command) {
  const std::string topic = command.kind == StationCommand::Kind::ChooseScript ? "script/set"
                            : command.kind == StationCommand::Kind::PlayChosen ? "script/play"
                                                                               : "play-file";
  if (!scripts) {
    Refuse({topic + ": no scripts folder is set (mqtt-scripts)", topic + ": no scripts folder is set"});
    return;
  }
  if (command.kind == StationCommand::Kind::ChooseScript) {
    if (!scripts->Has(command.script)) {
      Refuse({topic + ": no such script in the scripts folder: '" + command.script + "'",
              topic + ": no such script in the scripts folder"});
      return;
    }
    chosenScript = command.script;
    Publish(ChosenScriptTopic(config.name), chosenScript, true);
    return;
  }
  const std::string& name = command.kind == StationCommand::Kind::PlayChosen ? chosenScript : command.script;
  if (name.empty()) {
    Refuse({topic + ": no script is chosen (script/set)", topic + ": no script is chosen"});
    return;
  }
  // Read before Handle ends the current play: a file that cannot be read costs nothing but a
  // refusal.
  std::variant<std::string, ScriptsFolder::Refusal> read = scripts->Read(name);
  if (const auto* refusal = std::get_if<ScriptsFolder::Refusal>(&read)) {
    Refuse({topic + ": " + refusal->why + ": '" + name + "'", topic + ": " + refusal->why});
    return;
  }
  StationCommand play;
  play.kind = StationCommand::Kind::Play;
  play.script = std::move(std::get<std::string>(read));
  Handle(play);
}

// Needs an open port and no joinable thread in run, since assigning over a joinable std::thread
// ends the program. Handle sees to both.
void CStation::Impl::Play(std::string script) {
  // Set before the thread starts, so Serve's loop cannot take the new play for a finished one.
  running.store(true);
  SayRunning(false);
  run = std::thread([this, &output = *port, script = std::move(script)] {
    try {
      CScriptRunner(output, delay).RunFileBytes(script, config.repeat, &stopRun);
      if (const LatenessRecord* lateness = delay.LastRunLateness(); lateness && lateness->Count() > 0)
        runLateness.store(std::chrono::nanoseconds(lateness->Worst()).count());
    } catch (const OutputError& error) {
      OutputFailed("play", error);
    }
    // Cleared after the lateness is stored, so whoever sees the play ended finds its lateness
    // there.
    running.store(false);
  });
}

// A play that finished by itself stays joinable, so it is joined here too. The stop flag is
// lowered only after the join: earlier, the play could miss it; left raised, it would stop the
// next play.
void CStation::Impl::EndRun() {
  if (!run.joinable())
    return;
  stopRun.store(true);
  run.join();
  stopRun.store(false);
}

// Called from both threads. The play thread only queues its refusal, and Serve's loop says it on
// its next turn.
void CStation::Impl::Refuse(const StationRefusal& refusal) {
  const std::lock_guard lock(refusalMutex);
  if (std::this_thread::get_id() == clientThread)
    Say(refusals.Refuse(refusal, RefusalLog::Clock::now()));
  else
    runRefusals.push_back(refusal);
}

void CStation::Impl::RefuseOutputFailure(const std::string& what, const OutputError& error) {
  Refuse({what + ": the output failed: " + error.what(), what + ": the output failed"});
}

void CStation::Impl::Say(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    log(line);
    // The log gets the whole line, the error topic the line without this prefix: "refused: no
    // script" is published as "no script".
    constexpr std::string_view prefix = "refused: ";
    Publish(ErrorTopic(config.name), line.starts_with(prefix) ? line.substr(prefix.size()) : line, false);
  }
}
