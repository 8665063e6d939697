// SPDX-License-Identifier: MIT
#include "backends.h"

#include "port/parallel/parallel.h"

#include <cerrno>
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

namespace {

// Opened and claimed, or Error. Without PPEXCL a claim would block for as long as another
// driver (lp) holds the port; with it the claim fails at once, and it keeps any other
// program from registering on the port while this one holds it.
FileDescriptor OpenAndClaim(const PpdevCalls& calls, const std::string& device) {
  FileDescriptor fd(calls.open(device.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.IsOpen())
    throw PpdevBackend::Error(errno, PpdevBackend::Stage::Open, device);
  if (calls.ioctl(fd.Get(), PPEXCL, nullptr) < 0 || calls.ioctl(fd.Get(), PPCLAIM, nullptr) < 0)
    throw PpdevBackend::Error(errno, PpdevBackend::Stage::Claim, device);
  return fd;
}

// The byte on the data lines, where the port reads its data register back.
std::optional<std::uint8_t> DataRegister(const PpdevCalls& calls, int fd) {
  unsigned char data = 0;
  if (calls.ioctl(fd, PPRDATA, &data) != 0)
    return std::nullopt;
  return data;
}

// The errors of a port whose driver or card went away while it was claimed.
bool PortGone(int code) { return code == ENODEV || code == ENXIO || code == EIO; }

} // namespace

const PpdevCalls& KernelPpdevCalls() {
  static const PpdevCalls kernel{::open, ::ioctl};
  return kernel;
}

PpdevBackend::PpdevBackend(const std::string& devicePath, KernelPort port, const PpdevCalls& calls)
    : m_calls(calls), m_device(devicePath), m_port(std::move(port)), m_fd(OpenAndClaim(calls, devicePath)),
      m_shownAtOpen(DataRegister(calls, m_fd.Get())) {}

PpdevBackend::~PpdevBackend() {
  if (m_fd.IsOpen())
    m_calls.ioctl(m_fd.Get(), PPRELEASE, nullptr);
}

// The common write is one test and the ioctl; claiming again and failures are out of its way.
void PpdevBackend::WriteData(std::uint8_t byte) {
  unsigned char data = byte;
  if (m_fd.IsOpen() && m_calls.ioctl(m_fd.Get(), PPWDATA, &data) == 0) [[likely]]
    return;
  if (m_fd.IsOpen())
    WriteFailed(errno);
  else
    WriteOnceClaimed(data);
}

// A port let go after it went away: opened and claimed again, then written.
void PpdevBackend::WriteOnceClaimed(unsigned char data) {
  try {
    m_fd = OpenAndClaim(m_calls, m_device);
  } catch (const Error& error) {
    throw OutputError(OutputError::Reason::Gone, error.code().value(), m_device);
  }
  if (m_calls.ioctl(m_fd.Get(), PPWDATA, &data) != 0)
    WriteFailed(errno);
}

// Any failure but the port's going away is not reported: the programs never verify the port.
void PpdevBackend::WriteFailed(int code) {
  if (!PortGone(code))
    return;
  (void)m_fd.Close();
  throw OutputError(OutputError::Reason::Gone, code, m_device);
}

void PpdevBackend::WriteDataFromSignal(std::uint8_t byte) noexcept {
  unsigned char data = byte;
  if (m_fd.IsOpen())
    (void)m_calls.ioctl(m_fd.Get(), PPWDATA, &data);
}

OutputFacts PpdevBackend::Facts() const {
  OutputFacts facts;
  facts.kind = &ParallelOutputKind();
  facts.through = "ppdev";
  facts.device = m_device;
  facts.identity = m_port.name;
  if (m_port.Base())
    facts.address = m_port.Base();
  facts.shownAtOpen = m_shownAtOpen;
  return facts;
}

DirectIoBackend::DirectIoBackend(std::uint16_t dataAddress, KernelPort port)
    : m_dataAddress(dataAddress), m_port(std::move(port)) {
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

OutputFacts DirectIoBackend::Facts() const {
  OutputFacts facts;
  facts.kind = &ParallelOutputKind();
  facts.through = "direct I/O";
  // Only ever instead of a ppdev device that is missing or refused.
  facts.standsIn = true;
  facts.device = m_port.device;
  facts.identity = m_port.name;
  facts.address = m_dataAddress;
  return facts;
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
