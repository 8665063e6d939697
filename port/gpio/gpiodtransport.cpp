// SPDX-License-Identifier: MIT
#include "gpiodtransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <gpiod.hpp>
#include <linux/gpio.h>
#include <set>
#include <string_view>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace {

// The request descriptors this process holds. libgpiod keeps the one of a request to
// itself; the signal path needs it for its single ioctl.
std::set<int> LineHandleDescriptors() {
  std::set<int> descriptors;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::array<char, 64> target{};
    const ssize_t length = ::readlink(entry.path().c_str(), target.data(), target.size() - 1);
    if (length > 0 &&
        std::string_view(target.data(), static_cast<std::size_t>(length)) == "anon_inode:gpio-linehandle")
      descriptors.insert(std::stoi(entry.path().filename().string()));
  }
  return descriptors;
}

// The kernel's values of a request from a byte's bits: line i takes bit i. The kernel
// reads as many as the request has lines (at most the byte's eight).
gpiohandle_data DataOf(std::uint8_t bits) noexcept {
  gpiohandle_data data{};
  for (unsigned line = 0; line < 8; ++line)
    data.values[line] = (bits >> line) & 1;
  return data;
}

class GpiodLines final : public IGpioLines {
public:
  GpiodLines(gpiod::line_bulk lines, int requestDescriptor)
      : m_lines(std::move(lines)), m_requestDescriptor(requestDescriptor) {}
  ~GpiodLines() override { m_lines.release(); }
  GpiodLines(const GpiodLines&) = delete;
  GpiodLines& operator=(const GpiodLines&) = delete;

  // The request's own ioctl, the one libgpiod's set_values ends in, where its descriptor is
  // known: the binding's checks and copies on the way cost a write a sixth more.
  void SetValues(std::uint8_t bits) override {
    if (m_requestDescriptor < 0) {
      std::vector<int> values;
      for (std::size_t line = 0; line < m_lines.size(); ++line)
        values.push_back((bits >> line) & 1);
      m_lines.set_values(values);
      return;
    }
    const gpiohandle_data data = DataOf(bits);
    if (::ioctl(m_requestDescriptor, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) != 0)
      throw std::system_error(errno, std::system_category(), "setting the GPIO lines");
  }

  bool SetValuesFromSignal(std::uint8_t bits) noexcept override {
    if (m_requestDescriptor < 0)
      return false;
    const gpiohandle_data data = DataOf(bits);
    return ::ioctl(m_requestDescriptor, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) == 0;
  }

  bool WritesFromSignal() const noexcept override { return m_requestDescriptor >= 0; }

private:
  gpiod::line_bulk m_lines;
  int m_requestDescriptor;
};

class GpiodChip final : public IGpioChip {
public:
  explicit GpiodChip(const std::string& device)
      : m_device(device), m_chip(device, gpiod::chip::OPEN_BY_PATH) {}

  GpioChipInfo Info() const override {
    GpioChipInfo info{m_device, m_chip.label(), {}};
    for (unsigned offset = 0; offset < m_chip.num_lines(); ++offset) {
      const gpiod::line line = m_chip.get_line(offset);
      info.lines.push_back({line.name(), line.consumer(), line.is_used()});
    }
    return info;
  }

  std::unique_ptr<IGpioLines> RequestOutputs(const std::vector<unsigned>& offsets,
                                             const std::string& consumer) override {
    gpiod::line_bulk lines = m_chip.get_lines(offsets);
    const std::set<int> before = LineHandleDescriptors();
    lines.request({consumer, gpiod::line_request::DIRECTION_OUTPUT, 0}, std::vector<int>(offsets.size(), 0));
    std::set<int> added;
    for (const int descriptor : LineHandleDescriptors())
      if (!before.contains(descriptor))
        added.insert(descriptor);
    // Exactly one new request descriptor is this one; anything else leaves the signal
    // path without it rather than guessing.
    return std::make_unique<GpiodLines>(std::move(lines), added.size() == 1 ? *added.begin() : -1);
  }

private:
  std::string m_device;
  gpiod::chip m_chip;
};

class GpiodTransport final : public IGpioTransport {
public:
  std::vector<std::string> ChipDevices() override {
    std::vector<std::pair<unsigned long, std::string>> numbered;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("gpiochip") && name.size() > 8 &&
          name.find_first_not_of("0123456789", 8) == std::string::npos)
        numbered.emplace_back(std::stoul(name.substr(8)), entry.path().string());
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> devices;
    for (auto& [number, device] : numbered)
      devices.push_back(std::move(device));
    return devices;
  }

  std::unique_ptr<IGpioChip> OpenChip(const std::string& device) override {
    return std::make_unique<GpiodChip>(device);
  }
};

} // namespace

std::unique_ptr<IGpioTransport> MakeGpiodTransport() { return std::make_unique<GpiodTransport>(); }
