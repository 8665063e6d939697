// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The calls the GPIO output makes of the kernel's GPIO character device, as libgpiod
// offers them; tests put a recording chip in their place. Failures throw
// std::system_error carrying the errno.

struct GpioLineInfo {
  std::string name;     // empty where the driver names no line
  std::string consumer; // who holds it, empty when free or when the holder gave no name
  bool used = false;    // held by a program or a driver
};

struct GpioChipInfo {
  std::string device; // "/dev/gpiochip0"
  std::string label;  // the driver's name for the chip
  std::vector<GpioLineInfo> lines;
};

// Lines requested as outputs; given back when destroyed.
class IGpioLines {
public:
  virtual ~IGpioLines() = default;
  // All lines in one call, in the order they were requested: the first takes bit 0 of
  // bits, the next bit 1, and so on.
  virtual void SetValues(std::uint8_t bits) = 0;
  // The same with async-signal-safe calls only; false when it could not be written.
  virtual bool SetValuesFromSignal(std::uint8_t bits) noexcept = 0;
  // Whether SetValuesFromSignal can reach the lines in this process.
  virtual bool WritesFromSignal() const noexcept = 0;
};

class IGpioChip {
public:
  virtual ~IGpioChip() = default;
  virtual GpioChipInfo Info() const = 0;
  virtual std::unique_ptr<IGpioLines> RequestOutputs(const std::vector<unsigned>& offsets,
                                                     const std::string& consumer) = 0;
};

class IGpioTransport {
public:
  virtual ~IGpioTransport() = default;
  // The device of every GPIO chip the kernel has, in order.
  virtual std::vector<std::string> ChipDevices() = 0;
  virtual std::unique_ptr<IGpioChip> OpenChip(const std::string& device) = 0;
};
