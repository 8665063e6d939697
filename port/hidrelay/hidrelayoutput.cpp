// SPDX-License-Identifier: MIT
#include "port/hidrelay/hidrelayoutput.h"

#include "files/filedescriptor.h"
#include "hidapilibrary.h"
#include "hidrelayboard.h"
#include "port/deviceholder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int LastErrorOr(int fallback) {
  return errno != 0 ? errno : fallback;
}

bool IsDeviceLost(int error) {
  return error == ENODEV || error == EIO || error == ENXIO || error == EPIPE || error == ESHUTDOWN;
}

std::string HolderOf(const std::string& device) {
  struct stat node {};
  return ::stat(device.c_str(), &node) == 0 ? HolderOfDevice(node.st_rdev) : std::string();
}

struct BoardEntry {
  std::string device;
  unsigned relays = 0;
};

// The boards hidapi finds; none without hidapi.
std::vector<BoardEntry> BoardsPresent(const HidApiLibrary& hid) {
  std::vector<BoardEntry> boards;
  hid_device_info* all = hid.enumerate(HID_RELAY_VENDOR, HID_RELAY_PRODUCT);
  for (const hid_device_info* board = all; board != nullptr; board = board->next)
    if (const auto relays = board->product_string ? RelaysOfProduct(board->product_string) : std::nullopt)
      boards.push_back({board->path, *relays});
  hid.freeEnumeration(all);
  std::sort(boards.begin(), boards.end(), [](const auto& a, const auto& b) { return a.device < b.device; });
  return boards;
}

// Reads a board's state without taking it: listing and finding a serial switch nothing.
std::optional<BoardState> PeekBoard(const HidApiLibrary& hid, const std::string& device) {
  hid_device* board = hid.openPath(device.c_str());
  if (board == nullptr)
    return std::nullopt;
  std::array<std::uint8_t, 9> report{};
  const int length = hid.getFeatureReport(board, report.data(), report.size());
  hid.close(board);
  if (length < static_cast<int>(report.size()))
    return std::nullopt;
  return BoardStateOfReport(report);
}

// A board through hidapi, with a descriptor of its own on the node: its lock keeps a
// second program off the board, and the signal path writes through it with one ioctl.
class HidapiTransport final : public IHidRelayTransport {
public:
  HidapiTransport(const HidApiLibrary& hid, std::string device, unsigned relays)
      : m_hid(hid), m_device(std::move(device)), m_relays(relays) {
    m_node = FileDescriptor(::open(m_device.c_str(), O_RDWR | O_CLOEXEC));
    if (!m_node.IsOpen()) {
      const int error = errno;
      const auto reason = ReasonOfOpenFailure(error);
      throw OutputError(reason, error, m_device, reason == OutputError::Reason::Busy ? HolderOf(m_device) : "");
    }
    if (::flock(m_node.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK)
        throw OutputError(OutputError::Reason::Busy, EBUSY, m_device, HolderOf(m_device));
      throw OutputError(OutputError::Reason::Failed, error, m_device);
    }
    errno = 0;
    m_board = m_hid.openPath(m_device.c_str());
    if (m_board == nullptr)
      throw OutputError(OutputError::Reason::Failed, LastErrorOr(EIO), m_device);
  }
  ~HidapiTransport() override { m_hid.close(m_board); }
  HidapiTransport(const HidapiTransport&) = delete;
  HidapiTransport& operator=(const HidapiTransport&) = delete;

  BoardState ReadState() override {
    std::array<std::uint8_t, 9> report{};
    errno = 0;
    if (m_hid.getFeatureReport(m_board, report.data(), report.size()) < static_cast<int>(report.size()))
      throw Lost();
    return BoardStateOfReport(report);
  }
  void Send(const RelayCommand& command) override {
    errno = 0;
    if (m_hid.sendFeatureReport(m_board, command.data(), command.size()) < 0)
      throw Lost();
  }
  bool SendFromSignal(const RelayCommand& command) noexcept override {
    return ::ioctl(m_node.Get(), HIDIOCSFEATURE(command.size()), command.data()) >= 0;
  }
  std::string Device() const override { return m_device; }
  unsigned Relays() const override { return m_relays; }

private:
  OutputError Lost() const {
    const int error = LastErrorOr(EIO);
    return {IsDeviceLost(error) ? OutputError::Reason::Gone : OutputError::Reason::Failed, error, m_device};
  }

