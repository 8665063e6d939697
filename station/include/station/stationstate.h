// SPDX-License-Identifier: MIT
#pragma once

#include "station/stationprotocol.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The byte on a station's port and what its broker was sent of it. While state messages
// wait to be written, writes only change the byte: the next batch is what changed between
// what was sent and the latest byte, so that what waits to be sent stays bounded however
// fast a play writes. Safe to use from any thread.
class StationState {
public:
  StationState(std::string name, std::optional<std::uint8_t> shownAtOpen)
      : m_name(std::move(name)), m_current(shownAtOpen) {}

  void Write(std::uint8_t byte);
  std::optional<std::uint8_t> Current();

  // A new connection: what the last one had in hand is gone with it.
  void Connected();
  // Online: a broker that was restarted may hold nothing, so the whole state goes again.
  // Returns whether it was online.
  bool SetOnline(bool online);

  // The whole state goes with the next batch (the broker may have been told of another
  // byte meanwhile).
  void SendWhole();

  // The messages to publish now: none while some of the last batch wait to be written.
  std::vector<StationMessage> TakeBatch();
  // A message of the batch that the client would not take.
  void NotTaken();
  // The id of a QoS 1 message, whose acknowledgement is no state message written.
  void Awaiting(int id);
  // A QoS 0 message was written, or a QoS 1 one acknowledged: true when the last of a
  // batch was written, and another may be due.
  bool Sent(int id);

private:
  std::mutex m_mutex;
  const std::string m_name;
  std::optional<std::uint8_t> m_current;
  std::optional<std::uint8_t> m_published;
  std::size_t m_unsent = 0;
  std::set<int> m_awaited;
  bool m_online = false;
};
