// SPDX-License-Identifier: MIT
#pragma once

// A USB HID relay board in memory, behind the relay board backend's transport: for the
// suites of the backend and of the windows that write through it.
#include "hidrelayboard.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A relay board in memory: what it shows, and every report it was sent.
struct FakeBoard {
  std::string serial = "QWERT";
  std::string device = "/dev/hidraw7"; // its node, which may change when it is plugged in again
  unsigned relays = 8;
  std::uint8_t relaysOn = 0;
  bool plugged = true;
  // As the hidraw transport words them: false, every report times out as the kernel's
  // USB wait does (a failure); a refused report (EPIPE, a stalled endpoint) is a lost board.
  bool answers = true;
  int opens = 0;
  int reportsTried = 0;    // switching reports asked of it, answered or not
  int refusedReport = 0;   // the one of them (by reportsTried) answered with an error
  std::vector<RelayCommand> sent;
  // Called while a switching report waits for the board's answer: where a test's signal
  // comes in the middle of one.
  std::function<void()> duringReport;
};

class FakeTransport final : public IHidRelayTransport {
public:
  explicit FakeTransport(FakeBoard& board) : m_board(board) {}
  BoardState ReadState() override {
    CheckPlugged();
    if (!m_board.answers)
      throw OutputError(OutputError::Reason::Failed, ETIMEDOUT, m_board.device);
    return {m_board.serial, m_board.relaysOn};
  }
  void Send(const RelayCommand& command) override {
    CheckPlugged();
    ++m_board.reportsTried;
    if (m_board.duringReport)
      m_board.duringReport();
    if (!m_board.answers)
      throw OutputError(OutputError::Reason::Failed, ETIMEDOUT, m_board.device);
    if (m_board.reportsTried == m_board.refusedReport)
      throw OutputError(OutputError::Reason::Gone, EPIPE, m_board.device);
    Switch(command);
  }
  bool SendFromSignal(const RelayCommand& command) noexcept override {
    ++m_board.reportsTried;
    if (!m_board.plugged || !m_board.answers)
      return false;
    Switch(command);
    return true;
  }
  std::string Device() const override { return m_board.device; }
  unsigned Relays() const override { return m_board.relays; }

private:
  void Switch(const RelayCommand& command) {
    m_board.sent.push_back(command);
    const auto bit = static_cast<std::uint8_t>(1u << (command[2] - 1));
    m_board.relaysOn = static_cast<std::uint8_t>(command[1] == 0xFF ? m_board.relaysOn | bit : m_board.relaysOn & ~bit);
  }
  void CheckPlugged() const {
    if (!m_board.plugged)
      throw OutputError(OutputError::Reason::Gone, ENODEV, m_board.device);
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
