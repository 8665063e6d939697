// SPDX-License-Identifier: MIT
// bench_station's fan-out: FANOUT subscribers, FANOUT_PROCESSES processes of
// fanout_subscribers and, the one timed, mosquitto_sub, subscribed last (the broker sends to
// a topic's subscribers in the order they subscribed, so it hears the news after all the
// others). Each subscribes to the station's state and to the plain client's topic: the
// station is timed from a set given to mosquitto_pub to its state heard, the plain client
// from its message given to mosquitto_pub to its arrival.
#include "stationbench.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace station_bench {
namespace {

constexpr int FANOUT_PROCESSES = 5;
// At most 255 messages a round (MeasureNews).
constexpr Gap FANOUT_GAPS[] = {{0ms, 250}, {2ms, 250}, {20ms, 150}};

// What the timed subscriber of the fan-out heard: mosquitto_sub -v's lines "TOPIC PAYLOAD".
class News {
public:
  struct Item {
    Clock::time_point at;
    std::string topic;
    int value;
  };
  void Arrive(std::string_view line) {
    const auto now = Clock::now();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
      return;
    const std::lock_guard lock(m_mutex);
    m_items.push_back({now, std::string(line.substr(0, space)), std::atoi(std::string(line.substr(space + 1)).c_str())});
    m_arrived.notify_all();
  }
  std::size_t Count() {
    const std::lock_guard lock(m_mutex);
    return m_items.size();
  }
  // The news from item `from` on, up to topic's saying last; none when it does not within 30 s.
  std::optional<std::vector<Item>> WaitFor(std::size_t from, const std::string& topic, int last) {
    std::unique_lock lock(m_mutex);
    if (!m_arrived.wait_for(lock, 30s, [&] {
          return std::any_of(m_items.begin() + static_cast<long>(from), m_items.end(),
                             [&](const Item& item) { return item.topic == topic && item.value == last; });
        }))
      return std::nullopt;
    return std::vector<Item>(m_items.begin() + static_cast<long>(from), m_items.end());
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<Item> m_items;
};

// Each value sent is news once the timed subscriber hears it or one sent after it on topic:
// a station publishes only the latest state of a burst. At most 255 messages a round, so
// that each value names one message.
Round MeasureNews(Publisher& publisher, News& news, const std::string& topic, const Gap& gap, int& value) {
  const std::size_t from = news.Count();
  const int first = value % 255 + 1;
  const std::vector<Clock::time_point> sent = SendRound(publisher, gap, value);
  const auto heard = news.WaitFor(from, topic, value);
  if (!heard) {
    std::fprintf(stderr, "bench_station: %s never said %d\n", topic.c_str(), value);
    return {};
  }
  std::vector<double> latencies;
  std::size_t carriers = 0;
  for (const News::Item& item : *heard) {
    const auto index = static_cast<std::size_t>((item.value - first + 255) % 255);
    if (item.topic != topic || item.value < 1 || index >= sent.size() || index < latencies.size())
      continue;
    ++carriers;
    while (latencies.size() <= index)
      latencies.push_back(Microseconds(item.at - sent[latencies.size()]));
  }
  Round round = Summed(latencies, sent.front(), heard->back().at);
  round.heard = carriers;
  return round;
}

// The processes of fanout_subscribers: their "ready" and their last words.
class Crowd {
public:
  Crowd(int port, const std::vector<std::string>& topics) {
    for (int process = 0; process < FANOUT_PROCESSES; ++process) {
      // The last process leaves a place for the timed subscriber.
      const int count = FANOUT / FANOUT_PROCESSES - (process == FANOUT_PROCESSES - 1 ? 1 : 0);
      std::vector<std::string> command{FANOUT_SUBSCRIBERS, "127.0.0.1", std::to_string(port), std::to_string(count)};
      command.insert(command.end(), topics.begin(), topics.end());
      m_counts.push_back(count);
      m_processes.push_back(std::make_unique<LineReader>(command, [this](std::string_view line) { Heard(line); }));
    }
  }
  bool WaitReady() {
    std::unique_lock lock(m_mutex);
    return m_said.wait_for(lock, 60s, [this] { return m_ready == FANOUT_PROCESSES; });
  }
  // Ends the processes; true when every subscriber stayed connected and heard heard messages.
  bool End(std::size_t heard) {
    for (const auto& process : m_processes)
      process->End();
    const std::lock_guard lock(m_mutex);
    if (m_reports.size() != m_processes.size()) {
      std::fprintf(stderr, "bench_station: %zu of %zu subscriber processes reported\n", m_reports.size(),
                   m_processes.size());
      return false;
    }
    bool whole = true;
    for (const Report& report : m_reports)
      if (report.connected != report.count || report.fewest != static_cast<long>(heard) ||
          report.most != static_cast<long>(heard)) {
        std::fprintf(stderr, "bench_station: %d of %d subscribers connected, each heard %ld–%ld of %zu messages\n",
                     report.connected, report.count, report.fewest, report.most, heard);
        whole = false;
      }
    return whole;
  }

private:
  struct Report {
    int count, connected;
    long fewest, most;
  };
  void Heard(std::string_view line) {
    const std::lock_guard lock(m_mutex);
    Report report{};
    if (line == "ready\n")
      ++m_ready;
    else if (std::sscanf(std::string(line).c_str(), "%d %ld %ld", &report.connected, &report.fewest, &report.most) ==
             3) {
      report.count = m_counts.at(m_reports.size());
      m_reports.push_back(report);
    }
    m_said.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_said;
  int m_ready = 0;
  std::vector<int> m_counts;
  std::vector<Report> m_reports;
  std::vector<std::unique_ptr<LineReader>> m_processes;
};

// FANOUT subscribers of the station's state and of the plain client's topic; the timed one,
// mosquitto_sub, subscribes last.
} // namespace

bool RunFanout(const MosquittoBroker& broker, Publisher& toStation, int& value, const Choices& choices) {
  const std::string state = "bairo/bench/state";
  const std::string plain = "bench/fanout";
  Crowd crowd(broker.Port(), {state, plain});
  if (!crowd.WaitReady()) {
    std::fprintf(stderr, "bench_station: the %d subscribers were not all subscribed within 60 s\n", FANOUT);
    crowd.End(0);
    return false;
  }
  News news;
  LineReader timed({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-q", "0", "-v", "-t",
                    state, "-t", plain},
                   [&news](std::string_view line) { news.Arrive(line); });
  Publisher toPlain(broker.Port(), plain);
  // The station's retained state says the timed subscriber is subscribed.
  for (int wait = 0; wait < 100 && news.Count() == 0; ++wait)
    std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(500ms);
  const auto station = [&](const Gap& gap) { return MeasureNews(toStation, news, state, gap, value); };
  const auto floor = [&](const Gap& gap) { return MeasureNews(toPlain, news, plain, gap, value); };
  bool passed = news.Count() > 0 && toPlain.Ready() && station({0ms, 1}).arrived && floor({0ms, 1}).arrived;
  if (!passed)
    std::fprintf(stderr, "bench_station: the timed subscriber heard nothing\n");
  char title[96];
  std::snprintf(title, sizeof title, "with %d subscribers of the station's state and of the plain client's topic:",
                FANOUT);
  passed = passed && RunRounds("fanout", title, FANOUT_GAPS, choices, [&](const Gap& gap) {
             Round served = station(gap);
             return std::pair{std::move(served), floor(gap)};
           });
  timed.End();
  return crowd.End(news.Count()) && passed;
}

} // namespace station_bench
