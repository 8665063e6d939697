// SPDX-License-Identifier: MIT
#include "station/station.h"

#include "mosquittolibrary.h"
#include "script/scriptrunner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int QOS = 1;
constexpr int KEEP_ALIVE_SECONDS = 30;

// Waits up to length, ending early when stop is set.
void WaitUnlessStopped(const std::atomic<bool>& stop, std::chrono::milliseconds length) {
  const auto end = std::chrono::steady_clock::now() + length;
  while (!stop.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
}

} // namespace

struct CStation::Impl final : IWriteObserver {
  Impl(CParallelPort& servedPort, IDelay& runDelay, StationConfig stationConfig,
       std::function<void(const std::string&)> logLine)
      : port(servedPort), delay(runDelay), config(std::move(stationConfig)), log(std::move(logLine)),
        current(servedPort.Facts().shownAtOpen) {}

  CParallelPort& port;
  IDelay& delay;
  const StationConfig config;
  const std::function<void(const std::string&)> log;
  const MosquittoLibrary* api = nullptr;
  mosquitto* client = nullptr;

  // The byte on the port and what of it the broker holds; guarded, since the run's
  // thread writes as well as the client's.
  std::mutex stateMutex;
  std::optional<std::uint8_t> current;
  std::optional<std::uint8_t> published;
  bool online = false;

  std::thread run;
  std::atomic<bool> stopRun{false};
  std::chrono::milliseconds retry{0};
  bool toldUnreachable = false;

  std::string ErrorText(int error) const {
    return error == MOSQ_ERR_ERRNO ? std::strerror(errno) : api->errorText(error);
  }

