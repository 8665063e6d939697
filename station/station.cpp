// SPDX-License-Identifier: MIT
#include "station/station.h"

#include "mosquittolibrary.h"
#include "scriptsfolder.h"
#include "port/outputkind.h"
#include "script/scriptrunner.h"
#include "station/nameclaim.h"
#include "station/refusallog.h"
#include "station/stationstate.h"
#include "timing/lateness.h"
#include "stationtls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {

// Commands, availability and the name's claim are delivered at least once; the state is
// retained, so the latest always reaches the broker, and is sent at QoS 0: the broker's
// acknowledgements of each state message would queue behind the station's own traffic.
constexpr int COMMAND_QOS = 1;
constexpr int STATE_QOS = 0;
constexpr int KEEP_ALIVE_SECONDS = 30;

// Waits up to length, ending early when stop is set.
void WaitUnlessStopped(const std::atomic<bool>& stop, std::chrono::milliseconds length) {
  const auto end = std::chrono::steady_clock::now() + length;
  while (!stop.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
}

std::string InstanceTopic(std::string_view name) { return "bairo/" + std::string(name) + "/instance"; }

} // namespace

struct CStation::Impl final : IWriteObserver {
  Impl(CParallelPort* servedPort, StationOutputOpener opener, IDelay& runDelay, StationConfig stationConfig,
       std::function<void(const std::string&)> logLine)
      : port(servedPort), openOutput(std::move(opener)), delay(runDelay), config(std::move(stationConfig)),
        log(std::move(logLine)), state(config.name, port ? port->Facts().shownAtOpen : std::nullopt) {}

  // Null while the output is missing. With openOutput, the station opens it itself and
  // owns it.
  CParallelPort* port;
  const StationOutputOpener openOutput;
  std::optional<CParallelPort> ownedPort;
  std::string outputDevice; // the node whose going means the output went away; empty for none
  std::optional<std::string> missing; // why the output is missing
  std::chrono::steady_clock::time_point outputCheckDue;
  // Why the run's thread found the output gone, for the client's thread to act on.
  std::mutex goneMutex;
  std::optional<std::string> goneInRun;
  IDelay& delay;
  const StationConfig config;
  const std::function<void(const std::string&)> log;
  const MosquittoLibrary* api = nullptr;
  mosquitto* client = nullptr;
  NameClaim claim{NewInstanceId()};

  StationState state;
  // Set on the client's thread while a command is handled with more messages behind it.
  std::atomic<bool> commandsWaiting{false};

  std::mutex refusalMutex;
  RefusalLog refusals;
  std::vector<StationRefusal> runRefusals; // from the run's thread, said by the client's
  std::thread::id clientThread;
  std::optional<ScriptsFolder> scripts; // with mqtt-scripts
  std::string chosenScript;             // its file that script/play plays; empty: none
  std::atomic<bool> running{false}; // a play writes
  bool runningSaid = false;         // what bairo/NAME/running last said
  // The last run's worst lateness in nanoseconds, from the run's thread; -1: none measured.
  std::atomic<long long> runLateness{-1};
  std::optional<std::string> latenessSaid; // on bairo/NAME/lateness

  // The last spot where the envelope acted on each line, from whichever thread wrote, and
  // the lines whose attributes the client's thread has yet to publish.
  std::mutex attributesMutex;
  std::array<std::optional<EnvelopeAct>, 8> lastActs;
  std::uint8_t attributesDue = 0;

  std::thread run;
  std::atomic<bool> stopRun{false};
  std::chrono::milliseconds retry{0};
  bool toldUnreachable = false;
  // Set on the client's thread: why the station cannot go on (a name another station
  // holds, a refused sign-in).
  std::optional<StationUnusable> leaving;
  int unanswered = 0; // unsubscriptions the broker has not answered

  std::string Broker() const { return config.broker.host + ":" + std::to_string(config.broker.port); }

  std::string ErrorText(int error) const {
    return error == MOSQ_ERR_ERRNO ? std::strerror(errno) : api->errorText(error);
  }

