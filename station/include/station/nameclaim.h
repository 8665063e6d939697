// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Whether a station may take its name on a broker, where another station of the same
// name may already serve it. Each station has an instance id of its own. On connecting it
// subscribes to bairo/NAME/instance and publishes "ID claim" there; a station holding the
// name answers a claim with "ID held" (also retained while it holds the name). A claim is
// lost to any other station's message that arrives before its own comes back, and to a
// holder's answer after it. When the broker held another's "held" (that station may have
// died without a word), the claim waits a second for its answer; else the name is taken
// as soon as the claim comes back. Two claims that cross each other can both take the
// name: then each sees the other's "held", and the lower id keeps it.
class NameClaim {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds ANSWER_WAIT{1};

  explicit NameClaim(std::string instance) : m_instance(std::move(instance)) {}

  enum class Step {
    None,   // nothing to do
    Hold,   // the name is this station's: serve it, publish the held payload retained
    Answer, // another station claims the name: publish the held payload again
    Taken,  // another station holds the name (Other() says which): leave
  };

  // A new connection: the claim is made again.
  void Restart();
  std::string ClaimPayload() const { return m_instance + " claim"; }
  std::string HeldPayload() const { return m_instance + " held"; }

  // A message that arrived on the instance topic at now.
  Step OnInstance(std::string_view payload, bool retained, Clock::time_point now);
  // Hold once the wait for an answer is over at now.
  Step Due(Clock::time_point now);

  bool Holding() const { return m_state == State::Holding; }
  const std::string& Other() const { return m_other; }
  const std::string& Instance() const { return m_instance; }

private:
  enum class State { Claiming, Waiting, Holding, Lost };

  const std::string m_instance;
  State m_state = State::Claiming;
  bool m_heldByAnother = false; // the broker held another's "held"
  Clock::time_point m_waitEnd;
  std::string m_other;
};

// A new instance id: 16 hexadecimal digits from the kernel's random numbers.
std::string NewInstanceId();
