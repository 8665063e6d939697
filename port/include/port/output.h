// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// What stays on an output's lines when the program ends and lets the device go.
enum class KeptAtExit {
  LastByte,      // the port's data register and relay boards keep what was written last
  DriverDefault, // GPIO lines: the driver may return them to their defaults on release
};

// What an open output is, as facts: the reports, the port line and `bairo-script ports`
// word them for their readers.
struct OutputKind;

struct OutputFacts {
  const OutputKind* kind = nullptr; // the kind in the table that opened it
  // How it is reached where its kind has more than one way: "ppdev", "direct I/O".
  std::string through;
  // Where it stands in for the device of a way that was missing or refused: the device.
  bool standsIn = false;
  // Nothing is driven: each write is shown in a log.
  bool simulated = false;
  std::string device;   // "/dev/parport0", "/dev/gpiochip0", "/dev/hidraw3"; empty for none
  std::string identity; // a chip's label or a board's serial, where it has one
  unsigned outputs = 8; // lines or relays the byte reaches, D0 first; the higher bits go nowhere
  std::optional<unsigned long> address; // a parallel port's base address
  // What the outputs showed when it was opened, as the byte a program would write for it
  // (before any inverted lines), where the device tells: relay boards report their relays, a ppdev port its data register.
  // The lamp panel starts from it.
  std::optional<std::uint8_t> shownAtOpen;
  KeptAtExit keptAtExit = KeptAtExit::LastByte;
  // Whether a signal handler may write to it (one async-signal-safe call per write). When
  // not, the run guard stops the writing thread and writes the 0 from an ordinary thread.
  bool writesFromSignal = true;
  // The lines that are active low: each write is inverted in them on its way to the
  // device, after everything that shows the byte as written.
  std::uint8_t inverted = 0;
};

// Why an output could not be opened or written, as facts.
class OutputError : public std::system_error {
public:
  enum class Reason {
    Absent,  // no such device, or the kernel knows no port there
    Busy,    // held by another program or driver: holder names it where it can be known
    Refused, // the user may not open it
    Gone,    // unplugged or removed while in use
    Failed,  // any other failure of the device
    Ambiguous, // a setting that names no one device fits several: choices lists them
  };
  OutputError(Reason reason, int code, std::string device, std::string holder = {})
      : std::system_error(code, std::generic_category(), device), m_reason(reason),
        m_device(std::move(device)), m_holder(std::move(holder)) {}

  Reason reason() const noexcept { return m_reason; }
  const std::string& device() const noexcept { return m_device; }
  const std::string& holder() const noexcept { return m_holder; }
  // The settings that would each choose one of the devices an ambiguous one fits.
  const std::vector<std::string>& choices() const noexcept { return m_choices; }
  OutputError&& WithChoices(std::vector<std::string> choices) && {
    m_choices = std::move(choices);
    return std::move(*this);
  }

private:
  Reason m_reason;
  std::string m_device;
  std::string m_holder;
  std::vector<std::string> m_choices;
};

// Why an open(2) of a device failed, from its errno.
constexpr OutputError::Reason ReasonOfOpenFailure(int error) noexcept {
  switch (error) {
  case ENOENT:
  case ENODEV:
  case ENXIO:
    return OutputError::Reason::Absent;
  case EACCES:
  case EPERM:
    return OutputError::Reason::Refused;
  case EBUSY:
    return OutputError::Reason::Busy;
  default:
    return OutputError::Reason::Failed;
  }
}