  void Publish(const std::string& topic, std::string_view payload, bool retain) {
    api->publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), QOS,
                 retain);
  }

  void PublishState(const std::optional<std::uint8_t>& previous) {
    for (const StationMessage& message : StateMessages(config.name, *current, previous))
      Publish(message.topic, message.payload, message.retain);
    published = current;
  }

  void OnWrite(std::uint8_t byte) noexcept override {
    const std::lock_guard lock(stateMutex);
    current = byte;
    if (online)
      PublishState(published);
  }

  void Refuse(const std::string& why) {
    log("refused: " + why);
    Publish(ErrorTopic(config.name), why, false);
  }

  // Ends the run in progress, if any, with its 0.
  void EndRun() {
    if (!run.joinable())
      return;
    stopRun.store(true);
    run.join();
    stopRun.store(false);
  }

  void Play(std::string script) {
    run = std::thread([this, script = std::move(script)] {
      try {
        CScriptRunner(port, delay).RunFileBytes(script, config.repeat, &stopRun);
      } catch (const OutputError& error) {
        Refuse(std::string("play: the output failed: ") + error.what());
      }
    });
  }

  void Handle(const StationCommand& command) {
    EndRun();
    switch (command.kind) {
    case StationCommand::Kind::Set:
      port.Write(command.byte);
      break;
    case StationCommand::Kind::LineSet: {
      std::uint8_t byte = 0;
      {
        const std::lock_guard lock(stateMutex);
        byte = current.value_or(0);
      }
      const auto bit = static_cast<std::uint8_t>(1u << command.line);
      port.Write(command.on ? byte | bit : byte & ~bit);
      break;
    }
    case StationCommand::Kind::Play:
      Play(command.script);
      break;
    case StationCommand::Kind::Stop:
      break;
    }
  }

  void OnConnect(int code) {
    if (code != 0) {
      log(std::string("the broker refused the connection: ") + api->connackText(code));
      return;
    }
    retry = config.firstRetry;
    toldUnreachable = false;
    log("connected to " + config.broker.host + ":" + std::to_string(config.broker.port) + " as " +
        config.name);
    for (const std::string& pattern : StationSubscriptions(config.name))
      api->subscribe(client, nullptr, pattern.c_str(), QOS);
    Publish(AvailabilityTopic(config.name), ONLINE, true);
    for (const StationMessage& message : DiscoveryMessages(config.name))
      Publish(message.topic, message.payload, message.retain);
    const std::lock_guard lock(stateMutex);
    online = true;
    // A broker that was restarted may hold nothing: the whole state again.
    if (current)
      PublishState(std::nullopt);
  }

  // The broker is gone (once per loss, however it was noticed); false when it was not
  // reached in the first place.
  bool Lost() {
    {
      const std::lock_guard lock(stateMutex);
      if (!online)
        return false;
      online = false;
    }
    log("lost the broker" + std::string(config.zeroWhenLost ? "; writing 0" : ""));
    if (!config.zeroWhenLost)
      return true;
    try {
      EndRun();
      port.Write(0);
    } catch (const OutputError& error) {
      log(std::string("the output failed: ") + error.what());
    }
    return true;
  }

  void OnMessage(const mosquitto_message& message) {
    const std::string_view payload(static_cast<const char*>(message.payload),
                                   static_cast<std::size_t>(std::max(0, message.payloadlen)));
    const StationReading reading = ReadStationMessage(config.name, message.topic, payload);
    if (!reading.command) {
      Refuse(reading.refusal.why);
      return;
    }
    try {
      Handle(*reading.command);
    } catch (const OutputError& error) {
      Refuse(std::string("the output failed: ") + error.what());
    }
  }

  void SetUp() {
    api = LoadMosquitto();
    if (!api)
      throw StationError(std::string("cannot load ") + MOSQUITTO_LIBRARY_NAME + " (install libmosquitto1)");
    client = api->create(("bairo-" + config.name).c_str(), true, this);
    if (!client)
      throw StationError(std::string("cannot make an MQTT client: ") + std::strerror(errno));
    api->threadedSet(client, true);
    api->intOption(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const std::string available = AvailabilityTopic(config.name);
    api->willSet(client, available.c_str(), static_cast<int>(OFFLINE.size()), OFFLINE.data(), QOS, true);
    if (!config.user.empty())
      api->usernamePasswordSet(client, config.user.c_str(),
                               config.password.empty() ? nullptr : config.password.c_str());
    if (config.broker.tls) {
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
    api->messageCallbackSet(client, [](mosquitto*, void* self, const mosquitto_message* message) {
      static_cast<Impl*>(self)->OnMessage(*message);
    });
    port.SetObserver(this);
  }

  void Serve(const std::atomic<bool>& stop) {
    SetUp();
    retry = config.firstRetry;
    bool connecting = true; // the first attempt
    bool open = false;
    // Said once for each time the broker cannot be reached, until it is again.
    const auto tellUnreachable = [this](int error) {
      if (!toldUnreachable)
        log("cannot reach " + config.broker.host + ":" + std::to_string(config.broker.port) + ": " +
            ErrorText(error) + "; trying again");
      toldUnreachable = true;
    };
    while (!stop.load()) {
      if (!open) {
        const int error = connecting ? api->connectAsync(client, config.broker.host.c_str(),
                                                         config.broker.port, KEEP_ALIVE_SECONDS)
                                     : api->reconnectAsync(client);
        connecting = false;
        if (error != MOSQ_ERR_SUCCESS) {
          tellUnreachable(error);
          WaitUnlessStopped(stop, retry);
          retry = std::min(retry * 2, config.longestRetry);
          continue;
        }
        open = true;
      }
      const int error = api->loop(client, 100, 1);
      if (error != MOSQ_ERR_SUCCESS) {
        open = false;
        // A connection that failed before the broker took it (TLS, a refused sign-in).
        if (!Lost())
          tellUnreachable(error);
        WaitUnlessStopped(stop, retry);
        retry = std::min(retry * 2, config.longestRetry);
      }
    }
    EndRun();
    if (open) {
      {
        const std::lock_guard lock(stateMutex);
        online = false;
      }
      Publish(AvailabilityTopic(config.name), OFFLINE, true);
      // Sends what is queued, the offline first, before the disconnect.
      for (int turn = 0; turn < 10 && api->loop(client, 20, 1) == MOSQ_ERR_SUCCESS; ++turn) {
      }
      api->disconnect(client);
      api->loop(client, 20, 1);
    }
  }

  ~Impl() override {
    EndRun();
    if (client) {
      port.SetObserver(nullptr);
      api->destroy(client);
    }
  }
};

CStation::CStation(CParallelPort& port, IDelay& delay, StationConfig config,
                   std::function<void(const std::string&)> log)
    : m_impl(std::make_unique<Impl>(port, delay, std::move(config), std::move(log))) {}

CStation::~CStation() = default;

void CStation::Serve(const std::atomic<bool>& stop) { m_impl->Serve(stop); }
