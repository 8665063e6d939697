// SPDX-License-Identifier: MIT
#pragma once

#include "port/testing/freeport.h"

#include <mosquitto.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real Mosquitto broker for tests and benchmarks, on a free port of the loopback, with a
// configuration of its own in folder. Nothing persists: a restarted broker holds nothing.
class MosquittoBroker {
public:
  // extraConfig: lines added to the listener's configuration (a password file, TLS).
  explicit MosquittoBroker(std::string folder, std::string extraConfig = "allow_anonymous true\n")
      : m_folder(std::move(folder)), m_port(FreeLoopbackPort()) {
    // Run as root, the broker would change to its own user, who may not read the folder.
    const passwd* user = ::getpwuid(::getuid());
    std::ofstream(m_folder + "/mosquitto.conf")
        << "user " << (user ? user->pw_name : "root") << "\npersistence false\nlog_dest file " << m_folder
        << "/mosquitto.log\nlistener " << m_port << " 127.0.0.1\n"
        << extraConfig;
    Start();
  }
  ~MosquittoBroker() { Stop(); }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  int Port() const { return m_port; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  bool Running() const { return m_pid > 0; }

  // Starts it and waits until it takes connections.
  bool Start() {
    const std::string config = m_folder + "/mosquitto.conf";
    m_pid = ::fork();
    if (m_pid == 0) {
      // Its words go to its log; it warns on standard error when run as root.
      const int none = ::open("/dev/null", O_WRONLY);
      ::dup2(none, 1);
      ::dup2(none, 2);
      ::execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (Accepts())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Ends it at once, as a broker that crashed or was restarted.
  void Stop() {
    if (m_pid <= 0)
      return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

private:
  bool Accepts() const {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    const bool accepted = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return accepted;
  }

  std::string m_folder;
  int m_port;
  pid_t m_pid = -1;
};

// A client of the broker that sees what arrives on its subscriptions and publishes.
class MqttTestClient {
public:
  struct Message {
    std::string topic;
    std::string payload;
    bool retained;
    std::chrono::steady_clock::time_point arrived;
  };

  explicit MqttTestClient(int port, const char* user = nullptr, const char* password = nullptr) {
    mosquitto_lib_init();
    m_client = mosquitto_new(nullptr, true, this);
    if (user)
      mosquitto_username_pw_set(m_client, user, password);
    mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
      static_cast<MqttTestClient*>(self)->OnMessage(*message);
    });
    mosquitto_connect(m_client, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_client);
  }
  ~MqttTestClient() {
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
  }
  MqttTestClient(const MqttTestClient&) = delete;
  MqttTestClient& operator=(const MqttTestClient&) = delete;

  // Subscribes and waits for the broker's answer, so that nothing published afterwards
  // is missed.
  void Subscribe(const std::string& pattern) {
    std::unique_lock lock(m_mutex);
    m_subscribed = false;
    mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
      auto* client = static_cast<MqttTestClient*>(self);
      const std::lock_guard inner(client->m_mutex);
      client->m_subscribed = true;
      client->m_arrived.notify_all();
    });
    mosquitto_subscribe(m_client, nullptr, pattern.c_str(), 1);
    m_arrived.wait_for(lock, std::chrono::seconds(5), [this] { return m_subscribed; });
  }
  void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
    mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                      retain);
  }

  // Waits for the topic's latest payload to be payload; false when it is not within timeout.
  bool WaitFor(const std::string& topic, const std::string& payload,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] {
      const auto found = m_latest.find(topic);
      return found != m_latest.end() && found->second == payload;
    });
  }
  // Waits until count messages have arrived in all.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
  }
  std::size_t Count() {
    const std::lock_guard lock(m_mutex);
    return m_messages.size();
  }
  // When the message at index arrived.
  std::chrono::steady_clock::time_point ArrivalOf(std::size_t index) {
    const std::lock_guard lock(m_mutex);
    return m_messages.at(index).arrived;
  }
  std::vector<Message> Messages() {
    const std::lock_guard lock(m_mutex);
    return m_messages;
  }
  std::string Latest(const std::string& topic) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_latest.find(topic);
    return found == m_latest.end() ? std::string() : found->second;
  }
  void Forget() {
    const std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_latest.clear();
  }

private:
  void OnMessage(const mosquitto_message& message) {
    const std::lock_guard lock(m_mutex);
    std::string payload(static_cast<const char*>(message.payload),
                        static_cast<std::size_t>(message.payloadlen));
    m_latest[message.topic] = payload;
    m_messages.push_back(
        {message.topic, std::move(payload), message.retain, std::chrono::steady_clock::now()});
    m_arrived.notify_all();
  }

  mosquitto* m_client = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<std::string, std::string> m_latest;
  std::vector<Message> m_messages;
  bool m_subscribed = false;
};
