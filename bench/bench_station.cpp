// SPDX-License-Identifier: MIT
// A station as its users meet it: the real bairo-script serve process on the simulated
// port (which logs each write on its standard output at once) against a Mosquitto broker
// with its default settings, beside mosquitto_pub -> mosquitto_sub on the same broker,
// the floor any client meets. Both sides are published by one mosquitto_pub -l (one line
// a message, QoS 1) and read as lines from a pipe; sets go 0, 2, 20 and 100 ms apart.
// Each round times every message from its line given to mosquitto_pub to its line read
// (the byte on the port, or mosquitto_sub's), both sides by turns; printed are p50 and p99
// of each round, and the ratios station / floor as min/median/max over the rounds. A round
// in which a message does not arrive fails the benchmark.
//   bench_station [path of bairo-script]
#include "rounds.h"
#include "station/testing/mosquittobroker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 5;

struct Gap {
  std::chrono::milliseconds apart;
  int messages;
};
// Fewer than the 1 000 messages a default broker queues for a client that lags behind,
// beyond which it drops them.
constexpr Gap GAPS[] = {{0ms, 500}, {2ms, 500}, {20ms, 150}, {100ms, 50}};

// The times lines arrived on a pipe, from a thread that reads them.
class Arrivals {
public:
  void Arrive() {
    const std::lock_guard lock(m_mutex);
    m_times.push_back(Clock::now());
    m_arrived.notify_all();
  }
  std::size_t Count() {
    const std::lock_guard lock(m_mutex);
    return m_times.size();
  }
  // The times of arrivals [from, from + count), or none when they are not all there in 30 s.
  std::optional<std::vector<Clock::time_point>> WaitFor(std::size_t from, std::size_t count) {
    std::unique_lock lock(m_mutex);
    if (!m_arrived.wait_for(lock, 30s, [&] { return m_times.size() >= from + count; }))
      return std::nullopt;
    return std::vector<Clock::time_point>(m_times.begin() + static_cast<long>(from),
                                          m_times.begin() + static_cast<long>(from + count));
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<Clock::time_point> m_times;
};

// A program whose standard output lines that contain mark are arrivals.
class LineReader {
public:
  LineReader(const std::vector<std::string>& command, const std::string& mark, Arrivals& arrivals) {
    int ends[2];
    if (::pipe(ends) != 0)
      return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(ends[1], 1);
      ::close(ends[0]);
      std::vector<char*> arguments;
      for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
      arguments.push_back(nullptr);
      ::execvp(arguments[0], arguments.data());
      ::_exit(127);
    }
    ::close(ends[1]);
    m_pipe = ::fdopen(ends[0], "r");
    m_reader = std::thread([this, mark, &arrivals] {
      char line[256];
      while (std::fgets(line, sizeof line, m_pipe))
        if (std::string_view(line).find(mark) != std::string_view::npos)
          arrivals.Arrive();
    });
  }
  ~LineReader() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable())
      m_reader.join();
    if (m_pipe)
      std::fclose(m_pipe);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

private:
  pid_t m_pid = -1;
  std::FILE* m_pipe = nullptr;
  std::thread m_reader;
};

// One mosquitto_pub -l: each line written is one message.
class Publisher {
public:
  Publisher(int port, const std::string& topic) {
    const std::string command = "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(port) + " -q 1 -l -t " + topic;
    m_pipe = ::popen(command.c_str(), "w");
  }
  ~Publisher() {
    if (m_pipe)
      ::pclose(m_pipe);
  }
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;
  bool Ready() const { return m_pipe != nullptr; }
  void Send(const std::string& line) {
    std::fputs((line + "\n").c_str(), m_pipe);
    std::fflush(m_pipe);
  }

private:
  std::FILE* m_pipe = nullptr;
};

struct Round {
  bool arrived = false;
  double p50 = 0; // µs
  double p99 = 0;
  double perSecond = 0; // from the first line given to the last arrival
};

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

