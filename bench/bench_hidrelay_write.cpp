// SPDX-License-Identifier: MIT
// What a write to a USB HID relay board costs through the relay board output, beside a
// bare loop of the same feature reports sent with HIDIOCSFEATURE on the board's hidraw
// node: system calls and time per write, in rounds taken by turns, and their ratio. Each
// write switches one relay, so that both sides send one report a write. The board is
// presented through uhid and answered by a thread of this program, so it runs as root
// where /dev/uhid is: in the emulated PC of the qemu tests, beside the real bairo-script
// and the libraries it loads.
#include "port/hidrelay/hidrelayoutput.h"
#include "port/hidrelay/testing/uhidboard.h"
#include "port/testing/systemcalls.h"
#include "rounds.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long WRITES_PER_ROUND = 2000;
constexpr int ROUNDS = 7;
constexpr const char* SERIAL = "BNCH1";

// The switch report of relay 1, as the board takes it: report number 0 first.
void SendBare(int node, bool on) {
  std::uint8_t report[9] = {0, static_cast<std::uint8_t>(on ? 0xFF : 0xFD), 1};
  (void)::ioctl(node, HIDIOCSFEATURE(sizeof report), report);
}

std::unique_ptr<IPortBackend> OpenBoard(const std::string& setting) {
  // The hidraw node comes once the kernel has seen the board's start served.
  for (int attempt = 0;; ++attempt) {
    try {
      return HidRelayOutputKind().Open(setting);
    } catch (const std::exception&) {
      if (attempt == 40)
        throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

} // namespace

int main() {
  uhidrelay::Board board(SERIAL, 8);
  if (!board.Created()) {
    std::fprintf(stderr, "bench_hidrelay_write: cannot present a board through /dev/uhid: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::atomic<bool> done = false;
  std::thread server([&] { uhidrelay::ServeBoards({&board}, 600000, [&] { return done.load(); }); });
  const auto finish = [&](int status) {
    done = true;
    server.join();
    return status;
  };

  const std::string setting = std::string("hidrelay:") + SERIAL;
  std::unique_ptr<IPortBackend> output;
  try {
    output = OpenBoard(setting);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_hidrelay_write: %s: %s\n", setting.c_str(), error.what());
    return finish(1);
  }
  const std::string device = output->Facts().device;
  bool on = false;
  const double outputCalls = SystemCallsPerCall([&] { output->WriteData((on = !on) ? 1 : 0); }, 200);
  output.reset();
  const int node = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (node < 0) {
    std::fprintf(stderr, "bench_hidrelay_write: %s: %s\n", device.c_str(), std::strerror(errno));
    return finish(1);
  }
  const double bareCalls = SystemCallsPerCall([&] { SendBare(node, on = !on); }, 200);
  ::close(node);

  // By turns, each with the board to itself, so that a busy spell of the machine falls on
  // both alike.
  std::vector<double> outputTimes;
  std::vector<double> bareTimes;
  for (int round = 0; round < ROUNDS; ++round) {
    output = OpenBoard(setting);
    outputTimes.push_back(NanosecondsPerWrite(WRITES_PER_ROUND, [&](std::uint8_t at) { output->WriteData(at & 1); }));
    output.reset();
    const int bare = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    bareTimes.push_back(NanosecondsPerWrite(WRITES_PER_ROUND, [&](std::uint8_t at) { SendBare(bare, (at & 1) != 0); }));
    ::close(bare);
  }

  std::printf("bench_hidrelay_write %s (%s), median of %d rounds of %ld writes, one relay switched a write\n",
              setting.c_str(), device.c_str(), ROUNDS, WRITES_PER_ROUND);
  std::printf("  %-20s %8s %14s\n", "", "calls", "ns per write");
  std::printf("  %-20s %8.2f %14.0f\n", "bare HIDIOCSFEATURE", bareCalls, Median(bareTimes));
  std::printf("  %-20s %8.2f %14.0f\n", "relay board output", outputCalls, Median(outputTimes));
  std::printf("  time ratio, relay board output to bare ioctl: %.2f\n", Median(outputTimes) / Median(bareTimes));
  return finish(0);
}
