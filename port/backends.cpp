// SPDX-License-Identifier: MIT
#include "port/backends.h"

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

PpdevBackend::PpdevBackend(const std::string& devicePath) : m_fd(-1) {
  m_fd = ::open(devicePath.c_str(), O_RDWR | O_CLOEXEC);
  if (m_fd < 0)
    throw Error(errno, Stage::Open, devicePath);
  // Without PPEXCL a claim would block for as long as another driver (lp) holds the
  // port; with it the claim fails at once and start-up can fall back.
  if (::ioctl(m_fd, PPEXCL) < 0 || ::ioctl(m_fd, PPCLAIM) < 0) {
    const int error = errno;
    ::close(m_fd);
    throw Error(error, Stage::Claim, devicePath);
  }
}

PpdevBackend::~PpdevBackend() {
  ::ioctl(m_fd, PPRELEASE);
  ::close(m_fd);
}

void PpdevBackend::WriteData(std::uint8_t byte) {
  unsigned char data = byte;
  // A failed write is not reported: the programs never verify the port.
  (void)::ioctl(m_fd, PPWDATA, &data);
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

void SimulatedBackend::WriteDataFromSignal(std::uint8_t byte) noexcept {
  // No stdio here: the line is made by hand and written in one system call.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto start =
      std::chrono::duration_cast<std::chrono::microseconds>(m_start.time_since_epoch()).count();
  const long long micros =
      std::max(0LL, static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 - start);
  char line[48];
  char* end = line + sizeof line;
  char* at = end;
  *--at = '\n';
  for (int bit = 0; bit < 8; ++bit)
    *--at = (byte >> bit) & 1 ? '1' : '0';
  *--at = ' ';
  constexpr char digits[] = "0123456789abcdef";
  *--at = digits[byte & 0xF];
  *--at = digits[byte >> 4];
  *--at = 'x';
  *--at = '0';
  *--at = ' ';
  long long value = micros;
  for (int digit = 0; digit < 6; ++digit, value /= 10)
    *--at = static_cast<char>('0' + value % 10);
  *--at = '.';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  (void)!::write(m_logDescriptor, at, static_cast<std::size_t>(end - at));
}

std::string SimulatedBackend::FormatLine(std::chrono::microseconds sinceStart, std::uint8_t byte) {
  const long long micros = sinceStart.count();
  char bits[9];
  for (int bit = 0; bit < 8; ++bit)
    bits[bit] = (byte >> (7 - bit)) & 1 ? '1' : '0';
  bits[8] = '\0';
  char line[64];
  std::snprintf(line, sizeof line, "%lld.%06lld 0x%02x %s\n", micros / 1000000, micros % 1000000,
                static_cast<unsigned>(byte), bits);
  return line;
}
