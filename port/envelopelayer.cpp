// SPDX-License-Identifier: MIT
#include "port/envelopelayer.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

class EnvelopeBackend final : public IPortBackend {
public:
  EnvelopeBackend(std::unique_ptr<IPortBackend> device, EnvelopeRules rules, EnvelopeClock clock)
      : m_device(std::move(device)), m_envelope(std::move(rules)), m_clock(std::move(clock)) {
    // Signals go to the program's own threads, never to the timer's.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    m_timer = std::thread([this] { RunTimer(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  ~EnvelopeBackend() override {
    {
      const std::lock_guard lock(m_mutex);
      m_ending = true;
      // Nothing would switch them off later: lines under a max-on go off as the output is let go.
      std::uint8_t limited = 0;
      for (unsigned line = 0; line < 8; ++line)
        if (m_envelope.Rules().maxOn[line])
          limited = static_cast<std::uint8_t>(limited | 1u << line);
      if (const std::uint8_t shown = m_shown.load(); (shown & limited) && !m_signalled.load()) {
        try {
          m_device->WriteData(static_cast<std::uint8_t>(shown & ~limited));
        } catch (const OutputError&) {
          // Gone: nothing to switch off.
        }
      }
    }
    m_wake.notify_one();
    m_timer.join();
  }

  void WriteData(std::uint8_t byte) override {
    {
      const std::lock_guard lock(m_mutex);
      Put(m_envelope.Ask(byte, m_clock()));
    }
    m_wake.notify_one();
  }

  void WriteDataFromSignal(std::uint8_t byte) noexcept override {
    m_signalled.store(true);
    // A timer's write already under way ends before this one.
    while (m_timerWriting.load()) {
    }
    m_device->WriteDataFromSignal(static_cast<std::uint8_t>(byte & m_shown.load()));
  }

  bool IsSimulated() const noexcept override { return m_device->IsSimulated(); }
  OutputFacts Facts() const override { return m_device->Facts(); }

  void WaitUntilSettled() override {
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return !m_envelope.NextChange(); });
  }

  bool TakeObserver(IWriteObserver* observer) override {
    const std::lock_guard lock(m_mutex);
    m_observer = observer;
    return true;
  }

private:
  // Writes the bytes in order and tells the observer; under m_mutex.
  void Put(const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes) {
      m_device->WriteData(byte);
      m_shown.store(byte);
      if (m_observer)
        m_observer->OnWrite(byte);
    }
    m_envelope.Reached(m_clock());
    const std::vector<EnvelopeAct> acts = m_envelope.TakeActs();
    if (m_observer && (!bytes.empty() || !acts.empty()))
      m_observer->OnEnvelope(m_envelope.Holds(), acts);
  }

  void RunTimer() {
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
      const std::optional<EnvelopeMoment> next = m_envelope.NextChange();
      const EnvelopeMoment now = m_clock();
      if (!next) {
        m_settled.notify_all();
        m_wake.wait(lock);
        continue;
      }
      if (*next > now) {
        m_wake.wait_for(lock, *next - now);
        continue;
      }
      const std::vector<std::uint8_t> bytes = m_envelope.Advance(now);
      m_timerWriting.store(true);
      if (!m_signalled.load()) {
        try {
          Put(bytes);
        } catch (const OutputError&) {
          // An output gone: the writer's next write says so.
        }
      }
      m_timerWriting.store(false);
    }
  }

  std::unique_ptr<IPortBackend> m_device;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_settled; // the envelope has nothing more to change
  CEnvelope m_envelope;
  EnvelopeClock m_clock;
  IWriteObserver* m_observer = nullptr;
  bool m_ending = false;
  std::atomic<std::uint8_t> m_shown{0};
  std::atomic<bool> m_signalled{false};
  std::atomic<bool> m_timerWriting{false};
  std::thread m_timer;
};

} // namespace

EnvelopeMoment SteadyEnvelopeMoment() {
  return std::chrono::duration_cast<EnvelopeMoment>(std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<IPortBackend> WithEnvelope(std::unique_ptr<IPortBackend> device, EnvelopeRules rules,
                                           EnvelopeClock clock) {
  if (rules.IsEmpty())
    return device;
  return std::make_unique<EnvelopeBackend>(std::move(device), std::move(rules), std::move(clock));
}