  const HidApiLibrary& m_hid;
  std::string m_device;
  unsigned m_relays;
  FileDescriptor m_node;
  hid_device* m_board = nullptr;
};

const HidApiLibrary& HidApiOrThrow() {
  if (const HidApiLibrary* hid = LoadHidApi())
    return *hid;
  throw OutputError(OutputError::Reason::Failed, ENOENT, HIDAPI_LIBRARY_NAME);
}

std::string SettingOf(const BoardEntry& board, const std::optional<BoardState>& state) {
  return state && !state->serial.empty() ? "hidrelay:" + state->serial : "hidrelay:" + board.device;
}

std::unique_ptr<IHidRelayTransport> OpenBoard(const HidRelaySetting& setting, const std::string& knownSerial) {
  const HidApiLibrary& hid = HidApiOrThrow();
  const std::vector<BoardEntry> boards = BoardsPresent(hid);
  const std::string serial = knownSerial.empty() ? setting.serial : knownSerial;
  if (!serial.empty()) {
    for (const BoardEntry& board : boards)
      if (const auto state = PeekBoard(hid, board.device); state && state->serial == serial)
        return std::make_unique<HidapiTransport>(hid, board.device, board.relays);
    throw OutputError(OutputError::Reason::Absent, ENODEV, "hidrelay:" + serial);
  }
  if (!setting.device.empty()) {
    for (const BoardEntry& board : boards)
      if (board.device == setting.device)
        return std::make_unique<HidapiTransport>(hid, board.device, board.relays);
    throw OutputError(OutputError::Reason::Absent, ENODEV, setting.device);
  }
  if (boards.empty())
    throw OutputError(OutputError::Reason::Absent, ENODEV, "hidrelay");
  if (boards.size() > 1) {
    std::vector<std::string> choices;
    for (const BoardEntry& board : boards)
      choices.push_back(SettingOf(board, PeekBoard(hid, board.device)));
    throw OutputError(OutputError::Reason::Ambiguous, EINVAL, "hidrelay").WithChoices(std::move(choices));
  }
  return std::make_unique<HidapiTransport>(hid, boards.front().device, boards.front().relays);
}

std::vector<FoundOutput> ListBoards() {
  std::vector<FoundOutput> found;
  const HidApiLibrary* hid = LoadHidApi();
  if (hid == nullptr)
    return found;
  for (const BoardEntry& board : BoardsPresent(*hid)) {
    FoundOutput output;
    const auto state = PeekBoard(*hid, board.device);
    output.setting = SettingOf(board, state);
    output.facts.kind = &HidRelayOutputKind();
    output.facts.device = board.device;
    output.facts.outputs = board.relays;
    output.lines = board.relays;
    if (state) {
      output.facts.identity = state->serial;
      output.state = state->relaysOn;
    }
    output.mayOpen = ::access(board.device.c_str(), R_OK | W_OK) == 0;
    output.refusal = output.mayOpen ? 0 : errno;
    found.push_back(std::move(output));
  }
  return found;
}

} // namespace

const OutputKind& HidRelayOutputKind() {
  static const OutputKind kind{
      .scheme = "hidrelay",
      .syntax = "hidrelay[:SERIAL|:/dev/hidrawN]",
      .Parses = [](std::string_view setting) { return ParseHidRelaySetting(setting).has_value(); },
      .Open = [](std::string_view text) -> std::unique_ptr<IPortBackend> {
        const HidRelaySetting setting = *ParseHidRelaySetting(text);
        return std::make_unique<HidRelayBackend>(
            [setting](const std::string& knownSerial) { return OpenBoard(setting, knownSerial); });
      },
      .List = [] { return ListBoards(); },
      .advice = {.name = "USB HID relay board",
                 .japaneseName = "USB HID ﾘﾚｰﾎﾞｰﾄﾞ",
                 .usbId = "16c0:05df",
                 .product = "USBRelay1 ... USBRelay8",
                 .udevRule = "/usr/lib/udev/rules.d/70-bairo-hidrelay.rules"},
      .outputNoun = "relay",
      .identityNoun = "serial",
      .help = "  USB HID relay boards: hidrelay (the only board), hidrelay:SERIAL or\n"
              "  hidrelay:/dev/hidrawN.\n",
      .listingHelp = "  Every USB HID relay board (16c0:05df): its relays, serial and state.\n",
  };
  return kind;
}
