// SPDX-License-Identifier: MIT
#include "port/ola/olaoutput.h"

#include "files/sharedlibrary.h"
#include "olamodule.h"
#include "port/dmx/dmxmap.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace {

// Turns an ola: setting into an output that sends DMX levels to a universe of the local olad, and
// lists the universes olad has. Opening parses the setting, loads bairo-ola.so and connects; each
// write then updates the backend's level buffer and sends it through the module's function
// pointers. Listing uses the same module and port but a connection of its own. OlaOutputKind hands
// all of this to callers as one table entry.
constexpr std::string_view SCHEME_PREFIX = "ola:";
constexpr std::string_view DEFAULT_RPC_PORT = "9010";

bool IsRpcPort(std::string_view value) { return ParseDmxNumber(value, 1, 65535).has_value(); }

const KindSetting* Settings() {
  // The order is fixed: RpcPort reads ola-port as index 2. SETTING_COUNT must be kept equal to the
  // number of entries, since callers get a bare pointer.
  static const KindSetting settings[] = {
      DmxSettings()[0],
      DmxSettings()[1],
      {"ola-port", DEFAULT_RPC_PORT, "the port olad takes its clients on (olad --rpc-port), 1 to 65535",
       &IsRpcPort},
  };
  return settings;
}
constexpr std::size_t SETTING_COUNT = 3;

// bairo-ola.so's functions, from beside the program or its package's libexec/bairo.
struct OlaModule {
  // The C names carry no types, so each signature must be kept equal by hand to its declaration in
  // olamodule.h.
  BairoOlaClient* (*connect)(unsigned short) = nullptr;
  int (*send)(BairoOlaClient*, unsigned, const unsigned char*, unsigned) = nullptr;
  void (*close)(BairoOlaClient*) = nullptr;
  int (*universes)(unsigned short, char*, unsigned) = nullptr;
};

const OlaModule* LoadModule() {
  // The search runs on the first call and its result stays for the life of the process, a null one
  // too, so a module installed later needs a restart.
  static const OlaModule* const module = []() -> const OlaModule* {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    // For /usr/bin/bairo-script this tries /usr/bin/bairo-ola.so, then
    // /usr/libexec/bairo/bairo-ola.so.
    for (const std::filesystem::path& candidate :
         {folder / "bairo-ola.so", folder.parent_path() / "libexec" / "bairo" / "bairo-ola.so"}) {
      void* library = OpenSharedLibrary(candidate.c_str());
      if (library == nullptr)
        continue;
      // Static, because the returned pointer and each backend's m_module refer to it after the
      // lambda has ended.
      static OlaModule loaded;
      if (Resolve(library, "bairo_ola_connect", loaded.connect) && Resolve(library, "bairo_ola_send", loaded.send) &&
          Resolve(library, "bairo_ola_close", loaded.close) &&
          Resolve(library, "bairo_ola_universes", loaded.universes))
        return &loaded;
    }
    return nullptr;
  }();
  return module;
}

unsigned short RpcPort(const KindSettingValues& values) {
  // Dereferenced unchecked, so the value must already satisfy IsRpcPort; the upper bound keeps the
  // cast from losing bits.
  return static_cast<unsigned short>(*ParseDmxNumber(KindSettingValue(values, Settings()[2]), 1, 65535));
}

std::string DaemonName(unsigned short port) { return "olad (127.0.0.1:" + std::to_string(port) + ")"; }

class OlaBackend final : public IPortBackend {
public:
  OlaBackend(const OlaModule& module, const OlaSetting& setting, const DmxMap& map, unsigned short port)
      : m_module(module), m_setting(setting), m_map(map), m_daemon(DaemonName(port)) {
    // A throw from the constructor skips the destructor, so close runs only for a client that
    // connected.
    m_client = m_module.connect(port);
    if (m_client == nullptr)
      throw OutputError(OutputError::Reason::Absent, ECONNREFUSED, m_daemon);
  }
  ~OlaBackend() override { m_module.close(m_client); }
  OlaBackend(const OlaBackend&) = delete;
  OlaBackend& operator=(const OlaBackend&) = delete;

  void WriteData(std::uint8_t byte) override {
    m_map.Put(byte, m_levels);
    // The channels up to the last one the byte drives; olad keeps the others.
    const unsigned count = m_map.firstChannel - 1 + m_map.Channels();
    // With first channel 3 and eight driven channels, count is 3 - 1 + 8 = 10: the buffer starts
    // at channel 1, so the two channels below go out as well. After a failed send nothing here
    // connects again.
    if (!m_module.send(m_client, m_setting.universe, m_levels.data(), count))
      throw OutputError(OutputError::Reason::Gone, EPIPE, m_daemon);
  }