Round Measure(Publisher& publisher, Arrivals& arrivals, const Gap& gap, int& value) {
  const std::size_t from = arrivals.Count();
  std::vector<Clock::time_point> sent;
  const auto start = Clock::now();
  for (int at = 0; at < gap.messages; ++at) {
    std::this_thread::sleep_until(start + at * gap.apart);
    value = value % 255 + 1;
    sent.push_back(Clock::now());
    publisher.Send(std::to_string(value));
  }
  const auto times = arrivals.WaitFor(from, sent.size());
  if (!times) {
    std::fprintf(stderr, "bench_station: %zu of %zu messages arrived\n", arrivals.Count() - from, sent.size());
    return {};
  }
  std::vector<double> latencies;
  for (std::size_t at = 0; at < sent.size(); ++at)
    latencies.push_back(std::chrono::duration<double, std::micro>((*times)[at] - sent[at]).count());
  const double seconds = std::chrono::duration<double>(times->back() - sent.front()).count();
  return {true, Percentile(latencies, 0.5), Percentile(latencies, 0.99), static_cast<double>(sent.size()) / seconds};
}

std::string Spread(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2f× (%.2f–%.2f)", Median(ratios), ratios.front(), ratios.back());
  return text;
}

} // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : BAIRO_SCRIPT_PROGRAM;
  char folderTemplate[] = "/tmp/bench_station-XXXXXX";
  if (!::mkdtemp(folderTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = folderTemplate;
  // The station's settings only from its command line.
  ::setenv("HOME", folder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  int status = 0;
  {
    MosquittoBroker broker(folder);
    if (!broker.Running()) {
      std::fprintf(stderr, "bench_station: mosquitto did not start (apt install mosquitto)\n");
      return 1;
    }
    MqttTestClient watcher(broker.Port());
    watcher.Subscribe("bairo/bench/available");
    Arrivals atPort, atSubscriber;
    LineReader station({program, "serve", "--port", "simulated", "--mqtt-broker", broker.Address(), "--mqtt-name",
                        "bench"},
                       " 0x", atPort);
    LineReader subscriber({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-q", "1", "-t",
                           "bench/floor"},
                          "", atSubscriber);
    Publisher toStation(broker.Port(), "bairo/bench/set");
    Publisher toSubscriber(broker.Port(), "bench/floor");
    int value = 0;
    std::this_thread::sleep_for(500ms);
    if (!toStation.Ready() || !toSubscriber.Ready() || !watcher.WaitFor("bairo/bench/available", "online", 10s) ||
        !Measure(toStation, atPort, {0ms, 1}, value).arrived ||
        !Measure(toSubscriber, atSubscriber, {0ms, 1}, value).arrived) {
      std::fprintf(stderr, "bench_station: the station or mosquitto_sub saw nothing\n");
      status = 1;
    }
    std::printf("%-5s %-6s %-9s %12s %12s %12s %12s %12s\n", "round", "gap", "", "station p50", "p99",
                "floor p50", "p99", "station/s");
    for (const Gap& gap : GAPS) {
      std::vector<double> p50, p99, rate;
      for (int round = 1; round <= ROUNDS && status == 0; ++round) {
        const Round served = Measure(toStation, atPort, gap, value);
        const Round floor = Measure(toSubscriber, atSubscriber, gap, value);
        if (!served.arrived || !floor.arrived) {
          std::fprintf(stderr, "bench_station: round %d at %lld ms: a message did not arrive (%s)\n", round,
                       static_cast<long long>(gap.apart.count()), served.arrived ? "mosquitto_sub" : "station");
          status = 1;
          break;
        }
        std::printf("%-5d %3lld ms %-9s %9.0f µs %9.0f µs %9.0f µs %9.0f µs %12.0f\n", round,
                    static_cast<long long>(gap.apart.count()), "", served.p50, served.p99, floor.p50, floor.p99,
                    served.perSecond);
        p50.push_back(served.p50 / floor.p50);
        p99.push_back(served.p99 / floor.p99);
        rate.push_back(served.perSecond / floor.perSecond);
      }
      if (status != 0)
        break;
      std::printf("station / floor, %lld ms apart: p50 %s, p99 %s, messages per second %s\n",
                  static_cast<long long>(gap.apart.count()), Spread(p50).c_str(), Spread(p99).c_str(),
                  Spread(rate).c_str());
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
