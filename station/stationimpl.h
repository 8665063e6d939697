// SPDX-License-Identifier: MIT
#pragma once

// A station's workings, for the files that each do one part of them: the connection and
// its loop (stationconnection.cpp), the commands and plays (stationcommands.cpp), the state
// and availability (stationpublishing.cpp), what Home Assistant is told besides
// (homeassistant.cpp), and an output the station opens itself (servedoutput.cpp).

#include "mosquittolibrary.h"
#include "scriptsfolder.h"
#include "station/nameclaim.h"
#include "station/refusallog.h"
#include "station/station.h"
#include "station/stationstate.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct CStation::Impl final : IWriteObserver {
  // Commands, availability and the name's claim are delivered at least once; the state is
  // retained, so the latest always reaches the broker, and is sent at QoS 0: the broker's
  // acknowledgements of each state message would queue behind the station's own traffic.
  static constexpr int COMMAND_QOS = 1;
  static constexpr int STATE_QOS = 0;
  static constexpr int KEEP_ALIVE_SECONDS = 30;

  Impl(CParallelPort* servedPort, StationOutputOpener opener, IDelay& runDelay, StationConfig stationConfig,
       std::function<void(const std::string&)> logLine)
      : port(servedPort), openOutput(std::move(opener)), delay(runDelay), config(std::move(stationConfig)),
        log(std::move(logLine)), state(config.name, port ? port->Facts().shownAtOpen : std::nullopt) {}
  ~Impl() override;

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

  static std::string InstanceTopic(std::string_view name) { return "bairo/" + std::string(name) + "/instance"; }

  // The connection (stationconnection.cpp).
  void SetUp();
  void Serve(const std::atomic<bool>& stop);
  void OnConnect(int code);
  // The name's claim took a step: answered, held (the station then serves), or taken.
  void Take(NameClaim::Step step);
  // The broker is gone (once per loss, however it was noticed); false when it was not
  // reached in the first place.
  bool Lost();
  // Said once for each time the broker cannot be reached, until it is again.
  void TellUnreachable(int error);
  // Before a station that leaves the name to another disconnects: nothing more is sent to
  // it, since a message that meets the closed connection would have its disconnect lost
  // and the broker say offline for the station that stays.
  void Unsubscribe();

  // The commands (stationcommands.cpp).
  void OnMessage(const mosquitto_message& message);
  void Handle(const StationCommand& command);
  // The scripts folder's commands: a choice, or a play of one of its files by name. A
  // name that is refused leaves a run in progress alone.
  void HandleScript(const StationCommand& command);
  void Play(std::string script);
  // Ends the run in progress, if any, with its 0.
  void EndRun();
  // A refusal, said on the client's thread and on the error topic; from another thread it
  // waits for the client's next turn.
  void Refuse(const StationRefusal& refusal);
  void RefuseOutputFailure(const std::string& what, const OutputError& error);
  // What the refusals' log says, in the log and on the error topic.
  void Say(const std::vector<std::string>& lines);

  // The state and availability (stationpublishing.cpp).
  // On the client's thread: a QoS 0 message may be written, and OnSent called, before the
  // call returns.
  bool Publish(const std::string& topic, std::string_view payload, bool retain, int qos = COMMAND_QOS);
  // The state that changed, on the client's thread (StationState).
  void SendState();
  // Only the client's thread speaks to libmosquitto, which runs without a thread of its
  // own so that each acknowledgement is written at once (its threaded mode queues every
  // packet for another turn): a write on another thread (a play, the envelope's timer) is
  // sent on the client's next turn, every 5 ms while a play runs.
  void OnWrite(std::uint8_t byte) noexcept override;
  // Whether more messages wait on the connection: the broker's next ones are read before
  // the state of this one is sent, so that a burst of sets publishes only its last state.
  bool MessagesWaiting() const;
  // A QoS 0 message has been written to the connection, or a QoS 1 one acknowledged.
  void OnSent(int id);
  // Online while the station serves its output; offline with the reason while it is missing.
  void PublishAvailability();

  // What Home Assistant is told besides the state (homeassistant.cpp).
  // Home Assistant's switches, their device named by the kind of output.
  void PublishDiscovery();
  // The safety envelope: each rule that switched a line off or holds one off is said on
  // the error topic, a flood of them with its count as for refusals.
  void OnEnvelope(const EnvelopeHolds&, std::span<const EnvelopeAct> acts) noexcept override;
  // On the client's thread: the attributes of the lines a rule acted on since, or of all.
  void PublishAttributes(bool all);
  // On the client's thread: ON when a play starts, OFF once the run has ended, the run's
  // worst lateness just before that OFF; whole when the broker or Home Assistant may not
  // know them.
  void SayRunning(bool whole);

  // An output the station opens itself (servedoutput.cpp).
  // An output that failed in use; one the station opens itself is opened again.
  void OutputFailed(const std::string& what, const OutputError& error);
  // The output is gone: nothing more is written to it until it is opened again.
  void LoseOutput(const std::string& why);
  // Opens the output; false while it is missing. At start, an output that is there but
  // cannot be used ends the station.
  bool OpenOutput(bool atStart);
  // On the client's thread: notices an output that went away (a failed write, its node
  // gone) and tries a missing one again.
  void WatchOutput();
};
