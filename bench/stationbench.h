// SPDX-License-Identifier: MIT
#pragma once

// What bench_station's rows share: the programs it runs and reads, its rounds by turns
// and their figures.

#include "rounds.h"
#include "station/testing/mosquittobroker.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace station_bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5;

// What the command line chose.
struct Choices {
  long long onlyGap = -1; // --gap=MS: only the rows of that gap
  // --samples=FILE: each message's latency in µs, a line each: ROW GAP ROUND INDEX STATION FLOOR
  std::FILE* samples = nullptr;
};
// Subscribers of the fan-out rows.
constexpr int FANOUT = 1000;

struct Gap {
  std::chrono::milliseconds apart;
  int messages;
  int rounds = ROUNDS;
  // Both sides' messages by turns within one round, each half a gap after the other's.
  bool alternately = false;
};

// A program whose standard output lines are handed to onLine, from a thread that reads them.
class LineReader {
public:
  LineReader(const std::vector<std::string>& command, std::function<void(std::string_view)> onLine) {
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
    m_reader = std::thread([this, onLine = std::move(onLine)] {
      char line[256];
      while (std::fgets(line, sizeof line, m_pipe))
        onLine(line);
    });
  }
  ~LineReader() { End(); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Ends the program (SIGTERM) once every line it wrote before it ended has been handed on.
  void End() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (m_reader.joinable())
      m_reader.join();
    if (m_pipe)
      std::fclose(m_pipe);
    m_pipe = nullptr;
  }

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
  std::vector<double> latencies;
  std::size_t heard = 0; // the messages that carried them
};

inline double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

inline Round Summed(const std::vector<double>& latencies, Clock::time_point first, Clock::time_point last) {
  const double seconds = std::chrono::duration<double>(last - first).count();
  return {true, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
          static_cast<double>(latencies.size()) / seconds, latencies, latencies.size()};
}

inline double Microseconds(Clock::duration length) { return std::chrono::duration<double, std::micro>(length).count(); }

// Sends gap.messages values 1..255 in turn, the next after the last one sent; returns when
// each was sent.
inline std::vector<Clock::time_point> SendRound(Publisher& publisher, const Gap& gap, int& value) {
  std::vector<Clock::time_point> sent;
  const auto start = Clock::now();
  for (int at = 0; at < gap.messages; ++at) {
    std::this_thread::sleep_until(start + at * gap.apart);
    value = value % 255 + 1;
    sent.push_back(Clock::now());
    publisher.Send(std::to_string(value));
  }
  return sent;
}

inline std::string Spread(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2f× (%.2f–%.2f)", Median(ratios), ratios.front(), ratios.back());
  return text;
}

// The rounds at each gap: prints each round, the ratios station / floor and the p99 of all
// the rounds' messages; false when a round failed.
inline bool RunRounds(const char* row, const char* title, std::span<const Gap> gaps, const Choices& choices,
                      const std::function<std::pair<Round, Round>(const Gap&)>& measure) {
  std::printf("%s\n%-5s %-6s %12s %12s %12s %12s %12s %14s\n", title, "round", "gap", "station p50", "p99",
              "floor p50", "p99", "station/s", "heard/sent");
  for (const Gap& gap : gaps) {
    if (choices.onlyGap >= 0 && gap.apart.count() != choices.onlyGap)
      continue;
    std::vector<double> p50, p99, rate, allServed, allFloored;
    for (int round = 1; round <= gap.rounds; ++round) {
      const auto [served, floored] = measure(gap);
      if (!served.arrived || !floored.arrived) {
        std::fprintf(stderr, "bench_station: round %d at %lld ms: a message did not arrive (%s)\n", round,
                     static_cast<long long>(gap.apart.count()), served.arrived ? "the floor" : "station");
        return false;
      }
      std::printf("%-5d %3lld ms %9.0f µs %9.0f µs %9.0f µs %9.0f µs %12.0f %7zu/%-6zu\n", round,
                  static_cast<long long>(gap.apart.count()), served.p50, served.p99, floored.p50, floored.p99,
                  served.perSecond, served.heard, served.latencies.size());
      p50.push_back(served.p50 / floored.p50);
      p99.push_back(served.p99 / floored.p99);
      rate.push_back(served.perSecond / floored.perSecond);
      if (choices.samples)
        for (std::size_t at = 0; at < served.latencies.size() || at < floored.latencies.size(); ++at)
          std::fprintf(choices.samples, "%s %lld %d %zu %.0f %.0f\n", row, static_cast<long long>(gap.apart.count()),
                       round, at, at < served.latencies.size() ? served.latencies[at] : -1.0,
                       at < floored.latencies.size() ? floored.latencies[at] : -1.0);
      allServed.insert(allServed.end(), served.latencies.begin(), served.latencies.end());
      allFloored.insert(allFloored.end(), floored.latencies.begin(), floored.latencies.end());
    }
    std::printf("station / floor, %lld ms apart%s: p50 %s, p99 %s, messages per second %s; p99 of all %zu: %.0f µs / "
                "%.0f µs = %.2f×\n",
                static_cast<long long>(gap.apart.count()), gap.alternately ? " (by turns in each round)" : "",
                Spread(p50).c_str(), Spread(p99).c_str(), Spread(rate).c_str(), allServed.size(),
                Percentile(allServed, 0.99), Percentile(allFloored, 0.99),
                Percentile(allServed, 0.99) / Percentile(allFloored, 0.99));
    std::fflush(stdout);
  }
  return true;
}

// The rounds with 1 000 subscribers of the station's state and of a plain client's topic;
// false when one failed.
bool RunFanout(const MosquittoBroker& broker, Publisher& toStation, int& value, const Choices& choices);

} // namespace station_bench
