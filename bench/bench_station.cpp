// SPDX-License-Identifier: MIT
// A station as its users meet it: the real bairo-script serve process on the simulated
// port (which logs each write on its standard output at once) against a Mosquitto broker
// with its default settings, beside mosquitto_pub -> mosquitto_sub on the same broker,
// the floor any client meets. Both sides are published by one mosquitto_pub -l (one line
// a message, QoS 1) and read as lines from a pipe; sets go 0, 2, 20 and 100 ms apart.
// Each round times every message from its line given to mosquitto_pub to its line read
// (the byte on the port, or mosquitto_sub's), both sides by turns; printed are p50 and p99
// of each round, the ratios station / floor as min/median/max over the rounds and the p99
// of all the rounds' messages. Then the same with 1 000 subscribers (stationfanout.cpp).
// A round in which a message does not arrive fails the benchmark.
//   bench_station [--only=direct|fanout] [--gap=MS] [--samples=FILE] [path of bairo-script]
#include "stationbench.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include <sys/resource.h>

using namespace station_bench;

namespace {

// Bursts fewer than the 1 000 messages a default broker queues for a client that lags
// behind, beyond which it drops them. Apart, enough messages that their p99 is not their
// slowest one, and both sides by turns message by message: a late wake-up or a busy spell
// of the machine meets both alike (rounds of each side by turns swung ±25 % at 2 ms).
constexpr Gap GAPS[] = {{0ms, 500}, {2ms, 500, 5, true}, {20ms, 300, 5, true}, {100ms, 300, 9, true}};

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

// The round's arrivals from arrival from on, one for each message sent.
Round Arrived(Arrivals& arrivals, std::size_t from, const std::vector<Clock::time_point>& sent) {
  const auto times = arrivals.WaitFor(from, sent.size());
  if (!times) {
    std::fprintf(stderr, "bench_station: %zu of %zu messages arrived\n", arrivals.Count() - from, sent.size());
    return {};
  }
  std::vector<double> latencies;
  for (std::size_t at = 0; at < sent.size(); ++at)
    latencies.push_back(Microseconds((*times)[at] - sent[at]));
  return Summed(latencies, sent.front(), times->back());
}

Round Measure(Publisher& publisher, Arrivals& arrivals, const Gap& gap, int& value) {
  const std::size_t from = arrivals.Count();
  return Arrived(arrivals, from, SendRound(publisher, gap, value));
}

// A round of both sides at once, by turns message by message: a late wake-up or a busy
// spell of the machine meets both alike.
std::pair<Round, Round> MeasureAlternately(Publisher& station, Arrivals& atPort, Publisher& floor, Arrivals& atFloor,
                                           const Gap& gap, int& value) {
  const std::size_t fromPort = atPort.Count();
  const std::size_t fromFloor = atFloor.Count();
  std::vector<Clock::time_point> sentStation, sentFloor;
  const auto start = Clock::now();
  for (int at = 0; at < gap.messages; ++at) {
    std::this_thread::sleep_until(start + at * gap.apart);
    value = value % 255 + 1;
    sentStation.push_back(Clock::now());
    station.Send(std::to_string(value));
    std::this_thread::sleep_until(start + at * gap.apart + gap.apart / 2);
    value = value % 255 + 1;
    sentFloor.push_back(Clock::now());
    floor.Send(std::to_string(value));
  }
  return {Arrived(atPort, fromPort, sentStation), Arrived(atFloor, fromFloor, sentFloor)};
}

} // namespace

int main(int argc, char** argv) {
  std::string program = BAIRO_SCRIPT_PROGRAM;
  std::string only;
  Choices choices;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument.starts_with("--only="))
      only = argument.substr(7);
    else if (argument.starts_with("--gap="))
      choices.onlyGap = std::atoi(argv[at] + 6);
    else if (argument.starts_with("--samples=")) {
      choices.samples = std::fopen(argv[at] + 10, "w");
      if (!choices.samples) {
        std::perror(argv[at] + 10);
        return 1;
      }
    }
    else
      program = argument;
  }
  // A descriptor for each subscriber's connection, in the broker and the subscribers' processes.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < FANOUT + 100) {
    std::fprintf(stderr, "bench_station: %d subscribers need more than %llu open files (ulimit -Hn)\n", FANOUT,
                 static_cast<unsigned long long>(files.rlim_cur));
    return 1;
  }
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
    // Mosquitto's default settings; its default for connections (-1: as many as the
    // system lets it open) said, since the fan-out relies on it.
    MosquittoBroker broker(folder, "allow_anonymous true\nmax_connections -1\n");
    if (!broker.Running()) {
      std::fprintf(stderr, "bench_station: mosquitto did not start (apt install mosquitto)\n");
      return 1;
    }
    MqttTestClient watcher(broker.Port());
    watcher.Subscribe("bairo/bench/available");
    Arrivals atPort, atSubscriber;
    LineReader station({program, "serve", "--port", "simulated", "--mqtt-broker", broker.Address(), "--mqtt-name",
                        "bench"},
                       [&atPort](std::string_view line) {
                         if (line.find(" 0x") != std::string_view::npos)
                           atPort.Arrive();
                       });
    LineReader subscriber({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-q", "1", "-t",
                           "bench/floor"},
                          [&atSubscriber](std::string_view) { atSubscriber.Arrive(); });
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
    if (status == 0 && only != "fanout" &&
        !RunRounds("direct", "publish to byte:", GAPS, choices, [&](const Gap& gap) {
          if (gap.alternately)
            return MeasureAlternately(toStation, atPort, toSubscriber, atSubscriber, gap, value);
          Round served = Measure(toStation, atPort, gap, value);
          return std::pair{std::move(served), Measure(toSubscriber, atSubscriber, gap, value)};
        }))
      status = 1;
    if (status == 0 && only != "direct" && !RunFanout(broker, toStation, value, choices))
      status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
