// SPDX-License-Identifier: MIT
#include "port/sacn/sacnoutput.h"

#include "e131packet.h"
#include "files/homefolder.h"
#include "port/dmx/dmxmap.h"
#include "sacncid.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view SCHEME_PREFIX = "sacn:";
// A receiver counts a source lost after 2.5 s without a packet: an unchanged frame is sent
// again well within a second.
constexpr auto RESEND_AFTER = std::chrono::milliseconds(800);
// Packets with the Stream_Terminated flag sent when the output closes.
constexpr int TERMINATION_PACKETS = 3;

std::string DestinationOf(const SacnSetting& setting) {
  if (!setting.host.empty())
    return setting.host;
  in_addr group{htonl(E131MulticastGroup(setting.universe))};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &group, text, sizeof text);
  return text;
}

std::string SourceName() {
  char host[64] = {};
  ::gethostname(host, sizeof host - 1);
  return "bairo on " + std::string(host);
}

class SacnBackend final : public IPortBackend {
public:
  SacnBackend(const SacnSetting& setting, const DmxMap& map)
      : m_setting(setting), m_map(map), m_destination(DestinationOf(setting)), m_sourceName(SourceName()) {
    m_frame.cid = StableCid(SacnCidFolder(), setting.universe);
    m_frame.sourceName = m_sourceName;
    m_frame.universe = setting.universe;
    Connect();
    m_resender = std::thread([this] { ResendWhileIdle(); });
  }

  ~SacnBackend() override {
    {
      const std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_resender.join();
    const std::lock_guard lock(m_mutex);
    m_frame.terminated = true;
    for (int packet = 0; packet < TERMINATION_PACKETS; ++packet)
      (void)Send();
    ::close(m_socket);
  }

  SacnBackend(const SacnBackend&) = delete;
  SacnBackend& operator=(const SacnBackend&) = delete;

  void WriteData(std::uint8_t byte) override {
    const std::lock_guard lock(m_mutex);
    m_map.Put(byte, m_levels);
    if (const int error = Send())
      throw OutputError(error == ENETUNREACH || error == ENETDOWN || error == EHOSTUNREACH
                            ? OutputError::Reason::Gone
                            : OutputError::Reason::Failed,
                        error, m_destination);
  }

  OutputFacts Facts() const override {
    OutputFacts facts;
    facts.kind = &SacnOutputKind();
    facts.device = m_destination;
    facts.identity = m_map.Identity(m_setting.universe);
    facts.outputs = m_map.Outputs();
    // A receiver lets the universe go when the stream ends.
    facts.keptAtExit = KeptAtExit::DriverDefault;
    facts.writesFromSignal = false;
    return facts;
  }

private:
  void Connect() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(E131_PORT);
    if (const int error = ::getaddrinfo(m_destination.c_str(), port.c_str(), &hints, &found); error != 0)
      throw OutputError(OutputError::Reason::Absent, error == EAI_SYSTEM ? errno : ENOENT, m_destination);
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int error = m_socket < 0 || ::connect(m_socket, found->ai_addr, found->ai_addrlen) != 0 ? errno : 0;
    ::freeaddrinfo(found);
    if (error != 0) {
      if (m_socket >= 0)
        ::close(m_socket);
      throw OutputError(ReasonOfOpenFailure(error), error, m_destination);
    }
  }

  // One packet of the levels now; 0 or the errno of a failed send. A refusal reports an
  // earlier packet that found no receiver listening, which sACN allows; the send that
  // reports it sends nothing, so it is made again.
  int Send() {
    BuildE131Packet(m_frame, m_levels, m_packet);
    ++m_frame.sequence;
    m_lastSent = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::send(m_socket, m_packet.data(), m_packet.size(), MSG_NOSIGNAL) >= 0)
        return 0;
      if (errno != ECONNREFUSED)
        return errno;
    }
    return 0;
  }

  void ResendWhileIdle() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
      if (m_wake.wait_until(lock, m_lastSent + RESEND_AFTER, [this] { return m_stopping; }))
        break;
      if (std::chrono::steady_clock::now() >= m_lastSent + RESEND_AFTER)
        (void)Send();
    }
  }

  const SacnSetting m_setting;
  const DmxMap m_map;
  const std::string m_destination;
  const std::string m_sourceName;
  int m_socket = -1;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  E131Frame m_frame;
  DmxLevels m_levels{};
  E131Packet m_packet{};
  std::chrono::steady_clock::time_point m_lastSent = std::chrono::steady_clock::now();
  std::thread m_resender;
};

std::unique_ptr<IPortBackend> OpenSacn(std::string_view text, const KindSettingValues& values) {
  const std::optional<SacnSetting> setting = ParseSacnSetting(text);
  if (!setting)
    throw OutputError(OutputError::Reason::Absent, EINVAL, std::string(text));
  return std::make_unique<SacnBackend>(*setting, DmxMapOf(setting->channel, values));
}

} // namespace

std::optional<SacnSetting> ParseSacnSetting(std::string_view text) {
  if (text == "sacn")
    return SacnSetting{};
  if (!text.starts_with(SCHEME_PREFIX))
    return std::nullopt;
  std::string_view rest = text.substr(SCHEME_PREFIX.size());
  SacnSetting setting;
  const auto colon = rest.find(':');
  setting.host = std::string(rest.substr(0, colon));
  if (setting.host.find_first_of(" /[]") != std::string::npos)
    return std::nullopt;
  if (colon == std::string_view::npos)
    return setting;
  rest = rest.substr(colon + 1);
  const auto second = rest.find(':');
  const auto universe = ParseDmxNumber(rest.substr(0, second), 1, 63999);
  if (!universe)
    return std::nullopt;
  setting.universe = static_cast<std::uint16_t>(*universe);
  if (second == std::string_view::npos)
    return setting;
  const auto channel = ParseDmxChannel(rest.substr(second + 1));
  if (!channel)
    return std::nullopt;
  setting.channel = *channel;
  return setting;
}

std::string SacnCidFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/')
    return std::string(config) + "/bairo/sacn";
  if (const auto home = HomeFolder())
    return *home + "/.config/bairo/sacn";
  return {};
}

const OutputKind& SacnOutputKind() {
  static const OutputKind kind{
      .scheme = "sacn",
      .syntax = "sacn:[HOST][:UNIVERSE[:CHANNEL]]",
      .Parses = [](std::string_view setting) { return ParseSacnSetting(setting).has_value(); },
      .Open = [](std::string_view setting) { return OpenSacn(setting, {}); },
      .List = [] { return std::vector<FoundOutput>{}; },
      .advice = {.name = "sACN node", .japaneseName = "sACN ﾉｰﾄﾞ"},
      .outputNoun = "channel",
      .help = "  An sACN node, by E1.31 the program sends itself: sacn: (universe 1 to its multicast\n"
              "  group 239.255.0.1), sacn:HOST (to one node), sacn:HOST:UNIVERSE or\n"
              "  sacn:HOST:UNIVERSE:CHANNEL (the first of D0-D7's channels), HOST empty for\n"
              "  multicast (sacn::2:10). dmx-mode byte makes the byte one channel's level.\n",
      .addressing = "sacn:[HOST][:UNIVERSE[:CHANNEL]]: E1.31 to HOST, else to the universe's multicast "
                    "group 239.255.H.L, from channel CHANNEL (1)",
      .settings = DmxSettings(),
      .OpenWith = &OpenSacn,
  };
  return kind;
}
