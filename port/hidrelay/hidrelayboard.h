// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"
#include "port/parallelport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// USB HID relay boards (16c0:05df, product "USBRelay1" ... "USBRelay8"). The board's
// feature report holds its five-character serial in bytes 0-4 and the relays that are
// on in byte 7; a relay is switched by a feature report of its own.

inline constexpr unsigned short HID_RELAY_VENDOR = 0x16c0;
inline constexpr unsigned short HID_RELAY_PRODUCT = 0x05df;

struct HidRelaySetting {
  std::string serial; // "hidrelay:SERIAL"
  std::string device; // "hidrelay:/dev/hidrawN"
  // Both empty: "hidrelay", the only board present.
};
std::optional<HidRelaySetting> ParseHidRelaySetting(std::string_view setting);

// The relays a product string names: "USBRelay8" → 8; nothing for another product.
std::optional<unsigned> RelaysOfProduct(std::wstring_view product);

// The report that switches one relay, with the report number 0 in front, as
// HIDIOCSFEATURE and hid_send_feature_report take it.
using RelayCommand = std::array<std::uint8_t, 9>;
RelayCommand SwitchRelayCommand(unsigned relayFromZero, bool on);

struct BoardState {
  std::string serial;
  std::uint8_t relaysOn = 0;
};
// Reads a feature report as the board gives it (the report number first).
BoardState BoardStateOfReport(const std::array<std::uint8_t, 9>& report);

// The board, as the backend needs it; each call throws OutputError (Gone when the board
// went away).
class IHidRelayTransport {
public:
  virtual ~IHidRelayTransport() = default;
  virtual BoardState ReadState() = 0;
  virtual void Send(const RelayCommand& command) = 0;
  // The same from a signal handler: one ioctl, no allocation; whether the board took it.
  virtual bool SendFromSignal(const RelayCommand& command) noexcept = 0;
  virtual std::string Device() const = 0; // "/dev/hidraw3"
  virtual unsigned Relays() const = 0;
};

// Opens the board: the one the setting names, or once its serial is known (after it went
// away), the board with that serial. Throws OutputError.
using HidRelayOpener = std::function<std::unique_ptr<IHidRelayTransport>(const std::string& knownSerial)>;

class HidRelayBackend final : public IPortBackend {
public:
  // Reads the board's state, so the first write switches only what changes.
  explicit HidRelayBackend(HidRelayOpener opener);

  void WriteData(std::uint8_t byte) override;
  void WriteDataFromSignal(std::uint8_t byte) noexcept override;
  OutputFacts Facts() const override;

private:
  void Reopen();

  HidRelayOpener m_opener;
  std::unique_ptr<IHidRelayTransport> m_board;
  std::string m_serial;
  std::string m_device;
  unsigned m_relays = 0;
  std::uint8_t m_relaysOn = 0;
  std::uint8_t m_stateAtOpen = 0;
  // When the report in progress was sent (monotonic nanoseconds), 0 for none: a signal
  // that comes while one has long waited finds a board that does not answer.
  std::atomic<std::int64_t> m_reportSince{0};
};
