// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "station/stationprotocol.h"
#include "timing/delay.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// How a station meets its broker.
struct StationConfig {
  BrokerAddress broker;
  std::string name;
  std::string user;     // empty: none
  std::string password; // with the user
  std::string caFile;   // TLS: the authority that signed the broker's certificate; empty: the system's
  bool zeroWhenLost = false;
  std::uint32_t repeat = 1; // passes of each played script, 0: until stopped
  // The wait before the first attempt to reach the broker again, doubled up to the longest.
  std::chrono::milliseconds firstRetry{500};
  std::chrono::milliseconds longestRetry{30000};
};

// A station cannot start: libmosquitto is missing, or the client could not be set up.
class StationError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A setting the station cannot go on with: another station holds its name on the broker,
// the broker refused its user or password, the authority file cannot be used.
class StationUnusable : public StationError {
public:
  StationUnusable(std::string setting, const std::string& why)
      : StationError(why), m_setting(std::move(setting)) {}
  const std::string& Setting() const { return m_setting; }

private:
  std::string m_setting;
};

// One output served on an MQTT broker: bytes, lines and scripts from the station's
// command topics reach the port, and the byte is published, retained, with the station's
// availability (the broker's last will says offline when the station dies). While state
// messages wait to be sent, only the latest byte is sent after them, and only the topics
// that changed. One script plays at a time; a set, a new play or a stop ends it with its
// 0 first. Nothing from the network is written to a file.
class CStation {
public:
  // log is told of connections, losses and refused messages, in English.
  CStation(CParallelPort& port, IDelay& delay, StationConfig config,
           std::function<void(const std::string&)> log);
  ~CStation();
  CStation(const CStation&) = delete;
  CStation& operator=(const CStation&) = delete;

  // Serves until stop is set, reaching the broker again with back-off whenever it is
  // lost; then ends a run in progress, says offline and disconnects. Throws StationError,
  // and StationUnusable when a setting keeps it from serving.
  void Serve(const std::atomic<bool>& stop);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
