// SPDX-License-Identifier: MIT
#include "mosquittolibrary.h"

#include "files/sharedlibrary.h"

namespace {

// Opens libmosquitto, fills a table with its functions and starts it, giving null if any of that
// fails. LoadMosquitto runs this once and hands every caller the same result, so callers reach the
// library only through the table's pointers.
const MosquittoLibrary* Load() {
  void* library = OpenSharedLibrary(MOSQUITTO_LIBRARY_NAME);
  if (library == nullptr)
    return nullptr;
  // Static, since the returned pointer must outlive this call. A function added to the struct also
  // needs a Resolve below, or its pointer stays null.
  static MosquittoLibrary api{};
  int (*init)() = nullptr;
  // The || chain stops at the first failure, and init() stands last: it runs only once every name
  // is resolved. With mosquitto_loop missing, for instance, the result is null and the library is
  // never started.
  if (!Resolve(library, "mosquitto_lib_init", init) || !Resolve(library, "mosquitto_new", api.create) ||
      !Resolve(library, "mosquitto_destroy", api.destroy) ||
      !Resolve(library, "mosquitto_threaded_set", api.threadedSet) ||
      !Resolve(library, "mosquitto_username_pw_set", api.usernamePasswordSet) ||
      !Resolve(library, "mosquitto_will_set", api.willSet) ||
      !Resolve(library, "mosquitto_tls_set", api.tlsSet) ||
      !Resolve(library, "mosquitto_int_option", api.intOption) ||
      !Resolve(library, "mosquitto_connect_async", api.connectAsync) ||
      !Resolve(library, "mosquitto_reconnect_async", api.reconnectAsync) ||
      !Resolve(library, "mosquitto_disconnect", api.disconnect) ||
      !Resolve(library, "mosquitto_loop", api.loop) || !Resolve(library, "mosquitto_loop_write", api.loopWrite) ||
      !Resolve(library, "mosquitto_socket", api.socket) || !Resolve(library, "mosquitto_publish", api.publish) ||
      !Resolve(library, "mosquitto_subscribe", api.subscribe) ||
      !Resolve(library, "mosquitto_unsubscribe", api.unsubscribe) ||
      !Resolve(library, "mosquitto_unsubscribe_callback_set", api.unsubscribeCallbackSet) ||
      !Resolve(library, "mosquitto_connect_callback_set", api.connectCallbackSet) ||
      !Resolve(library, "mosquitto_disconnect_callback_set", api.disconnectCallbackSet) ||
      !Resolve(library, "mosquitto_message_callback_set", api.messageCallbackSet) ||
      !Resolve(library, "mosquitto_publish_callback_set", api.publishCallbackSet) ||
      !Resolve(library, "mosquitto_strerror", api.errorText) ||
      !Resolve(library, "mosquitto_connack_string", api.connackText) || init() != MOSQ_ERR_SUCCESS)
    return nullptr;
  return &api;
}

} // namespace

const MosquittoLibrary* LoadMosquitto() {
  // Loaded once and kept for the process's life; mosquitto_lib_init is not safe to race.
  static const MosquittoLibrary* const api = Load();
  // A null is kept as well: a library installed after the first call is not found until the
  // process starts again.
  return api;
}
