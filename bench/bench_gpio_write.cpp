// SPDX-License-Identifier: MIT
// What a write to GPIO lines costs through the GPIO output, beside a bare loop of the
// same ioctl on lines requested straight from the kernel: system calls per write and
// time per write, in rounds taken by turns, and each round's ratio to the bare one beside
// it, as median (min-max). Needs a GPIO chip that
// may be opened and has eight free lines (in the emulated PC of the qemu tests: the test
// chip; elsewhere: bench_gpio_write gpio:CHIP). Linked statically, so that it runs there.
#include "port/gpio/gpiooutput.h"
#include "rounds.h"
#include "port/testing/systemcalls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long WRITES_PER_ROUND = 20000;
constexpr int ROUNDS = 9;

// Lines 0-7 requested with the kernel's own ioctl: the floor a write can cost.
class BareLines {
public:
  explicit BareLines(const std::string& device) {
    const int chip = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    gpiohandle_request request{};
    for (unsigned line = 0; line < 8; ++line)
      request.lineoffsets[line] = line;
    request.lines = 8;
    request.flags = GPIOHANDLE_REQUEST_OUTPUT;
    std::strcpy(request.consumer_label, "bench");
    if (chip >= 0 && ::ioctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &request) == 0)
      m_handle = request.fd;
    if (chip >= 0)
      ::close(chip);
  }
  ~BareLines() {
    if (m_handle >= 0)
      ::close(m_handle);
  }
  BareLines(const BareLines&) = delete;
  BareLines& operator=(const BareLines&) = delete;

  bool IsOpen() const { return m_handle >= 0; }
  void Write(std::uint8_t byte) {
    gpiohandle_data data{};
    for (unsigned line = 0; line < 8; ++line)
      data.values[line] = (byte >> line) & 1;
    ::ioctl(m_handle, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data);
  }

private:
  int m_handle = -1;
};

} // namespace

int main(int argc, char** argv) {
  const std::string setting = argc > 1 ? argv[1] : "gpio:gpiochip0";
  std::unique_ptr<IPortBackend> output;
  try {
    output = GpioOutputKind().Open(setting);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_gpio_write: %s: %s\n", setting.c_str(), error.what());
    return 1;
  }
  const std::string device = output->Facts().device;
  std::uint8_t byte = 0;
  const double outputCalls = SystemCallsPerCall([&] { output->WriteData(++byte); }, 1000);
  output.reset();
  double bareCalls = -1;
  {
    BareLines bare(device);
    if (!bare.IsOpen()) {
      std::fprintf(stderr, "bench_gpio_write: %s: cannot request lines 0-7: %s\n", device.c_str(),
                   std::strerror(errno));
      return 1;
    }
    bareCalls = SystemCallsPerCall([&] { bare.Write(++byte); }, 1000);
  }

  // By turns, each with the lines to itself, so that a busy spell of the machine falls
  // on both alike.
  std::vector<double> outputTimes;
  std::vector<double> bareTimes;
  for (int round = 0; round < ROUNDS; ++round) {
    output = GpioOutputKind().Open(setting);
    outputTimes.push_back(NanosecondsPerWrite(WRITES_PER_ROUND, [&](std::uint8_t value) { output->WriteData(value); }));
    output.reset();
    BareLines bare(device);
    bareTimes.push_back(NanosecondsPerWrite(WRITES_PER_ROUND, [&](std::uint8_t value) { bare.Write(value); }));
  }

  // Each round's ratio to the bare round taken beside it, so that a slow spell of the
  // machine (or of the emulator) shows as spread rather than as a ratio.
  std::vector<double> ratios;
  for (std::size_t round = 0; round < outputTimes.size(); ++round)
    ratios.push_back(outputTimes[round] / bareTimes[round]);
  const auto spread = [](const std::vector<double>& values, const char* format) {
    char text[80];
    std::snprintf(text, sizeof text, format, Median(values), *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return std::string(text);
  };
  std::printf("bench_gpio_write %s (%s), %d rounds of %ld writes by turns: median (min-max)\n", setting.c_str(),
              device.c_str(), ROUNDS, WRITES_PER_ROUND);
  std::printf("  %-12s %8s %24s\n", "", "calls", "ns per write");
  std::printf("  %-12s %8.2f %24s\n", "bare ioctl", bareCalls, spread(bareTimes, "%.0f (%.0f-%.0f)").c_str());
  std::printf("  %-12s %8.2f %24s\n", "GPIO output", outputCalls, spread(outputTimes, "%.0f (%.0f-%.0f)").c_str());
  std::printf("  time ratio, GPIO output to bare ioctl: %s\n", spread(ratios, "%.3f (%.3f-%.3f)").c_str());
  return 0;
}
