// SPDX-License-Identifier: MIT
#include "stationimpl.h"

#include "port/outputkind.h"

// Publishes what Home Assistant reads of a station: its discovery, each line's envelope attributes
// and whether a script runs. OnEnvelope records acts under attributesMutex and marks their lines;
// PublishAttributes later takes the marks and sends. Attributes and running state go out only
// while the claim holds the name and the station is not leaving.
void CStation::Impl::PublishDiscovery() {
  DiscoveryDevice device;
  if (port && port->Facts().kind)
    device.model = std::string(port->Facts().kind->scheme);
  device.version = BAIRO_VERSION;
  for (const StationMessage& message :
       DiscoveryMessages(config.name, config.lineNames, device, scripts ? scripts->Scripts() : std::vector<std::string>{}))
    Publish(message.topic, message.payload, message.retain);
}

void CStation::Impl::OnEnvelope(const EnvelopeHolds&, std::span<const EnvelopeAct> acts) noexcept {
  {
    const std::lock_guard lock(attributesMutex);
    for (const EnvelopeAct& act : acts)
      if (act.line < lastActs.size()) {
        lastActs[act.line] = act;
        attributesDue = static_cast<std::uint8_t>(static_cast<unsigned>(attributesDue) | 1u << act.line);
      }
  }
  for (const EnvelopeAct& act : acts) {
    // Coming on is recorded for the attributes above but is no refusal.
    if (act.what == EnvelopeAct::What::CameOn)
      continue;
    // Appended piece by piece: chains of string + string trip GCC 12's -Wrestrict at -O3.
    std::string said = RuleName(act.rule);
    said.append(act.what == EnvelopeAct::What::SwitchedOff ? " switched D" : " holds D");
    said.append(std::to_string(act.line)).append(" off");
    std::string kind = "the envelope's ";
    kind.append(RuleName(act.rule));
    try {
      Refuse({said, kind});
    } catch (const std::exception&) {
      // Told nowhere rather than stop the writer or the envelope's timer.
    }
  }
}

void CStation::Impl::PublishAttributes(bool all) {
  if (!claim.Holding() || leaving)
    return;
  std::array<std::optional<EnvelopeAct>, 8> acts;
  std::uint8_t due = 0;
  {
    const std::lock_guard lock(attributesMutex);
    acts = lastActs;
    due = all ? std::uint8_t{0xff} : attributesDue;
    // Cleared under the same lock as the copy, so an act arriving during the publishing below
    // marks its line anew.
    attributesDue = 0;
  }
  for (int line = 0; line < 8; ++line)
    if ((due >> line) & 1)
      Publish(LineAttributesTopic(config.name, line),
              LineAttributesPayload(config.envelope, line, acts[static_cast<std::size_t>(line)]), true);
}

void CStation::Impl::SayRunning(bool whole) {
  const bool now = running.load();
  if ((now == runningSaid && !whole) || !claim.Holding() || leaving)
    return;
  // The exchange leaves -1, meaning nothing new, so each measurement is taken once; latenessSaid
  // keeps the text for a whole resend.
  if (const long long worst = runLateness.exchange(-1); worst >= 0)
    latenessSaid = LatenessPayload(std::chrono::nanoseconds(worst));
  if (latenessSaid && !now && (whole || runningSaid))
    Publish(LatenessTopic(config.name), *latenessSaid, true);
  // runningSaid follows only a successful Publish, so a change that failed to go out is tried
  // again at the next call.
  if (Publish(RunningTopic(config.name), now ? "ON" : "OFF", true))
    runningSaid = now;
}