  // On the client's thread: a QoS 0 message may be written, and OnSent called, before the
  // call returns.
  bool Publish(const std::string& topic, std::string_view payload, bool retain, int qos = COMMAND_QOS) {
    int id = 0;
    if (api->publish(client, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain) !=
        MOSQ_ERR_SUCCESS)
      return false;
    if (qos > 0)
      state.Awaiting(id);
    return true;
  }

  // The state that changed, on the client's thread (StationState).
  void SendState() {
    for (const StationMessage& message : state.TakeBatch())
      if (!Publish(message.topic, message.payload, message.retain, STATE_QOS))
        state.NotTaken();
  }

  // Only the client's thread speaks to libmosquitto, which runs without a thread of its
  // own so that each acknowledgement is written at once (its threaded mode queues every
  // packet for another turn): a write on another thread (a play, the envelope's timer) is
  // sent on the client's next turn, every 5 ms while a play runs.
  void OnWrite(std::uint8_t byte) noexcept override {
    state.Write(byte);
    if (std::this_thread::get_id() == clientThread && !commandsWaiting)
      SendState();
  }

  // Whether more messages wait on the connection: the broker's next ones are read before
  // the state of this one is sent, so that a burst of sets publishes only its last state.
  bool MessagesWaiting() const {
    int waiting = 0;
    const int socket = api->socket(client);
    return !config.broker.tls && socket >= 0 && ::ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0;
  }

  // A QoS 0 message has been written to the connection, or a QoS 1 one acknowledged.
  void OnSent(int id) {
    if (state.Sent(id))
      SendState();
  }

