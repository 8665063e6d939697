// SPDX-License-Identifier: MIT
#include "serialrelaybackend.h"

#include "port/deviceholder.h"
#include "port/serialrelay/serialrelayoutput.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t FRAME_START = 0xA0;
constexpr std::string_view SCHEME_PREFIX = "serialrelay:";

constexpr std::uint8_t RelayMask(unsigned relays) { return static_cast<std::uint8_t>((1u << relays) - 1u); }

// How long a line may take nothing before it counts as stalled: at 9600 baud a byte
// leaves every millisecond, so a second without one is no slow board.
constexpr std::chrono::milliseconds STALL_LIMIT{1000};

int QueuedBytes(int fd) {
  int queued = 0;
  return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

bool IsDeviceLost(int error) { return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE; }

std::string HolderOf(const std::string& device) {
  struct stat node {};
  return ::stat(device.c_str(), &node) == 0 ? HolderOfDevice(node.st_rdev) : std::string();
}

// Raw bytes at 9600 baud, 8 data bits, no parity, no flow control.
bool SetRawLine(int fd) {
  termios line{};
  if (::tcgetattr(fd, &line) != 0)
    return false;
  ::cfmakeraw(&line);
  line.c_cflag |= CLOCAL | CREAD;
  line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  return ::cfsetispeed(&line, B9600) == 0 && ::cfsetospeed(&line, B9600) == 0 &&
         ::tcsetattr(fd, TCSANOW, &line) == 0;
}

std::string ReadLine(const std::string& path) {
  std::string text;
  std::getline(std::ifstream(path), text);
  return text;
}

// The USB device above a tty's device folder, where idVendor and idProduct are.
std::string UsbDeviceFolder(const std::string& ttyDeviceLink) {
  char resolved[PATH_MAX];
  if (::realpath(ttyDeviceLink.c_str(), resolved) == nullptr)
    return {};
  std::string folder = resolved;
  for (int up = 0; up < 4 && !folder.empty(); ++up) {
    if (::access((folder + "/idVendor").c_str(), R_OK) == 0)
      return folder;
    folder.erase(folder.rfind('/'));
  }
  return {};
}

} // namespace

std::optional<SerialRelaySetting> ParseSerialRelaySetting(std::string_view setting) {
  if (!setting.starts_with(SCHEME_PREFIX))
    return std::nullopt;
  std::string_view rest = setting.substr(SCHEME_PREFIX.size());
  SerialRelaySetting parsed;
  if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    const std::string_view count = rest.substr(colon + 1);
    unsigned relays = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), relays);
    if (error != std::errc() || end != count.data() + count.size() ||
        (relays != 1 && relays != 2 && relays != 4 && relays != 8))
      return std::nullopt;
    parsed.relays = relays;
    rest = rest.substr(0, colon);
  }
  if (rest.empty())
    return std::nullopt;
  parsed.device = std::string(rest);
  return parsed;
}

RelayFrame EncodeRelayFrame(unsigned relayFromZero, bool on) {
  const auto number = static_cast<std::uint8_t>(relayFromZero + 1);
  const std::uint8_t state = on ? 1 : 0;
  return {FRAME_START, number, state, static_cast<std::uint8_t>(FRAME_START + number + state)};
}

std::vector<RelayFrame> FramesBetween(std::optional<std::uint8_t> before, std::uint8_t after,
                                      unsigned relays) {
  const unsigned changed = before ? static_cast<unsigned>(*before ^ after) : 0xFFu;
  std::vector<RelayFrame> frames;
  for (unsigned relay = 0; relay < relays; ++relay)
    if ((changed >> relay) & 1u)
      frames.push_back(EncodeRelayFrame(relay, ((static_cast<unsigned>(after) >> relay) & 1u) != 0));
  return frames;
}

SerialRelayBackend::SerialRelayBackend(SerialRelaySetting setting) : m_setting(std::move(setting)) { Open(); }

SerialRelayBackend::~SerialRelayBackend() {
  // The last frames (the run's final 0) are still in the driver's queue: give them a
  // bounded moment to leave before the line is closed.
  for (int waited = 0; m_fd.IsOpen() && waited < 40; ++waited) {
    int queued = 0;
    if (::ioctl(m_fd.Get(), TIOCOUTQ, &queued) != 0 || queued == 0)
      break;
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  // On a stalled line what is queued would hold close(2) for the driver's closing wait.
  if (m_fd.IsOpen() && m_stalled.load())
    ::tcflush(m_fd.Get(), TCOFLUSH);
}

void SerialRelayBackend::Open() {
  const std::string& device = m_setting.device;
  FileDescriptor fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) {
    const int error = errno;
    const auto reason = ReasonOfOpenFailure(error);
    throw OutputError(reason, error, device, reason == OutputError::Reason::Busy ? HolderOf(device) : "");
  }
  if (!::isatty(fd.Get()))
    throw OutputError(OutputError::Reason::Failed, ENOTTY, device);
  // One program per board: a second one would interleave its frames with ours.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK)
      throw OutputError(OutputError::Reason::Busy, EBUSY, device, HolderOf(device));
    throw OutputError(OutputError::Reason::Failed, error, device);
  }
  ::ioctl(fd.Get(), TIOCEXCL);
  // The line stays non-blocking: a board that stops reading must not hold a write, or
  // the signal path's, for ever.
  if (!SetRawLine(fd.Get()))
    throw OutputError(OutputError::Reason::Failed, errno, device);
  m_fd = std::move(fd);
  m_relaysOn.reset();
  m_stalled.store(false);
}

