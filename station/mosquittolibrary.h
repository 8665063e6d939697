// SPDX-License-Identifier: MIT
#pragma once

#include <mosquitto.h>

// libmosquitto, loaded when a station starts: bairo-script is started from shell loops,
// and the library brings OpenSSL with it, whose loading would cost every other command
// more than the command itself.
struct MosquittoLibrary {
  mosquitto* (*create)(const char* id, bool cleanSession, void* user);
  void (*destroy)(mosquitto* client);
  int (*threadedSet)(mosquitto* client, bool threaded);
  int (*usernamePasswordSet)(mosquitto* client, const char* user, const char* password);
  int (*willSet)(mosquitto* client, const char* topic, int length, const void* payload, int qos, bool retain);
  int (*tlsSet)(mosquitto* client, const char* caFile, const char* caPath, const char* certFile,
                const char* keyFile, int (*passwordCallback)(char*, int, int, void*));
  int (*intOption)(mosquitto* client, enum mosq_opt_t option, int value);
  int (*connectAsync)(mosquitto* client, const char* host, int port, int keepAlive);
  int (*reconnectAsync)(mosquitto* client);
  int (*disconnect)(mosquitto* client);
  int (*loop)(mosquitto* client, int timeout, int maxPackets);
  int (*loopWrite)(mosquitto* client, int maxPackets);
  int (*socket)(mosquitto* client);
  int (*publish)(mosquitto* client, int* id, const char* topic, int length, const void* payload, int qos,
                 bool retain);
  int (*subscribe)(mosquitto* client, int* id, const char* pattern, int qos);
  int (*unsubscribe)(mosquitto* client, int* id, const char* pattern);
  void (*unsubscribeCallbackSet)(mosquitto* client, void (*onUnsubscribe)(mosquitto*, void*, int));
  void (*connectCallbackSet)(mosquitto* client, void (*onConnect)(mosquitto*, void*, int));
  void (*disconnectCallbackSet)(mosquitto* client, void (*onDisconnect)(mosquitto*, void*, int));
  void (*publishCallbackSet)(mosquitto* client, void (*onPublish)(mosquitto*, void*, int));
  void (*messageCallbackSet)(mosquitto* client,
                             void (*onMessage)(mosquitto*, void*, const mosquitto_message*));
  const char* (*errorText)(int error);
  const char* (*connackText)(int code);
};

inline constexpr const char* MOSQUITTO_LIBRARY_NAME = "libmosquitto.so.1";

// The library, started; null when it is not installed.
const MosquittoLibrary* LoadMosquitto();