  OutputFacts Facts() const override {
    OutputFacts facts;
    facts.kind = &OlaOutputKind();
    facts.device = m_daemon;
    facts.identity = m_map.Identity(m_setting.universe);
    facts.outputs = m_map.Outputs();
    facts.keptAtExit = KeptAtExit::LastByte; // olad holds a universe's last levels
    // A send allocates memory and waits for olad's answer in an event loop, neither of which suits
    // a signal handler.
    facts.writesFromSignal = false;
    return facts;
  }

private:
  const OlaModule& m_module;
  const OlaSetting m_setting;
  const DmxMap m_map;
  const std::string m_daemon;
  BairoOlaClient* m_client = nullptr;
  DmxLevels m_levels{};
};

std::unique_ptr<IPortBackend> OpenOla(std::string_view text, const KindSettingValues& values) {
  // Parsed before the module is loaded, so a malformed setting is reported as such even where
  // bairo-ola.so is absent.
  const std::optional<OlaSetting> setting = ParseOlaSetting(text);
  if (!setting)
    throw OutputError(OutputError::Reason::Absent, EINVAL, std::string(text));
  const OlaModule* module = LoadModule();
  // A part of the programs that is not there, not an output the user could start or plug in.
  if (module == nullptr)
    throw OutputError(OutputError::Reason::Failed, ENOENT, "bairo-ola.so");
  return std::make_unique<OlaBackend>(*module, *setting, DmxMapOf(setting->channel, values), RpcPort(values));
}

// The universes olad has, where it answers; none otherwise.
std::vector<FoundOutput> ListUniverses(const KindSettingValues& values) {
  std::vector<FoundOutput> found;
  const OlaModule* module = LoadModule();
  if (module == nullptr)
    return found;
  const unsigned short port = RpcPort(values);
  // The module writes at most 16383 bytes of lines and a closing 0, and returns the length without
  // that 0.
  std::string text(16384, '\0');
  const int size = module->universes(port, text.data(), static_cast<unsigned>(text.size()));
  if (size < 0)
    return found;
  text.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::size_t tab = line.find('\t');
    FoundOutput output;
    // A line of 9, a tab and Stage becomes the setting ola:9 with the identity 9 (Stage).
    output.setting = std::string(SCHEME_PREFIX) + line.substr(0, tab);
    output.facts.kind = &OlaOutputKind();
    output.facts.device = DaemonName(port);
    output.facts.identity = line.substr(0, tab) + (tab == std::string::npos ? "" : " (" + line.substr(tab + 1) + ")");
    output.lines = DMX_CHANNELS;
    output.facts.outputs = DMX_CHANNELS;
    found.push_back(std::move(output));
  }
  return found;
}

} // namespace

std::optional<OlaSetting> ParseOlaSetting(std::string_view text) {
  if (!text.starts_with(SCHEME_PREFIX))
    return std::nullopt;
  const std::string_view rest = text.substr(SCHEME_PREFIX.size());
  const auto colon = rest.find(':');
  OlaSetting setting;
  // Without a colon, substr takes all of rest. For ola:7:505 this reads universe 7, and the
  // channel parser below gets 505.
  const auto universe = ParseDmxNumber(rest.substr(0, colon), 1, 4294967294u);
  if (!universe)
    return std::nullopt;
  setting.universe = *universe;
  if (colon == std::string_view::npos)
    return setting;
  // Takes everything after the first colon, so ola:1:1:1 hands over 1:1, which is refused as a
  // channel.
  const auto channel = ParseDmxChannel(rest.substr(colon + 1));
  if (!channel)
    return std::nullopt;
  setting.channel = *channel;
  return setting;
}

const OutputKind& OlaOutputKind() {
  // Static, since OutputFacts keeps a pointer to it. Open and List pass no setting values;
  // OpenWith and ListWith take the caller's.
  static const OutputKind kind{
      .scheme = "ola",
      .syntax = "ola:UNIVERSE[:CHANNEL]",
      .Parses = [](std::string_view setting) { return ParseOlaSetting(setting).has_value(); },
      .Open = [](std::string_view setting) { return OpenOla(setting, {}); },
      .List = [] { return ListUniverses({}); },
      .advice = {.name = "OLA universe",
                 .japaneseName = "OLA のﾕﾆﾊﾞｰｽ",
                 .program = "olad",
                 .startCommand = "sudo systemctl start olad",
                 .startAsUser = "olad -f"},
      .outputNoun = "channel",
      .help = "  An OLA universe, and through olad every USB DMX interface and network protocol set\n"
              "  up there: ola:UNIVERSE or ola:UNIVERSE:CHANNEL (the first of D0-D7's channels);\n"
              "  olad must be running (ola-port: the port it takes clients on).\n",
      .listingHelp = "  Where olad answers (on ola-port), every OLA universe it has set up.\n",
      .settings = std::span<const KindSetting>(Settings(), SETTING_COUNT),
      .OpenWith = &OpenOla,
      .ListWith = &ListUniverses,
  };
  return kind;
}