void SerialRelayBackend::Lose(int error) {
  // Queued frames would keep close(2) waiting on a line that no longer moves.
  ::tcflush(m_fd.Get(), TCOFLUSH);
  (void)m_fd.Close();
  m_relaysOn.reset();
  throw OutputError(IsDeviceLost(error) ? OutputError::Reason::Gone : OutputError::Reason::Failed, error,
                    m_setting.device);
}

void SerialRelayBackend::WriteData(std::uint8_t byte) {
  if (!m_fd.IsOpen()) {
    // The board went away earlier: the same device back reopens it.
    try {
      Open();
    } catch (const OutputError& error) {
      // A hung-up line can refuse the open itself (EIO) until the node goes away.
      if (error.reason() != OutputError::Reason::Absent && !IsDeviceLost(error.code().value()))
        throw;
      throw OutputError(OutputError::Reason::Gone, error.code().value(), m_setting.device);
    }
  }
  const auto wanted = static_cast<std::uint8_t>(byte & RelayMask(m_setting.relays));
  const std::vector<RelayFrame> frames = FramesBetween(m_relaysOn, wanted, m_setting.relays);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames.data());
  std::size_t left = frames.size() * sizeof(RelayFrame);
  // A line that took nothing for STALL_LIMIT is stalled; once stalled, a write that finds
  // no room gives up at once, so that a run's final 0 and later writes do not each wait.
  auto lastProgress = std::chrono::steady_clock::now();
  int queuedBefore = -1; // asked only once the line is full: a write that fits is one call
  bool claimedRoom = false;
  while (left > 0) {
    const ssize_t sent = ::write(m_fd.Get(), bytes, left);
    if (sent > 0) {
      bytes += sent;
      left -= static_cast<std::size_t>(sent);
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    const int error = sent < 0 ? errno : EAGAIN;
    if (error == EINTR)
      continue;
    if (error != EAGAIN)
      Lose(error);
    // A real line drains while the driver's queue is full; a pseudo-terminal shows none.
    const int queued = QueuedBytes(m_fd.Get());
    if (queuedBefore >= 0 && queued < queuedBefore)
      lastProgress = std::chrono::steady_clock::now();
    queuedBefore = queued;
    const auto waited = std::chrono::steady_clock::now() - lastProgress;
    if (m_stalled.load() || waited >= STALL_LIMIT) {
      m_stalled.store(true);
      m_relaysOn.reset();
      throw OutputError(OutputError::Reason::Gone, ETIMEDOUT, m_setting.device);
    }
    // poll(2) can say there is room where the write just found none: then pause instead
    // of asking again at once.
    if (claimedRoom) {
      const timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
    pollfd room{m_fd.Get(), POLLOUT, 0};
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(STALL_LIMIT - waited).count();
    claimedRoom = ::poll(&room, 1, static_cast<int>(std::min<long long>(slice + 1, 20))) > 0;
  }
  m_stalled.store(false);
  m_relaysOn = wanted;
}

void SerialRelayBackend::WriteDataFromSignal(std::uint8_t byte) noexcept {
  if (!m_fd.IsOpen())
    return;
  // Every relay in one write(2): the handler cannot know what a write it interrupted sent.
  std::array<std::uint8_t, 8 * sizeof(RelayFrame)> bytes{};
  std::size_t length = 0;
  for (unsigned relay = 0; relay < m_setting.relays; ++relay) {
    const RelayFrame frame = EncodeRelayFrame(relay, ((static_cast<unsigned>(byte) >> relay) & 1u) != 0);
    for (const std::uint8_t part : frame)
      bytes[length++] = part;
  }
  // The frames still queued are dropped (tcflush is async-signal-safe): the run is over,
  // and on a full line these would find no room, or reach the board only after the
  // queue's seconds of old frames; on a stalled one they are next should it read again.
  ::tcflush(m_fd.Get(), TCOFLUSH);
  // The emptied queue takes them at once; a write cut short by another signal goes on.
  for (std::size_t sent = 0, tries = 0; sent < length && tries < 8; ++tries) {
    const ssize_t wrote = ::write(m_fd.Get(), bytes.data() + sent, length - sent);
    if (wrote > 0)
      sent += static_cast<std::size_t>(wrote);
    else if (wrote == 0 || errno != EINTR)
      break;
  }
}

OutputFacts SerialRelayBackend::Facts() const {
  OutputFacts facts;
  facts.kind = &SerialRelayOutputKind();
  facts.device = m_setting.device;
  facts.outputs = m_setting.relays;
  facts.keptAtExit = KeptAtExit::LastByte;
  return facts;
}

std::vector<FoundOutput> ListSerialRelays(const std::string& sysClassTty, const std::string& devDir) {
  std::vector<FoundOutput> found;
  DIR* ttys = ::opendir(sysClassTty.c_str());
  if (ttys == nullptr)
    return found;
  while (const dirent* entry = ::readdir(ttys)) {
    const std::string name = entry->d_name;
    if (name.starts_with('.'))
      continue;
    const std::string usb = UsbDeviceFolder(sysClassTty + '/' + name + "/device");
    if (usb.empty() || ReadLine(usb + "/idVendor") != "1a86" || ReadLine(usb + "/idProduct") != "7523")
      continue;
    FoundOutput output;
    output.facts.kind = &SerialRelayOutputKind();
    output.facts.device = devDir + '/' + name;
    output.setting = std::string(SCHEME_PREFIX) + output.facts.device;
    output.mayOpen = ::access(output.facts.device.c_str(), R_OK | W_OK) == 0;
    output.refusal = output.mayOpen ? 0 : errno;
    found.push_back(std::move(output));
  }
  ::closedir(ttys);
  std::sort(found.begin(), found.end(),
            [](const FoundOutput& a, const FoundOutput& b) { return a.setting < b.setting; });
  return found;
}
