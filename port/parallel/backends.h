// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"
#include "port/parallel/kernelport.h"
#include "port/parallelport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

// The system calls a ppdev port is driven with: the kernel's, unless a suite stands in
// for a port that goes away. Each is one async-signal-safe call, failing with -1 and errno.
// They have the C library's own signatures, so that a write calls ioctl(2) itself.
struct PpdevCalls {
  int (*open)(const char* path, int flags, ...);
  int (*ioctl)(int fd, unsigned long request, ...);
};
const PpdevCalls& KernelPpdevCalls();

// A port claimed through the kernel's ppdev driver (/dev/parportN). Opened and claimed
// once; each write is one PPWDATA ioctl. Claiming and releasing leave the data lines
// alone, so the last byte stays on them after the program ends. The data register is read
// back once claimed (PPRDATA): what the lines show at open, as the facts tell.
class PpdevBackend final : public IPortBackend {
public:
  enum class Stage { Open, Claim };
  struct Error : std::system_error {
    Error(int code, Stage failedStage, const std::string& device);
    Stage stage;
  };

  // Throws Error, naming the device, when it cannot be opened or claimed. port names the
  // kernel's entry for the facts (name and address), where it is known.
  explicit PpdevBackend(const std::string& devicePath, KernelPort port = {},
                        const PpdevCalls& calls = KernelPpdevCalls());
  ~PpdevBackend() override;
  PpdevBackend(const PpdevBackend&) = delete;
  PpdevBackend& operator=(const PpdevBackend&) = delete;

  // A port removed in use (its card or driver gone) throws OutputError Gone once; the
  // next write opens and claims the device again.
  void WriteData(std::uint8_t byte) override;
  void WriteDataFromSignal(std::uint8_t byte) noexcept override;
  OutputFacts Facts() const override;

private:
  [[gnu::cold, gnu::noinline]] void WriteOnceClaimed(unsigned char data);
  [[gnu::cold, gnu::noinline]] void WriteFailed(int code);

  const PpdevCalls m_calls; // a copy: one load fewer on every write
  std::string m_device;
  KernelPort m_port;
  FileDescriptor m_fd;
  std::optional<std::uint8_t> m_shownAtOpen;
};

// Byte output straight to a port's data register. Only used when the process already
// holds the right to that I/O range (CAP_SYS_RAWIO); it never asks for more.
class DirectIoBackend final : public IPortBackend {
public:
  // Throws std::system_error when the kernel refuses the I/O range.
  explicit DirectIoBackend(std::uint16_t dataAddress = FIRST_PORT_ADDRESS, KernelPort port = {});
  void WriteData(std::uint8_t byte) override;
  OutputFacts Facts() const override;

  // True when this build and this process can do port I/O without gaining a privilege.
  static bool ProcessHoldsIoRight();

private:
  [[maybe_unused]] std::uint16_t m_dataAddress; // unused where the processor has no port I/O
  KernelPort m_port;
};
