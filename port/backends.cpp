// SPDX-License-Identifier: MIT
#include "backends.h"

#include "port/runguard.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define BAIRO_HAS_PORT_IO 1
#else
#define BAIRO_HAS_PORT_IO 0
#endif

PpdevBackend::Error::Error(int code, Stage failedStage, const std::string& device)
    : std::system_error(code, std::generic_category(),
                        (failedStage == Stage::Open ? "unable to open the parallel port device "
                                                    : "unable to claim the parallel port device ") +
                            device),
      stage(failedStage) {}

PpdevBackend::PpdevBackend(const std::string& devicePath)
    : m_fd(::open(devicePath.c_str(), O_RDWR | O_CLOEXEC)) {
  if (!m_fd.IsOpen())
    throw Error(errno, Stage::Open, devicePath);
  // Without PPEXCL a claim would block for as long as another driver (lp) holds the
  // port; with it the claim fails at once and start-up can fall back.
  if (::ioctl(m_fd.Get(), PPEXCL) < 0 || ::ioctl(m_fd.Get(), PPCLAIM) < 0)
    throw Error(errno, Stage::Claim, devicePath);
}

PpdevBackend::~PpdevBackend() { ::ioctl(m_fd.Get(), PPRELEASE); }

void PpdevBackend::WriteData(std::uint8_t byte) {
  unsigned char data = byte;
  // A failed write is not reported: the programs never verify the port.
  (void)::ioctl(m_fd.Get(), PPWDATA, &data);
}

DirectIoBackend::DirectIoBackend(std::uint16_t dataAddress) : m_dataAddress(dataAddress) {
#if BAIRO_HAS_PORT_IO
  if (::ioperm(dataAddress, 1, 1) != 0)
    throw std::system_error(errno, std::generic_category(), "direct I/O to the data register refused");
#else
  throw std::system_error(ENOSYS, std::generic_category(), "direct I/O is not available on this processor");
#endif
}

void DirectIoBackend::WriteData(std::uint8_t byte) {
#if BAIRO_HAS_PORT_IO
  ::outb(byte, m_dataAddress);
#else
  (void)byte;
#endif
}

bool DirectIoBackend::ProcessHoldsIoRight() {
#if BAIRO_HAS_PORT_IO
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0)
    return false;
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
#else
  return false;
#endif
}

SimulatedBackend::SimulatedBackend(std::FILE* log)
    : m_log(log), m_logDescriptor(::fileno(log)), m_start(std::chrono::steady_clock::now()) {}

void SimulatedBackend::WriteData(std::uint8_t byte) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start);
  const std::string line = FormatLine(elapsed, byte);
  if ((std::fputs(line.c_str(), m_log) < 0 || std::fflush(m_log) != 0) && errno == EPIPE)
    CRunGuard::EndRunForBrokenOutput();
}

namespace {

// One line of the log, made by hand into the end of a buffer so that a signal handler can
// make it too: "seconds.micros 0x05 00000101\n". Returns where the line starts.
char* FormatLogLine(char (&line)[48], long long micros, std::uint8_t byte) noexcept {
  char* at = line + sizeof line;
  *--at = '\n';
  for (int bit = 0; bit < 8; ++bit)
    *--at = (byte >> bit) & 1 ? '1' : '0';
  *--at = ' ';
  const auto hex = CParallelPort::ByteDigits(byte);
  for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit)
    *--at = *digit;
  *--at = ' ';
  long long value = micros;
  for (int digit = 0; digit < 6; ++digit, value /= 10)
    *--at = static_cast<char>('0' + value % 10);
  *--at = '.';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return at;
}

} // namespace

void SimulatedBackend::WriteDataFromSignal(std::uint8_t byte) noexcept {
  // No stdio here: the line is written in one system call.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto start =
      std::chrono::duration_cast<std::chrono::microseconds>(m_start.time_since_epoch()).count();
  const long long micros =
      std::max(0LL, static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 - start);
  char line[48];
  const char* at = FormatLogLine(line, micros, byte);
  (void)!::write(m_logDescriptor, at, static_cast<std::size_t>(line + sizeof line - at));
}

std::string SimulatedBackend::FormatLine(std::chrono::microseconds sinceStart, std::uint8_t byte) {
  char line[48];
  const char* at = FormatLogLine(line, std::max(0LL, static_cast<long long>(sinceStart.count())), byte);
  return std::string(at, static_cast<std::size_t>(line + sizeof line - at));
}
