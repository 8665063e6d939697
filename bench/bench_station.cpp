// SPDX-License-Identifier: MIT
// How fast a station takes its messages on a real Mosquitto broker: the messages per
// second it writes to the port and the time from a publish to the byte on the port
// (median and worst), beside mosquitto_pub's messages reaching mosquitto_sub on the same
// broker, and reaching a libmosquitto subscriber in this process (the floor without
// mosquitto_sub's printing and pipe); printed as ratios. Both sides are published by
// one mosquitto_pub -l, one line per message, with QoS 1; rounds taken by turns.
#include "port/testing/recordingbackend.h"
#include "rounds.h"
#include "station/station.h"
#include "station/testing/mosquittobroker.h"
#include "timing/scheduleddelay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 5;
constexpr int BURST = 2000;  // messages of a throughput round
constexpr int SAMPLES = 200; // publishes of a latency round, one at a time

// Where the messages of a path arrive: counted, and the time of the last.
class IArrivals {
public:
  virtual ~IArrivals() = default;
  // Waits until count have arrived in all; the time of the last, or none after a timeout.
  virtual std::optional<Clock::time_point> WaitFor(long count) = 0;
  virtual long Count() = 0;
};

// Arrivals stamped by whichever thread sees them.
class Arrivals final : public IArrivals {
public:
  void Arrive() {
    const std::lock_guard lock(m_mutex);
    ++m_count;
    m_last = Clock::now();
    m_arrived.notify_all();
  }
  std::optional<Clock::time_point> WaitFor(long count) override {
    std::unique_lock lock(m_mutex);
    if (!m_arrived.wait_for(lock, 30s, [&] { return m_count >= count; }))
      return std::nullopt;
    return m_last;
  }
  long Count() override {
    const std::lock_guard lock(m_mutex);
    return m_count;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  long m_count = 0;
  Clock::time_point m_last;
};

// One mosquitto_pub -l: each line written is one message.
class Publisher {
public:
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;
  Publisher(int port, const std::string& topic) {
    const std::string command =
        "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(port) + " -q 1 -l -t " + topic;
    m_pipe = ::popen(command.c_str(), "w");
  }
  ~Publisher() {
    if (m_pipe)
      ::pclose(m_pipe);
  }
  bool Ready() const { return m_pipe != nullptr; }
  void Send(const std::string& line) {
    std::fputs((line + "\n").c_str(), m_pipe);
    std::fflush(m_pipe);
  }

private:
  std::FILE* m_pipe = nullptr;
};

// mosquitto_sub, its lines counted as they come.
class Subscriber {
public:
  Subscriber(int port, const std::string& topic, Arrivals& arrivals) {
    int ends[2];
    if (::pipe(ends) != 0)
      return;
    const std::string portText = std::to_string(port);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(ends[1], 1);
      ::close(ends[0]);
      ::execlp("mosquitto_sub", "mosquitto_sub", "-h", "127.0.0.1", "-p", portText.c_str(), "-q", "1", "-t",
               topic.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    m_pipe = ::fdopen(ends[0], "r");
    m_reader = std::thread([this, &arrivals] {
      char line[256];
      while (std::fgets(line, sizeof line, m_pipe))
        arrivals.Arrive();
    });
  }
  ~Subscriber() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable())
      m_reader.join();
    if (m_pipe)
      std::fclose(m_pipe);
  }
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

private:
  pid_t m_pid = -1;
  std::FILE* m_pipe = nullptr;
  std::thread m_reader;
};

// A libmosquitto client in this process, stamping on its network thread: the floor
// without mosquitto_sub's printing and pipe.
class ClientArrivals final : public IArrivals {
public:
  ClientArrivals(int port, const std::string& topic) : m_client(port) { m_client.Subscribe(topic); }
  std::optional<Clock::time_point> WaitFor(long count) override {
    if (!m_client.WaitForCount(static_cast<std::size_t>(count), 30s))
      return std::nullopt;
    return m_client.ArrivalOf(static_cast<std::size_t>(count) - 1);
  }
  long Count() override { return static_cast<long>(m_client.Count()); }

private:
  MqttTestClient m_client;
};

struct Round {
  double messagesPerSecond = 0;
  double medianMicroseconds = 0;
  double worstMicroseconds = 0;
};

