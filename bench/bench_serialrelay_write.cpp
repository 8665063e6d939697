// SPDX-License-Identifier: MIT
// What a write to a serial relay board costs through the serial relay output, beside a
// bare write(2) of the same frames on the same line: the board is a pseudo-terminal pair
// whose other side a thread drains. Each write switches two relays (two frames).
#include "port/testing/systemcalls.h"
#include "files/filedescriptor.h"
#include "port/serialrelay/serialrelayoutput.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The board's side of the line, read as fast as the frames come.
class DrainedLine {
public:
  DrainedLine() : m_leader(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (m_leader.IsOpen() && ::grantpt(m_leader.Get()) == 0 && ::unlockpt(m_leader.Get()) == 0)
      m_device = ::ptsname(m_leader.Get());
    m_drain = std::thread([this] {
      char buffer[4096];
      while (!m_stop.load(std::memory_order_relaxed)) {
        pollfd ready{m_leader.Get(), POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0 && ::read(m_leader.Get(), buffer, sizeof buffer) <= 0)
          break;
      }
    });
  }
  ~DrainedLine() {
    m_stop = true;
    m_drain.join();
  }
  DrainedLine(const DrainedLine&) = delete;
  DrainedLine& operator=(const DrainedLine&) = delete;
  const std::string& Device() const { return m_device; }

private:
  FileDescriptor m_leader;
  std::string m_device;
  std::atomic<bool> m_stop{false};
  std::thread m_drain;
};

void BM_SerialRelayOutput(benchmark::State& state) {
  DrainedLine line;
  const auto board = SerialRelayOutputKind().Open("serialrelay:" + line.Device());
  std::uint8_t byte = 1;
  for (auto _ : state) {
    byte = static_cast<std::uint8_t>(byte ^ 0x03);
    board->WriteData(byte);
  }
  state.counters["syscalls_per_write"] = SystemCallsPerCall(
      [&] {
        byte = static_cast<std::uint8_t>(byte ^ 0x03);
        board->WriteData(byte);
      },
      2000);
}
BENCHMARK(BM_SerialRelayOutput);

void BM_BareFrameWrite(benchmark::State& state) {
  DrainedLine line;
  const FileDescriptor fd(::open(line.Device().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  termios raw{};
  ::tcgetattr(fd.Get(), &raw);
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B9600);
  ::tcsetattr(fd.Get(), TCSANOW, &raw);
  bool on = false;
  const auto frames = [&] {
    on = !on;
    const std::uint8_t first = on ? 1 : 0;
    const std::uint8_t second = on ? 0 : 1;
    const std::uint8_t bytes[] = {0xA0, 1, first, static_cast<std::uint8_t>(0xA1 + first),
                                  0xA0, 2, second, static_cast<std::uint8_t>(0xA2 + second)};
    (void)!::write(fd.Get(), bytes, sizeof bytes);
  };
  for (auto _ : state)
    frames();
  state.counters["syscalls_per_write"] = SystemCallsPerCall(frames, 2000);
}
BENCHMARK(BM_BareFrameWrite);

} // namespace

BENCHMARK_MAIN();
