// SPDX-License-Identifier: MIT
#include "station/stationstate.h"

// Only the latest byte is kept: 1, 2 and 3 written while a batch is on its way lead to one more
// batch, for 3.
void StationState::Write(std::uint8_t byte) {
  const std::lock_guard lock(m_mutex);
  m_current = byte;
}

std::optional<std::uint8_t> StationState::Current() {
  const std::lock_guard lock(m_mutex);
  return m_current;
}

// The counts belong to the old connection; messages lost with it would otherwise hold TakeBatch
// back for good.
void StationState::Connected() {
  const std::lock_guard lock(m_mutex);
  m_unsent = 0;
  m_awaited.clear();
}

bool StationState::SetOnline(bool online) {
  const std::lock_guard lock(m_mutex);
  const bool was = m_online;
  m_online = online;
  if (online)
    m_published.reset();
  return was;
}

void StationState::SendWhole() {
  const std::lock_guard lock(m_mutex);
  m_published.reset();
}

// Gives one batch at a time, with the differences from the last batch handed out, and nothing
// while any of that one is unsent.
std::vector<StationMessage> StationState::TakeBatch() {
  const std::lock_guard lock(m_mutex);
  if (!m_online || !m_current || m_current == m_published || m_unsent > 0)
    return {};
  std::vector<StationMessage> batch = StateMessages(m_name, *m_current, m_published);
  m_published = m_current;
  m_unsent = batch.size();
  return batch;
}

void StationState::NotTaken() {
  const std::lock_guard lock(m_mutex);
  m_unsent -= m_unsent > 0 ? 1 : 0;
}

void StationState::Awaiting(int id) {
  const std::lock_guard lock(m_mutex);
  m_awaited.insert(id);
}

// True only for the batch's last message, when the next may be taken.
bool StationState::Sent(int id) {
  const std::lock_guard lock(m_mutex);
  if (m_awaited.erase(id) > 0 || m_unsent == 0)
    return false;
  return --m_unsent == 0;
}
