// SPDX-License-Identifier: MIT
#include "mosquittolibrary.h"
#include "station/station.h"
#include "stationtls.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>

namespace {

// What the callbacks report while Forget turns the loop. All of it is touched on one thread, so it
// needs no lock.
struct Forgetting {
  const MosquittoLibrary* api = nullptr;
  // Empty until the broker answers, which keeps "no answer yet" apart from 0, an accepted
  // connection.
  std::optional<int> connack;
  // Message ids published and not yet acknowledged.
  std::set<int> unacknowledged;
  bool lost = false;
};

} // namespace

// Removes the station's retained messages from the broker: connects, publishes an empty message to
// each retained topic, waits for the acknowledgements and disconnects. Any step that fails throws,
// and topics cleared by then stay cleared.
void CStation::Forget(const StationConfig& config) {
  Forgetting forgetting;
  const MosquittoLibrary* api = LoadMosquitto();
  if (!api)
    throw StationError(std::string("cannot load ") + MOSQUITTO_LIBRARY_NAME + " (install libmosquitto1)");
  forgetting.api = api;
  // Declared after forgetting and so destroyed before it: the client holds a pointer to it for its
  // callbacks. The deleter also frees the client when a later step throws.
  const std::unique_ptr<mosquitto, void (*)(mosquitto*)> client(
      api->create(("bairo-" + config.name + "-forget").c_str(), true, &forgetting), api->destroy);
  if (!client)
    throw StationError(std::string("cannot make an MQTT client: ") + std::strerror(errno));
  api->intOption(client.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!config.user.empty())
    api->usernamePasswordSet(client.get(), config.user.c_str(),
                             config.password.empty() ? nullptr : config.password.c_str());
  if (config.broker.tls) {
    if (!config.caFile.empty())
      if (const std::optional<std::string> problem = AuthorityFileProblem(config.caFile))
        throw StationUnusable("mqtt-ca-file", *problem);
    if (api->tlsSet(client.get(), config.caFile.empty() ? nullptr : config.caFile.c_str(),
                    config.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                    nullptr) != MOSQ_ERR_SUCCESS)
      throw StationError("cannot use TLS" + (config.caFile.empty() ? "" : " with " + config.caFile));
  }
  api->connectCallbackSet(client.get(), [](mosquitto*, void* self, int code) {
    static_cast<Forgetting*>(self)->connack = code;
  });
  api->disconnectCallbackSet(client.get(),
                             [](mosquitto*, void* self, int) { static_cast<Forgetting*>(self)->lost = true; });
  api->publishCallbackSet(client.get(), [](mosquitto*, void* self, int id) {
    static_cast<Forgetting*>(self)->unacknowledged.erase(id);
  });
  const std::string broker = config.broker.host + ":" + std::to_string(config.broker.port);
  const int error = api->connectAsync(client.get(), config.broker.host.c_str(), config.broker.port, 30);
  if (error != MOSQ_ERR_SUCCESS)
    throw StationError("cannot reach " + broker + ": " +
                       (error == MOSQ_ERR_ERRNO ? std::strerror(errno) : api->errorText(error)));
  // Turns of the client's loop until done, for at most 10 s.
  const auto turnUntil = [&](auto done) {
    // Each call has 10 s of its own, so connecting and clearing can take up to about 20 s
    // together. A failed turn gives false at once; after a loss or the time limit the condition is
    // asked once more.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && !forgetting.lost && std::chrono::steady_clock::now() < end)
      if (api->loop(client.get(), 100, 1) != MOSQ_ERR_SUCCESS)
        return false;
    return done();
  };
  if (!turnUntil([&] { return forgetting.connack.has_value(); }))
    throw StationError("cannot reach " + broker);
  if (*forgetting.connack != 0)
    throw StationError("the broker at " + broker + " refused the connection: " + api->connackText(*forgetting.connack));
  for (const std::string& topic : RetainedTopics(config.name)) {
    int id = 0;
    // In MQTT an empty retained message deletes the one the broker keeps. QoS 1 makes the broker
    // acknowledge it, which is what the publish callback reports.
    if (api->publish(client.get(), &id, topic.c_str(), 0, nullptr, 1, true) != MOSQ_ERR_SUCCESS)
      throw StationError("cannot clear " + topic + " on " + broker);
    // Added in time, because the acknowledgement is only read in the loop turns below.
    forgetting.unacknowledged.insert(id);
  }
  // Disconnecting before this could drop messages that are still queued.
  if (!turnUntil([&] { return forgetting.unacknowledged.empty(); }))
    throw StationError("the broker at " + broker + " did not take every empty message");
  api->disconnect(client.get());
  // Pushes out the queued disconnect, so the broker sees an orderly end.
  for (int turn = 0; turn < 50 && api->loopWrite(client.get(), 1) == MOSQ_ERR_SUCCESS; ++turn) {
  }
}