// A burst of BURST messages, then SAMPLES one at a time, each waited for.
Round Measure(Publisher& publisher, IArrivals& arrivals, int& value) {
  Round round;
  const long before = arrivals.Count();
  const auto start = Clock::now();
  for (int at = 0; at < BURST; ++at)
    publisher.Send(std::to_string(++value % 256));
  const std::optional<Clock::time_point> end = arrivals.WaitFor(before + BURST);
  if (!end)
    return round;
  round.messagesPerSecond = BURST / std::chrono::duration<double>(*end - start).count();
  std::vector<double> latencies;
  for (int at = 0; at < SAMPLES; ++at) {
    const long count = arrivals.Count();
    const auto sent = Clock::now();
    publisher.Send(std::to_string(++value % 256));
    const std::optional<Clock::time_point> arrived = arrivals.WaitFor(count + 1);
    if (!arrived)
      return {};
    latencies.push_back(std::chrono::duration<double, std::micro>(*arrived - sent).count());
  }
  std::sort(latencies.begin(), latencies.end());
  round.medianMicroseconds = latencies[latencies.size() / 2];
  round.worstMicroseconds = latencies.back();
  return round;
}

} // namespace

int main() {
  char folderTemplate[] = "/tmp/bench_station-XXXXXX";
  if (!::mkdtemp(folderTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = folderTemplate;
  int status = 0;
  {
    MosquittoBroker broker(folder);
    if (!broker.Running()) {
      std::fprintf(stderr, "bench_station: mosquitto did not start (apt install mosquitto)\n");
      return 1;
    }
    // The station, on a port that stamps each byte it is given.
    Arrivals atPort;
    CParallelPort port(std::make_unique<RecordingBackend>([&](std::uint8_t) { atPort.Arrive(); }));
    MonotonicClock clock;
    ScheduledDelay delay(1ms, clock);
    StationConfig config;
    config.broker = *ParseBrokerSetting(broker.Address());
    config.name = "bench";
    CStation station(port, delay, config, [](const std::string&) {});
    std::atomic<bool> stop{false};
    std::thread serving([&] { station.Serve(stop); });

    Arrivals atSubscriber;
    Subscriber subscriber(broker.Port(), "bench/floor", atSubscriber);
    Publisher toStation(broker.Port(), "bairo/bench/set");
    Publisher toSubscriber(broker.Port(), "bench/floor");
    ClientArrivals atClient(broker.Port(), "bench/client");
    Publisher toClient(broker.Port(), "bench/client");
    // Both connected and subscribed before the first round: one message each, waited for.
    int value = 0;
    std::this_thread::sleep_for(500ms);
    toStation.Send("1");
    toSubscriber.Send("1");
    toClient.Send("1");
    if (!toStation.Ready() || !toSubscriber.Ready() || !toClient.Ready() || !atPort.WaitFor(1) ||
        !atSubscriber.WaitFor(1) || !atClient.WaitFor(1)) {
      std::fprintf(stderr, "bench_station: the station or mosquitto_sub saw nothing\n");
      status = 1;
    } else {
      std::vector<double> rate, median, worst, floorRate, floorMedian, floorWorst, clientRate, clientMedian,
          clientWorst;
      std::printf("%-6s %-28s %12s %14s %13s\n", "round", "path", "messages/s", "median µs", "worst µs");
      for (int round = 1; round <= ROUNDS; ++round) {
        const Round served = Measure(toStation, atPort, value);
        const Round floor = Measure(toSubscriber, atSubscriber, value);
        std::printf("%-6d %-28s %12.0f %14.1f %13.1f\n", round, "mosquitto_pub -> station",
                    served.messagesPerSecond, served.medianMicroseconds, served.worstMicroseconds);
        std::printf("%-6d %-28s %12.0f %14.1f %13.1f\n", round, "mosquitto_pub -> mosquitto_sub",
                    floor.messagesPerSecond, floor.medianMicroseconds, floor.worstMicroseconds);
        const Round client = Measure(toClient, atClient, value);
        std::printf("%-6d %-28s %12.0f %14.1f %13.1f\n", round, "mosquitto_pub -> libmosquitto",
                    client.messagesPerSecond, client.medianMicroseconds, client.worstMicroseconds);
        rate.push_back(served.messagesPerSecond);
        median.push_back(served.medianMicroseconds);
        worst.push_back(served.worstMicroseconds);
        floorRate.push_back(floor.messagesPerSecond);
        floorMedian.push_back(floor.medianMicroseconds);
        floorWorst.push_back(floor.worstMicroseconds);
        clientRate.push_back(client.messagesPerSecond);
        clientMedian.push_back(client.medianMicroseconds);
        clientWorst.push_back(client.worstMicroseconds);
      }
      std::printf(
          "station / mosquitto_sub, medians of the rounds: messages per second %.2f×, publish to byte "
          "median %.2f×, worst %.2f×\n",
          Median(rate) / Median(floorRate), Median(median) / Median(floorMedian),
          Median(worst) / Median(floorWorst));
      std::printf("station / a libmosquitto subscriber: messages per second %.2f×, publish to byte median "
                  "%.2f×, worst %.2f×\n",
                  Median(rate) / Median(clientRate), Median(median) / Median(clientMedian),
                  Median(worst) / Median(clientWorst));
    }
    stop.store(true);
    serving.join();
  }
  std::filesystem::remove_all(folder);
  return status;
}
