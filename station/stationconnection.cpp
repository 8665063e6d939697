// SPDX-License-Identifier: MIT
#include "stationimpl.h"

#include "stationtls.h"

#include <algorithm>

namespace {

// Waits up to length, ending early when stop is set.
void WaitUnlessStopped(const std::atomic<bool>& stop, std::chrono::milliseconds length) {
  // Sleeps at most 20 ms at a time, so a stop is noticed within about that. The steady clock keeps
  // a change of the system time from stretching the wait.
  const auto end = std::chrono::steady_clock::now() + length;
  while (!stop.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
}

} // namespace

// Makes the client and sets all its options before Serve connects. Must run on the thread that
// will turn the loop, since that thread's id is kept here.
void CStation::Impl::SetUp() {
  api = LoadMosquitto();
  if (!api)
    throw StationError(std::string("cannot load ") + MOSQUITTO_LIBRARY_NAME + " (install libmosquitto1)");
  // An id of this station's own: another client of the same name cannot take its place.
  client = api->create(("bairo-" + config.name + "-" + claim.Instance()).c_str(), true, this);
  if (!client)
    throw StationError(std::string("cannot make an MQTT client: ") + std::strerror(errno));
  api->threadedSet(client, false); // see OnWrite
  // Refuse compares with this to tell the client's thread from the play thread.
  clientThread = std::this_thread::get_id();
  api->intOption(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Each set is answered at once (its acknowledgement and the new state), not held back
  // until the broker acknowledges the previous segment.
  api->intOption(client, MOSQ_OPT_TCP_NODELAY, 1);
  // The last will travels in the connect request, so it must be set before connecting. The broker
  // publishes the offline itself if the connection drops without a disconnect.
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
    // Without a file of its own the station takes the authorities in the system's folder; with
    // one, only those in that file.
    const int error = config.caFile.empty()
                          ? api->tlsSet(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                          : api->tlsSet(client, config.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (error != MOSQ_ERR_SUCCESS)
      throw StationError("cannot use TLS" + (config.caFile.empty() ? "" : " with " + config.caFile) + ": " +
                         ErrorText(error));
  }
  // Each callback gets back the pointer given to create, which is this object. They run inside the
  // loop calls, on Serve's thread.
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

// Runs until stop is set or a callback fills leaving, connecting again after each loss. On the way
// out it ends the play, says offline if it holds the name, disconnects, and only then throws the
// reason for leaving.
void CStation::Impl::Serve(const std::atomic<bool>& stop) {
  if (!config.scriptsFolder.empty()) {
    try {
      scripts.emplace(config.scriptsFolder);
    } catch (const std::runtime_error& error) {
      throw StationUnusable("mqtt-scripts", error.what());
    }
  }
  // Opened before SetUp, which registers this object as the observer of whatever port exists by
  // then.
  if (openOutput && !port)
    OpenOutput(true);
  SetUp();
  retry = config.firstRetry;
  bool connecting = true; // the first attempt
  bool open = false;
  while (!stop.load() && !leaving) {
    if (!open) {
      // The first attempt gives the client its host and port; later ones reuse them.
      const int error = connecting ? api->connectAsync(client, config.broker.host.c_str(),
                                                       config.broker.port, KEEP_ALIVE_SECONDS)
                                   : api->reconnectAsync(client);
      connecting = false;
      if (error != MOSQ_ERR_SUCCESS) {
        TellUnreachable(error);
        WaitUnlessStopped(stop, retry);
        // The wait doubles up to the longest: with a first retry of 1 s and a longest of 5 s, the
        // waits are 1, 2, 4, 5, 5 s. OnConnect sets it back once the broker accepts.
        retry = std::min(retry * 2, config.longestRetry);
        continue;
      }
      open = true;
    }
    // A turn of 5 ms while a play writes: its latest state goes out within that.
    const bool playing = running.load();
    const int error = api->loop(client, playing ? 5 : 100, 1);
    // While more messages wait, the state is held back here, so a burst of commands is followed by
    // the state it ended in.
    if (!MessagesWaiting()) {
      commandsWaiting = false;
      SendState();
    }
    // A claim can also be settled by time passing, without any message, so it is asked on every
    // turn.
    Take(claim.Due(NameClaim::Clock::now()));
    SayRunning(false);
    PublishAttributes(false);
    WatchOutput();
    {
      // The play thread adds to this list in Refuse, hence the lock.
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
  // Only the holder of the name may say offline: otherwise these topics belong to another station,
  // and this would mark that one as gone.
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
  // Callbacks only record the reason, as they cannot throw through the C library. It is thrown
  // here, after the play has ended and the connection is closed.
  if (leaving)
    throw *leaving;
}

// In MQTT 3.1.1, code 4 is a bad user name or password and 5 is not authorised; both end Serve
// through leaving. Other refusals are logged.
void CStation::Impl::OnConnect(int code) {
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
  // An accepted connection starts the waits from the shortest again and lets the next outage be
  // reported.
  retry = config.firstRetry;
  toldUnreachable = false;
  // The name is served once no other station holds it (NameClaim).
  claim.Restart();
  state.Connected();
  const std::string instance = InstanceTopic(config.name);
  // Subscribed before the claim is published, so that a holder's answer to it is not missed.
  api->subscribe(client, nullptr, instance.c_str(), COMMAND_QOS);
  Publish(instance, claim.ClaimPayload(), false);
}

// Carries out what the name claim decided, after a message on the instance topic or after time has
// passed. Only Hold goes on past the switch, to bring the station online.
void CStation::Impl::Take(NameClaim::Step step) {
  switch (step) {
  case NameClaim::Step::None:
    return;
  case NameClaim::Step::Answer:
    Publish(InstanceTopic(config.name), claim.HeldPayload(), true);
    return;
  case NameClaim::Step::Taken:
    // Recorded, not thrown: this may be running in a callback. Serve's loop sees it and ends.
    leaving.emplace("mqtt-name", "another station holds the name " + config.name + " on " + Broker() +
                                     " (its instance " + claim.Other() + "); give this one another name");
    return;
  case NameClaim::Step::Hold:
    break;
  }
  log("connected to " + Broker() + " as " + config.name);
  Publish(InstanceTopic(config.name), claim.HeldPayload(), true);
  // Command topics are subscribed only once the name is held, so a station still claiming it gets
  // no commands meant for the holder. The script topics depend on a scripts folder being set.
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

// Answers whether this call took the station offline. Both the disconnect callback and Serve's
// loop call it for one loss, and the SetOnline check lets only the first log and write 0.
bool CStation::Impl::Lost() {
  if (!state.SetOnline(false))
    return false;
  if (leaving)
    return true;
  log("lost the broker" + std::string(config.zeroWhenLost ? "; writing 0" : ""));
  if (!config.zeroWhenLost)
    return true;
  try {
    // The play ends before the 0 is written, or its next write would replace the 0.
    EndRun();
    if (port)
      port->Write(0);
  } catch (const OutputError& error) {
    log(std::string("the output failed: ") + error.what());
  }
  return true;
}

// Says it once per outage, however many attempts fail; OnConnect clears the flag.
void CStation::Impl::TellUnreachable(int error) {
  if (toldUnreachable)
    return;
  toldUnreachable = true;
  const std::string why = error == MOSQ_ERR_TLS
                              ? TlsFailureInWords(config.broker.host, config.broker.port, config.caFile)
                              : ErrorText(error);
  log("cannot reach " + Broker() + ": " + why + "; trying again");
}

// Withdraws the subscriptions and waits for the broker's answers, for at most 50 turns of up to 20
// ms, about 1 s. Only requests the client accepted are counted, and the unsubscribe callback
// counts them down.
void CStation::Impl::Unsubscribe() {
  std::vector<std::string> patterns = StationSubscriptions(config.name, scripts.has_value());
  patterns.push_back(InstanceTopic(config.name));
  for (const std::string& pattern : patterns)
    if (api->unsubscribe(client, nullptr, pattern.c_str()) == MOSQ_ERR_SUCCESS)
      ++unanswered;
  for (int turn = 0; turn < 50 && unanswered > 0 && api->loop(client, 20, 1) == MOSQ_ERR_SUCCESS; ++turn) {
  }
}

CStation::Impl::~Impl() {
  // Joined first: the play thread uses the port and this object, and destroying a joinable
  // std::thread ends the program.
  EndRun();
  if (client) {
    // The port may belong to the caller and outlive the station, so it must not keep a pointer to
    // this object.
    if (port)
      port->SetObserver(nullptr);
    api->destroy(client);
  }
}

// The caller keeps ownership of the port. The other constructor starts without one, and Serve
// opens it.
CStation::CStation(CParallelPort& port, IDelay& delay, StationConfig config,
                   std::function<void(const std::string&)> log)
    : m_impl(std::make_unique<Impl>(&port, nullptr, delay, std::move(config), std::move(log))) {}

CStation::CStation(StationOutputOpener openOutput, IDelay& delay, StationConfig config,
                   std::function<void(const std::string&)> log)
    : m_impl(std::make_unique<Impl>(nullptr, std::move(openOutput), delay, std::move(config), std::move(log))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
CStation::~CStation() = default;

void CStation::Serve(const std::atomic<bool>& stop) { m_impl->Serve(stop); }
