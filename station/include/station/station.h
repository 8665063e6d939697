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
  LineNames lineNames;      // the user's names of the lines, for Home Assistant's entities
  std::string scriptsFolder; // the scripts played by name; empty: none
  EnvelopeRules envelope;    // the safety envelope's rules over the output, said on each line's attributes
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

// Why the station's output cannot be opened now, in words for a user (its device and
// what is missing), and the fact beneath.
class StationOutputMissing : public StationError {
public:
  StationOutputMissing(OutputError::Reason reason, const std::string& words)
      : StationError(words), m_reason(reason) {}
  OutputError::Reason Reason() const { return m_reason; }

private:
  OutputError::Reason m_reason;
};

// Opens the station's output; throws StationOutputMissing when it cannot be opened now,
// anything else when its setting cannot be used.
using StationOutputOpener = std::function<CParallelPort()>;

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
  // An output the station opens itself, and opens again when it went away: while it is
  // missing (not there at start, unplugged, its node gone) bairo/NAME/available says
  // offline with the reason on bairo/NAME/error, and it is tried again every
  // OUTPUT_RETRY; once open again, the byte last held is written and the state
  // published. First opened, the state is what the output reports it shows, or else 0,
  // written to it then: the broker holds the state before any command comes. An output that is there at start but cannot be used (refused, busy, a
  // setting that fits no device) ends Serve with StationOutputMissing.
  CStation(StationOutputOpener openOutput, IDelay& delay, StationConfig config,
           std::function<void(const std::string&)> log);
  static constexpr std::chrono::milliseconds OUTPUT_RETRY{500};
  ~CStation();
  CStation(const CStation&) = delete;
  CStation& operator=(const CStation&) = delete;

  // Serves until stop is set, reaching the broker again with back-off whenever it is
  // lost; then ends a run in progress, says offline and disconnects. Throws StationError,
  // and StationUnusable when a setting keeps it from serving.
  void Serve(const std::atomic<bool>& stop);

  // Clears what the broker keeps of the station config.name (RetainedTopics) with empty
  // retained messages, and returns once the broker has taken each. Throws StationError
  // when the broker cannot be reached or refuses them, StationUnusable for a setting.
  static void Forget(const StationConfig& config);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
