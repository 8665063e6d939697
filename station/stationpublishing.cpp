// SPDX-License-Identifier: MIT
#include "stationimpl.h"

#include <sys/ioctl.h>

// False means that libmosquitto did not take the message. The id of an acknowledged message is
// noted so that OnSent does not count it as one of the state's.
bool CStation::Impl::Publish(const std::string& topic, std::string_view payload, bool retain, int qos) {
  int id = 0;
  if (api->publish(client, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain) !=
      MOSQ_ERR_SUCCESS)
    return false;
  if (qos > 0)
    state.Awaiting(id);
  return true;
}

void CStation::Impl::SendState() {
  // TakeBatch has counted the whole batch beforehand, so a message that was not taken is counted
  // off here; otherwise the count would never reach 0 and no later state would go out.
  for (const StationMessage& message : state.TakeBatch())
    if (!Publish(message.topic, message.payload, message.retain, STATE_QOS))
      state.NotTaken();
}

void CStation::Impl::OnWrite(std::uint8_t byte) noexcept {
  state.Write(byte);
  if (std::this_thread::get_id() == clientThread && !commandsWaiting)
    SendState();
}

// Over TLS, or when the socket cannot be asked, the answer is no, so the state is sent and not
// held back.
bool CStation::Impl::MessagesWaiting() const {
  int waiting = 0;
  const int socket = api->socket(client);
  return !config.broker.tls && socket >= 0 && ::ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

void CStation::Impl::OnSent(int id) {
  if (state.Sent(id))
    SendState();
}

void CStation::Impl::PublishAvailability() {
  if (!claim.Holding() || leaving)
    return;
  Publish(AvailabilityTopic(config.name), missing ? OFFLINE : ONLINE, true);
  if (missing)
    Publish(ErrorTopic(config.name), "the output is missing: " + *missing, false);
}
