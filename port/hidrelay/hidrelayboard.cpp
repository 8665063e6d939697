// SPDX-License-Identifier: MIT
#include "hidrelayboard.h"

#include <ctime>

#include "port/hidrelay/hidrelayoutput.h"

namespace {

constexpr std::string_view SCHEME = "hidrelay";
constexpr std::uint8_t RELAY_ON = 0xFF;
constexpr std::uint8_t RELAY_OFF = 0xFD;
constexpr std::size_t SERIAL_LENGTH = 5;
constexpr std::size_t STATE_BYTE = 7;

constexpr std::uint8_t RelayMask(unsigned relays) {
  return static_cast<std::uint8_t>((1u << relays) - 1u);
}

// A board answers a report in a few milliseconds; one that has not in this long is taken
// for one that does not answer, whose every report waits out the kernel's USB timeout.
constexpr std::int64_t UNANSWERED_NANOSECONDS = 250'000'000;

// Monotonic nanoseconds, from a signal handler too.
std::int64_t MonotonicNow() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

std::optional<HidRelaySetting> ParseHidRelaySetting(std::string_view setting) {
  if (!setting.starts_with(SCHEME))
    return std::nullopt;
  std::string_view rest = setting.substr(SCHEME.size());
  if (rest.empty())
    return HidRelaySetting{};
  if (!rest.starts_with(':') || rest.size() == 1)
    return std::nullopt;
  rest.remove_prefix(1);
  HidRelaySetting parsed;
  if (rest.starts_with('/'))
    parsed.device = std::string(rest);
  else if (rest.size() <= SERIAL_LENGTH && rest.find(':') == std::string_view::npos)
    parsed.serial = std::string(rest);
  else
    return std::nullopt;
  return parsed;
}

std::optional<unsigned> RelaysOfProduct(std::wstring_view product) {
  constexpr std::wstring_view PRODUCT = L"USBRelay";
  if (product.size() != PRODUCT.size() + 1 || !product.starts_with(PRODUCT))
    return std::nullopt;
  const wchar_t digit = product.back();
  if (digit < L'1' || digit > L'8')
    return std::nullopt;
  return static_cast<unsigned>(digit - L'0');
}

RelayCommand SwitchRelayCommand(unsigned relayFromZero, bool on) {
  return {0x00, on ? RELAY_ON : RELAY_OFF, static_cast<std::uint8_t>(relayFromZero + 1), 0, 0, 0, 0, 0, 0};
}

BoardState BoardStateOfReport(const std::array<std::uint8_t, 9>& report) {
  BoardState state;
  for (std::size_t at = 1; at <= SERIAL_LENGTH && report[at] != 0; ++at)
    state.serial.push_back(static_cast<char>(report[at]));
  state.relaysOn = report[1 + STATE_BYTE];
  return state;
}

HidRelayBackend::HidRelayBackend(HidRelayOpener opener) : m_opener(std::move(opener)) {
  m_board = m_opener({});
  m_device = m_board->Device();
  m_relays = m_board->Relays();
  const BoardState state = m_board->ReadState();
  m_serial = state.serial;
  m_relaysOn = m_stateAtOpen = static_cast<std::uint8_t>(state.relaysOn & RelayMask(m_relays));
}

void HidRelayBackend::Reopen() {
  try {
    m_board = m_opener(m_serial);
    m_relaysOn = static_cast<std::uint8_t>(m_board->ReadState().relaysOn & RelayMask(m_relays));
  } catch (const OutputError& error) {
    m_board.reset();
    if (error.reason() == OutputError::Reason::Absent)
      throw OutputError(OutputError::Reason::Gone, error.code().value(), m_device, {});
    throw;
  }
  m_device = m_board->Device();
}

void HidRelayBackend::WriteData(std::uint8_t byte) {
  if (!m_board)
    Reopen();
  const auto wanted = static_cast<std::uint8_t>(byte & RelayMask(m_relays));
  for (unsigned relay = 0; relay < m_relays; ++relay) {
    const unsigned bit = 1u << relay;
    if (((m_relaysOn ^ wanted) & bit) == 0)
      continue;
    m_reportSince.store(MonotonicNow());
    try {
      m_board->Send(SwitchRelayCommand(relay, (wanted & bit) != 0));
    } catch (const OutputError&) {
      m_reportSince.store(0);
      m_board.reset();
      throw;
    }
    m_reportSince.store(0);
    m_relaysOn = static_cast<std::uint8_t>(m_relaysOn ^ bit);
  }
}

void HidRelayBackend::WriteDataFromSignal(std::uint8_t byte) noexcept {
  if (!m_board)
    return;
  const std::int64_t since = m_reportSince.load();
  if (since != 0 && MonotonicNow() - since > UNANSWERED_NANOSECONDS)
    return;
  // Every relay: the handler cannot know how far a write it interrupted came. A report
  // the board does not take ends it: the others would each wait as long.
  for (unsigned relay = 0; relay < m_relays; ++relay)
    if (!m_board->SendFromSignal(SwitchRelayCommand(relay, ((static_cast<unsigned>(byte) >> relay) & 1u) != 0)))
      return;
}

OutputFacts HidRelayBackend::Facts() const {
  OutputFacts facts;
  facts.kind = &HidRelayOutputKind();
  facts.device = m_device;
  facts.identity = m_serial;
  facts.outputs = m_relays;
  facts.keptAtExit = KeptAtExit::LastByte;
  facts.shownAtOpen = m_stateAtOpen;
  return facts;
}
