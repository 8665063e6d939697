// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"
#include "port/outputkind.h"
#include "port/parallelport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// USB serial relay boards on a CH340 bridge (1a86:7523): 9600 baud, one four-byte frame
// per relay switched: 0xA0, the relay's number from 1, 1 for on or 0 for off, and the
// low byte of the sum of the three.

struct SerialRelaySetting {
  std::string device;  // "/dev/ttyUSB0"
  unsigned relays = 8; // 1, 2, 4 or 8, as the boards are sold
};

// "serialrelay:DEVICE" or "serialrelay:DEVICE:COUNT"; nothing for any other text.
std::optional<SerialRelaySetting> ParseSerialRelaySetting(std::string_view setting);

using RelayFrame = std::array<std::uint8_t, 4>;
RelayFrame EncodeRelayFrame(unsigned relayFromZero, bool on);

// The frames that take a board of `relays` relays from `before` to `after` (only the
// relays that change; every relay when before is unknown), relay 1 first.
std::vector<RelayFrame> FramesBetween(std::optional<std::uint8_t> before, std::uint8_t after, unsigned relays);

class SerialRelayBackend final : public IPortBackend {
public:
  // Opens the device for this process alone; throws OutputError naming it.
  explicit SerialRelayBackend(SerialRelaySetting setting);
  ~SerialRelayBackend() override;
  SerialRelayBackend(const SerialRelayBackend&) = delete;
  SerialRelayBackend& operator=(const SerialRelayBackend&) = delete;

  void WriteData(std::uint8_t byte) override;
  void WriteDataFromSignal(std::uint8_t byte) noexcept override;
  OutputFacts Facts() const override;

private:
  void Open();
  // Closes the line after a failed write and throws its OutputError.
  [[noreturn]] void Lose(int error);

  SerialRelaySetting m_setting;
  FileDescriptor m_fd;
  // What the board shows; unknown at open and after a fault, when every relay is sent.
  std::optional<std::uint8_t> m_relaysOn;
  // A write gave up on a line that took nothing: until one gets through, writes that find
  // no room give up at once.
  std::atomic<bool> m_stalled{false};
};

// CH340 bridges under sysClassTty (/sys/class/tty), named by their node in devDir.
std::vector<FoundOutput> ListSerialRelays(const std::string& sysClassTty = "/sys/class/tty",
                                          const std::string& devDir = "/dev");
