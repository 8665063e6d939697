// SPDX-License-Identifier: MIT
#pragma once

// Test support: a station served in the test's process on a recording port, and the whole
// bairo-script serve program with a temporary HOME.

#include "port/envelopelayer.h"
#include "port/testing/recordingbackend.h"
#include "station/station.h"
#include "timing/scheduleddelay.h"

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A station served in this process on a recording port, with a delay unit of 1 ms.
class ServedStation {
public:
  // rules: the safety envelope over the recording port.
  ServedStation(const std::string& brokerSetting, const std::string& name,
                const std::function<void(StationConfig&)>& adjust = [](StationConfig&) {},
                EnvelopeRules rules = {})
      : m_port(WithEnvelope(std::make_unique<RecordingBackend>([this](std::uint8_t byte) {
                              const std::lock_guard lock(m_mutex);
                              m_last = byte;
                              ++m_writes;
                              if (m_keepBytes)
                                m_bytes.push_back(byte);
                              m_written.notify_all();
                            }),
                            rules)),
        m_delay(std::chrono::milliseconds(1), m_clock) {
    StationConfig config;
    config.broker = *ParseBrokerSetting(brokerSetting);
    config.name = name;
    config.firstRetry = std::chrono::milliseconds(50);
    config.longestRetry = std::chrono::milliseconds(200);
    config.envelope = std::move(rules);
    adjust(config);
    m_station = std::make_unique<CStation>(m_port, m_delay, config, [this](const std::string& line) {
      const std::lock_guard lock(m_mutex);
      m_log.push_back(line);
    });
    m_serving = std::thread([this] {
      try {
        m_station->Serve(m_stop);
      } catch (const StationError& error) {
        const std::lock_guard lock(m_mutex);
        m_log.push_back(std::string("ended: ") + error.what());
      }
    });
  }
  ~ServedStation() {
    m_stop.store(true);
    m_serving.join();
  }
  ServedStation(const ServedStation&) = delete;
  ServedStation& operator=(const ServedStation&) = delete;

  // Only the count of writes and the last byte are kept from now on: a long run at full
  // speed would fill the test's memory with them.
  void KeepOnlyTheLastByte() {
    const std::lock_guard lock(m_mutex);
    m_keepBytes = false;
  }
  std::uint8_t LastByte() {
    const std::lock_guard lock(m_mutex);
    return m_last;
  }
  std::size_t Writes() {
    const std::lock_guard lock(m_mutex);
    return m_writes;
  }
  std::vector<std::uint8_t> Bytes() {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
  }
  // Waits until the bytes written so far are expected.
  bool WaitForBytes(const std::vector<std::uint8_t>& expected,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, timeout, [&] { return m_bytes == expected; });
  }
  QStringList LogLines() {
    const std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const std::string& line : m_log)
      lines << QString::fromStdString(line);
    return lines;
  }
  QString Log() { return LogLines().join("\n"); }

private:
  std::mutex m_mutex;
  std::condition_variable m_written;
  bool m_keepBytes = true;
  std::vector<std::uint8_t> m_bytes;
  std::uint8_t m_last = 0;
  std::size_t m_writes = 0;
  std::vector<std::string> m_log;
  CParallelPort m_port;
  MonotonicClock m_clock;
  ScheduledDelay m_delay;
  std::unique_ptr<CStation> m_station;
  std::atomic<bool> m_stop{false};
  std::thread m_serving;
};

// bairo-script serve on the simulated port, its settings only from the command line and
// extra (a temporary HOME: the user's own settings are never read).
inline void StartServe(QProcess& station, const QString& home, const QStringList& arguments,
                       const QProcessEnvironment& extra = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home);
  environment.insert("XDG_CONFIG_HOME", home);
  environment.insert(extra);
  station.setProcessEnvironment(environment);
  station.start(BAIRO_SCRIPT_PROGRAM, QStringList{"serve", "--port", "simulated"} + arguments);
}
