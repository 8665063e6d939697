// SPDX-License-Identifier: MIT
#pragma once

// A USB HID relay board in memory, behind the relay board backend's transport: for the
// suites of the backend and of the windows that write through it.
#include "hidrelayboard.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

// A relay board in memory: what it shows, and every report it was sent.
struct FakeBoard {
  std::string serial = "QWERT";
  unsigned relays = 8;
  std::uint8_t relaysOn = 0;
  bool plugged = true;
  int opens = 0;
  std::vector<RelayCommand> sent;
};

class FakeTransport final : public IHidRelayTransport {
public:
  explicit FakeTransport(FakeBoard& board) : m_board(board) {}
  BoardState ReadState() override {
    CheckPlugged();
    return {m_board.serial, m_board.relaysOn};
  }
  void Send(const RelayCommand& command) override {
    CheckPlugged();
    SendFromSignal(command);
  }
  void SendFromSignal(const RelayCommand& command) noexcept override {
    m_board.sent.push_back(command);
    const auto bit = static_cast<std::uint8_t>(1u << (command[2] - 1));
    m_board.relaysOn = static_cast<std::uint8_t>(command[1] == 0xFF ? m_board.relaysOn | bit : m_board.relaysOn & ~bit);
  }
  std::string Device() const override { return "/dev/hidraw7"; }
  unsigned Relays() const override { return m_board.relays; }

private:
  void CheckPlugged() const {
    if (!m_board.plugged)
      throw OutputError(OutputError::Reason::Gone, ENODEV, "/dev/hidraw7");
  }
  FakeBoard& m_board;
};

inline HidRelayOpener OpenerOf(FakeBoard& board) {
  return [&board](const std::string& knownSerial) -> std::unique_ptr<IHidRelayTransport> {
    if (!board.plugged || (!knownSerial.empty() && knownSerial != board.serial))
      throw OutputError(OutputError::Reason::Absent, ENODEV, "hidrelay");
    ++board.opens;
    return std::make_unique<FakeTransport>(board);
  };
}