  void Say(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      log(line);
      constexpr std::string_view prefix = "refused: ";
      Publish(ErrorTopic(config.name), line.starts_with(prefix) ? line.substr(prefix.size()) : line, false);
    }
  }

  void Refuse(const StationRefusal& refusal) {
    const std::lock_guard lock(refusalMutex);
    if (std::this_thread::get_id() == clientThread)
      Say(refusals.Refuse(refusal, RefusalLog::Clock::now()));
    else
      runRefusals.push_back(refusal);
  }
  void RefuseOutputFailure(const std::string& what, const OutputError& error) {
    Refuse({what + ": the output failed: " + error.what(), what + ": the output failed"});
  }

  // An output that failed in use; one the station opens itself is opened again.
  void OutputFailed(const std::string& what, const OutputError& error) {
    if (!openOutput) {
      RefuseOutputFailure(what, error);
      return;
    }
    const std::lock_guard lock(goneMutex);
    goneInRun = error.what();
  }

  // Online while the station serves its output; offline with the reason while it is missing.
  void PublishAvailability() {
    if (!claim.Holding() || leaving)
      return;
    Publish(AvailabilityTopic(config.name), missing ? OFFLINE : ONLINE, true);
    if (missing)
      Publish(ErrorTopic(config.name), "the output is missing: " + *missing, false);
  }

  // The output is gone: nothing more is written to it until it is opened again.
  void LoseOutput(const std::string& why) {
    EndRun();
    port->SetObserver(nullptr);
    port = nullptr;
    ownedPort.reset();
    missing = why;
    log("the output is missing: " + why + "; trying again");
    PublishAvailability();
  }

  // Opens the output; false while it is missing. At start, an output that is there but
  // cannot be used ends the station.
  bool OpenOutput(bool atStart) {
    try {
      ownedPort.emplace(openOutput());
    } catch (const StationOutputMissing& error) {
      const bool absent = error.Reason() == OutputError::Reason::Absent || error.Reason() == OutputError::Reason::Gone;
      if (atStart && !absent)
        throw;
      if (missing != error.what()) {
        missing = error.what();
        log("the output is missing: " + *missing + "; trying again");
        PublishAvailability();
      }
      return false;
    }
    port = &*ownedPort;
    outputDevice = port->Facts().device;
    port->SetObserver(this);
    std::optional<std::uint8_t> held = state.Current();
    const std::optional<std::uint8_t> shown = port->Facts().shownAtOpen;
    if (!held && shown)
      state.Write(*shown);
    // An output that cannot tell what it shows (a serial relay board, GPIO lines, a DMX
    // universe, direct I/O, the simulation) is set to 0 when first opened, so that the
    // state published from the first moment is what the lines show.
    if (!held && !shown)
      held = 0;
    // Sent whole: the broker may have been told of another byte meanwhile.
    state.SendWhole();
    if (held) {
      try {
        port->Write(*held);
      } catch (const OutputError& error) {
        missing.reset();
        LoseOutput(error.what());
        return false;
      }
    }
    if (missing)
      log("the output is back: " + port->Description());
    missing.reset();
    PublishAvailability();
    SendState();
    return true;
  }

  // On the client's thread: notices an output that went away (a failed write, its node
  // gone) and tries a missing one again.
  void WatchOutput() {
    if (!openOutput)
      return;
    std::optional<std::string> gone;
    {
      const std::lock_guard lock(goneMutex);
      gone = std::exchange(goneInRun, std::nullopt);
    }
    if (gone && port)
      LoseOutput(*gone);
    const auto now = std::chrono::steady_clock::now();
    if (now < outputCheckDue)
      return;
    outputCheckDue = now + OUTPUT_RETRY;
    struct stat node {};
    if (port && !outputDevice.empty() && ::stat(outputDevice.c_str(), &node) != 0 && errno == ENOENT)
      LoseOutput(outputDevice + " is gone");
    else if (!port)
      OpenOutput(false);
  }

  // The safety envelope: each rule that switched a line off or holds one off is said on
  // the error topic, a flood of them with its count as for refusals.
  void OnEnvelope(const EnvelopeHolds&, std::span<const EnvelopeAct> acts) noexcept override {
    {
      const std::lock_guard lock(attributesMutex);
      for (const EnvelopeAct& act : acts)
        if (act.line < lastActs.size()) {
          lastActs[act.line] = act;
          attributesDue = static_cast<std::uint8_t>(static_cast<unsigned>(attributesDue) | 1u << act.line);
        }
    }
    for (const EnvelopeAct& act : acts) {
      if (act.what == EnvelopeAct::What::CameOn)
        continue;
      // Appended piece by piece: chains of string + string trip GCC 12's -Wrestrict at -O3.
      std::string said = RuleName(act.rule);
      said.append(act.what == EnvelopeAct::What::SwitchedOff ? " switched D" : " holds D");
      said.append(std::to_string(act.line)).append(" off");
      std::string kind = "the envelope's ";
      kind.append(RuleName(act.rule));
      try {
        Refuse({said, kind});
      } catch (const std::exception&) {
        // Told nowhere rather than stop the writer or the envelope's timer.
      }
    }
  }

  // On the client's thread: the attributes of the lines a rule acted on since, or of all.
  void PublishAttributes(bool all) {
    if (!claim.Holding() || leaving)
      return;
    std::array<std::optional<EnvelopeAct>, 8> acts;
    std::uint8_t due = 0;
    {
      const std::lock_guard lock(attributesMutex);
      acts = lastActs;
      due = all ? std::uint8_t{0xff} : attributesDue;
      attributesDue = 0;
    }
    for (int line = 0; line < 8; ++line)
      if ((due >> line) & 1)
        Publish(LineAttributesTopic(config.name, line),
                LineAttributesPayload(config.envelope, line, acts[static_cast<std::size_t>(line)]), true);
  }

  // Ends the run in progress, if any, with its 0.
  void EndRun() {
    if (!run.joinable())
      return;
    stopRun.store(true);
    run.join();
    stopRun.store(false);
  }

  // On the client's thread: ON when a play starts, OFF once the run has ended, the run's
  // worst lateness just before that OFF; whole when the broker or Home Assistant may not
  // know them.
  void SayRunning(bool whole) {
    const bool now = running.load();
    if ((now == runningSaid && !whole) || !claim.Holding() || leaving)
      return;
    if (const long long worst = runLateness.exchange(-1); worst >= 0)
      latenessSaid = LatenessPayload(std::chrono::nanoseconds(worst));
    if (latenessSaid && !now && (whole || runningSaid))
      Publish(LatenessTopic(config.name), *latenessSaid, true);
    if (Publish(RunningTopic(config.name), now ? "ON" : "OFF", true))
      runningSaid = now;
  }

  void Play(std::string script) {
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
      running.store(false);
    });
  }

  // The scripts folder's commands: a choice, or a play of one of its files by name. A
  // name that is refused leaves a run in progress alone.
  void HandleScript(const StationCommand& command) {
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

  void Handle(const StationCommand& command) {
    if (command.kind == StationCommand::Kind::ChooseScript || command.kind == StationCommand::Kind::PlayChosen ||
        command.kind == StationCommand::Kind::PlayFile) {
      HandleScript(command);
      return;
    }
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

  void OnConnect(int code) {
    if (code == 4 || code == 5) {
      // A wrong password or user stays wrong: no use trying again.
      leaving.emplace(config.password.empty() ? "mqtt-user" : "mqtt-password-file",
                      "the broker at " + Broker() + " refused " +
                          (config.user.empty() ? "a station without a user" : "the user " + config.user) +
                          (config.password.empty() ? "" : " with this password") + ": " +
                          api->connackText(code));
      return;
    }
    if (code != 0) {
      log(std::string("the broker refused the connection: ") + api->connackText(code));
      return;
    }
    retry = config.firstRetry;
    toldUnreachable = false;
    // The name is served once no other station holds it (NameClaim).
    claim.Restart();
    state.Connected();
    const std::string instance = InstanceTopic(config.name);
    api->subscribe(client, nullptr, instance.c_str(), COMMAND_QOS);
    Publish(instance, claim.ClaimPayload(), false);
  }

  void Take(NameClaim::Step step) {
    switch (step) {
    case NameClaim::Step::None:
      return;
    case NameClaim::Step::Answer:
      Publish(InstanceTopic(config.name), claim.HeldPayload(), true);
      return;
    case NameClaim::Step::Taken:
      leaving.emplace("mqtt-name", "another station holds the name " + config.name + " on " + Broker() +
                                       " (its instance " + claim.Other() + "); give this one another name");
      return;
    case NameClaim::Step::Hold:
      break;
    }
    log("connected to " + Broker() + " as " + config.name);
    Publish(InstanceTopic(config.name), claim.HeldPayload(), true);
    for (const std::string& pattern : StationSubscriptions(config.name, scripts.has_value()))
      api->subscribe(client, nullptr, pattern.c_str(), COMMAND_QOS);
    api->subscribe(client, nullptr, std::string(HOME_ASSISTANT_STATUS).c_str(), COMMAND_QOS);
    PublishAvailability();
    PublishDiscovery();
    PublishAttributes(true);
    state.SetOnline(true);
    SendState();
    SayRunning(true);
    if (!chosenScript.empty())
      Publish(ChosenScriptTopic(config.name), chosenScript, true);
  }

  // Home Assistant's switches, their device named by the kind of output.
  void PublishDiscovery() {
    DiscoveryDevice device;
    if (port && port->Facts().kind)
      device.model = std::string(port->Facts().kind->scheme);
    device.version = BAIRO_VERSION;
    for (const StationMessage& message :
         DiscoveryMessages(config.name, config.lineNames, device, scripts ? scripts->Scripts() : std::vector<std::string>{}))
      Publish(message.topic, message.payload, message.retain);
  }

  // The broker is gone (once per loss, however it was noticed); false when it was not
  // reached in the first place.
  bool Lost() {
    if (!state.SetOnline(false))
      return false;
    if (leaving)
      return true;
    log("lost the broker" + std::string(config.zeroWhenLost ? "; writing 0" : ""));
    if (!config.zeroWhenLost)
      return true;
    try {
      EndRun();
      if (port)
        port->Write(0);
    } catch (const OutputError& error) {
      log(std::string("the output failed: ") + error.what());
    }
    return true;
  }

  void OnMessage(const mosquitto_message& message) {
    const std::string_view payload(static_cast<const char*>(message.payload),
                                   static_cast<std::size_t>(std::max(0, message.payloadlen)));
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
      OutputFailed("a command", error);
    }
  }

  void SetUp() {
    api = LoadMosquitto();
    if (!api)
      throw StationError(std::string("cannot load ") + MOSQUITTO_LIBRARY_NAME + " (install libmosquitto1)");
    // An id of this station's own: another client of the same name cannot take its place.
    client = api->create(("bairo-" + config.name + "-" + claim.Instance()).c_str(), true, this);
    if (!client)
      throw StationError(std::string("cannot make an MQTT client: ") + std::strerror(errno));
    api->threadedSet(client, false); // see OnWrite
    clientThread = std::this_thread::get_id();
    api->intOption(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Each set is answered at once (its acknowledgement and the new state), not held back
    // until the broker acknowledges the previous segment.
    api->intOption(client, MOSQ_OPT_TCP_NODELAY, 1);
    const std::string available = AvailabilityTopic(config.name);
    api->willSet(client, available.c_str(), static_cast<int>(OFFLINE.size()), OFFLINE.data(), COMMAND_QOS,
                 true);
    if (!config.user.empty())
      api->usernamePasswordSet(client, config.user.c_str(),
                               config.password.empty() ? nullptr : config.password.c_str());
    if (config.broker.tls) {
      if (!config.caFile.empty())
        if (const std::optional<std::string> problem = AuthorityFileProblem(config.caFile))
          throw StationUnusable("mqtt-ca-file", *problem);
      const int error = config.caFile.empty()
                            ? api->tlsSet(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                            : api->tlsSet(client, config.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
      if (error != MOSQ_ERR_SUCCESS)
        throw StationError("cannot use TLS" + (config.caFile.empty() ? "" : " with " + config.caFile) + ": " +
                           ErrorText(error));
    }
    api->connectCallbackSet(
        client, [](mosquitto*, void* self, int code) { static_cast<Impl*>(self)->OnConnect(code); });
    api->disconnectCallbackSet(client, [](mosquitto*, void* self, int) { static_cast<Impl*>(self)->Lost(); });
    api->unsubscribeCallbackSet(client, [](mosquitto*, void* self, int) { --static_cast<Impl*>(self)->unanswered; });
    api->publishCallbackSet(client, [](mosquitto*, void* self, int id) { static_cast<Impl*>(self)->OnSent(id); });
    api->messageCallbackSet(client, [](mosquitto*, void* self, const mosquitto_message* message) {
      static_cast<Impl*>(self)->OnMessage(*message);
    });
    if (port)
      port->SetObserver(this);
  }

  // Said once for each time the broker cannot be reached, until it is again.
  void TellUnreachable(int error) {
    if (toldUnreachable)
      return;
    toldUnreachable = true;
    const std::string why = error == MOSQ_ERR_TLS
                                ? TlsFailureInWords(config.broker.host, config.broker.port, config.caFile)
                                : ErrorText(error);
    log("cannot reach " + Broker() + ": " + why + "; trying again");
  }

  // Before a station that leaves the name to another disconnects: nothing more is sent to
  // it, since a message that meets the closed connection would have its disconnect lost
  // and the broker say offline for the station that stays.
  void Unsubscribe() {
    std::vector<std::string> patterns = StationSubscriptions(config.name, scripts.has_value());
    patterns.push_back(InstanceTopic(config.name));
    for (const std::string& pattern : patterns)
      if (api->unsubscribe(client, nullptr, pattern.c_str()) == MOSQ_ERR_SUCCESS)
        ++unanswered;
    for (int turn = 0; turn < 50 && unanswered > 0 && api->loop(client, 20, 1) == MOSQ_ERR_SUCCESS; ++turn) {
    }
  }

  void Serve(const std::atomic<bool>& stop) {
    if (!config.scriptsFolder.empty()) {
      try {
        scripts.emplace(config.scriptsFolder);
      } catch (const std::runtime_error& error) {
        throw StationUnusable("mqtt-scripts", error.what());
      }
    }
    if (openOutput && !port)
      OpenOutput(true);
    SetUp();
    retry = config.firstRetry;
    bool connecting = true; // the first attempt
    bool open = false;
    while (!stop.load() && !leaving) {
      if (!open) {
        const int error = connecting ? api->connectAsync(client, config.broker.host.c_str(),
                                                         config.broker.port, KEEP_ALIVE_SECONDS)
                                     : api->reconnectAsync(client);
        connecting = false;
        if (error != MOSQ_ERR_SUCCESS) {
          TellUnreachable(error);
          WaitUnlessStopped(stop, retry);
          retry = std::min(retry * 2, config.longestRetry);
          continue;
        }
        open = true;
      }
      // A turn of 5 ms while a play writes: its latest state goes out within that.
      const bool playing = running.load();
      const int error = api->loop(client, playing ? 5 : 100, 1);
      if (!MessagesWaiting()) {
        commandsWaiting = false;
        SendState();
      }
      Take(claim.Due(NameClaim::Clock::now()));
      SayRunning(false);
      PublishAttributes(false);
      WatchOutput();
      {
        const std::lock_guard lock(refusalMutex);
        for (const StationRefusal& refusal : runRefusals)
          Say(refusals.Refuse(refusal, RefusalLog::Clock::now()));
        runRefusals.clear();
        Say(refusals.Due(RefusalLog::Clock::now()));
      }
      if (error != MOSQ_ERR_SUCCESS && !leaving) {
        open = false;
        // A connection that failed before the broker took it (TLS, a refused sign-in).
        if (!Lost())
          TellUnreachable(error);
        WaitUnlessStopped(stop, retry);
        retry = std::min(retry * 2, config.longestRetry);
      }
    }
    EndRun();
    if (open && claim.Holding() && !leaving) {
      SayRunning(false);
      state.SetOnline(false);
      // No holder of the name is left to answer a claim.
      Publish(InstanceTopic(config.name), "", true);
      Publish(AvailabilityTopic(config.name), OFFLINE, true);
      // Sends what is queued, the offline first, before the disconnect.
      for (int turn = 0; turn < 10 && api->loop(client, 20, 1) == MOSQ_ERR_SUCCESS; ++turn) {
      }
    }
    if (open && leaving)
      Unsubscribe();
    if (open) {
      // A disconnect of its own, sent before the connection closes: the broker keeps the
      // last will to itself.
      // Written, not read: a message read now (a holder's answer) could close the
      // connection before the disconnect is sent.
      api->disconnect(client);
      for (int turn = 0; turn < 50 && api->loopWrite(client, 1) == MOSQ_ERR_SUCCESS; ++turn) {
      }
    }
    if (leaving)
      throw *leaving;
  }

  ~Impl() override {
    EndRun();
    if (client) {
      if (port)
        port->SetObserver(nullptr);
      api->destroy(client);
    }
  }
};

CStation::CStation(CParallelPort& port, IDelay& delay, StationConfig config,
                   std::function<void(const std::string&)> log)
    : m_impl(std::make_unique<Impl>(&port, nullptr, delay, std::move(config), std::move(log))) {}

CStation::CStation(StationOutputOpener openOutput, IDelay& delay, StationConfig config,
                   std::function<void(const std::string&)> log)
    : m_impl(std::make_unique<Impl>(nullptr, std::move(openOutput), delay, std::move(config), std::move(log))) {}

CStation::~CStation() = default;

void CStation::Serve(const std::atomic<bool>& stop) { m_impl->Serve(stop); }
