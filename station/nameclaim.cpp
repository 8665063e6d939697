// SPDX-License-Identifier: MIT
#include "station/nameclaim.h"

#include <sys/random.h>

#include <cstdint>

namespace {

// The id and the word of an instance payload ("ID claim", "ID held").
std::pair<std::string_view, std::string_view> Split(std::string_view payload) {
  const std::size_t space = payload.find(' ');
  if (space == std::string_view::npos)
    return {payload, {}};
  return {payload.substr(0, space), payload.substr(space + 1)};
}

} // namespace

void NameClaim::Restart() {
  m_state = State::Claiming;
  m_heldByAnother = false;
  m_other.clear();
}

NameClaim::Step NameClaim::OnInstance(std::string_view payload, bool retained, Clock::time_point now) {
  const auto [id, word] = Split(payload);
  const bool mine = id == m_instance;
  if (m_state == State::Lost || payload.empty())
    return Step::None;
  if (retained) {
    // What the broker held when the claim was made: a holder, maybe gone.
    if (!mine && word == "held" && m_state == State::Claiming) {
      m_heldByAnother = true;
      m_other = std::string(id);
    }
    return Step::None;
  }
  if (mine) {
    if (m_state != State::Claiming || word != "claim")
      return Step::None;
    if (!m_heldByAnother) {
      m_state = State::Holding;
      return Step::Hold;
    }
    m_state = State::Waiting;
    m_waitEnd = now + ANSWER_WAIT;
    return Step::None;
  }
  switch (m_state) {
  case State::Claiming: // another's message before this claim came back: it is ahead
    m_state = State::Lost;
    m_other = std::string(id);
    return Step::Taken;
  case State::Waiting: // a holder's answer loses the claim; a later claim loses to this one
    if (word != "held")
      return Step::None;
    m_state = State::Lost;
    m_other = std::string(id);
    return Step::Taken;
  case State::Holding:
    // Another holds the name too: two claims that crossed (neither saw the other's before
    // its own came back). The lower id keeps it, and says so again.
    if (word == "claim" || id > m_instance)
      return Step::Answer;
    m_state = State::Lost;
    m_other = std::string(id);
    return Step::Taken;
  case State::Lost:
    break;
  }
  return Step::None;
}

NameClaim::Step NameClaim::Due(Clock::time_point now) {
  if (m_state != State::Waiting || now < m_waitEnd)
    return Step::None;
  m_state = State::Holding;
  return Step::Hold;
}

std::string NewInstanceId() {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    random = static_cast<std::uint64_t>(NameClaim::Clock::now().time_since_epoch().count());
  constexpr char digits[] = "0123456789abcdef";
  std::string id(16, '0');
  for (char& digit : id) {
    digit = digits[random & 0xfu];
    random >>= 4;
  }
  return id;
}
