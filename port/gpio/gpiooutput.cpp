// SPDX-License-Identifier: MIT
#include "port/gpio/gpiooutput.h"

#include "gpiodtransport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>

namespace {

constexpr std::string_view SCHEME_PREFIX = "gpio:";
constexpr unsigned BYTE_LINES = 8;

std::optional<unsigned> Offset(std::string_view line) {
  unsigned offset = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), offset);
  if (error != std::errc() || end != line.data() + line.size())
    return std::nullopt;
  return offset;
}

std::optional<std::vector<std::string>> ParseLineList(std::string_view list) {
  std::vector<std::string> lines;
  while (true) {
    const auto comma = list.find(',');
    const std::string_view line = list.substr(0, comma);
    if (line.empty() || std::find(lines.begin(), lines.end(), line) != lines.end())
      return std::nullopt;
    lines.emplace_back(line);
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  if (lines.size() > BYTE_LINES)
    return std::nullopt;
  return lines;
}

OutputError::Reason ReasonOfOpen(int code) {
  switch (code) {
  case EACCES:
  case EPERM:
    return OutputError::Reason::Refused;
  case EBUSY:
    return OutputError::Reason::Busy;
  case ENOENT:
  case ENODEV:
  case ENXIO:
  case ENOTTY:
    return OutputError::Reason::Absent;
  default:
    return OutputError::Reason::Failed;
  }
}

std::unique_ptr<IGpioChip> OpenChipAt(const std::string& device, IGpioTransport& transport) {
  try {
    return transport.OpenChip(device);
  } catch (const std::system_error& error) {
    throw OutputError(ReasonOfOpen(error.code().value()), error.code().value(), device);
  }
}

// A chip by its device, its device's name or its label. A chip that may not be opened
// is reported when no chip that may has the label.
std::unique_ptr<IGpioChip> OpenNamedChip(const std::string& name, IGpioTransport& transport) {
  if (name.starts_with("/dev/"))
    return OpenChipAt(name, transport);
  if (name.starts_with("gpiochip") && Offset(std::string_view(name).substr(8)))
    return OpenChipAt("/dev/" + name, transport);
  std::optional<OutputError> refused;
  for (const std::string& device : transport.ChipDevices()) {
    try {
      auto chip = OpenChipAt(device, transport);
      if (chip->Info().label == name)
        return chip;
    } catch (const OutputError& error) {
      if (error.reason() == OutputError::Reason::Refused && !refused)
        refused = error;
    }
  }
  if (refused)
    throw *refused;
  throw OutputError(OutputError::Reason::Absent, ENOENT, name);
}

std::vector<unsigned> ChosenOffsets(const GpioSetting& setting, const GpioChipInfo& chip) {
  const auto count = static_cast<unsigned>(chip.lines.size());
  std::vector<unsigned> offsets;
  if (setting.lines.empty())
    for (unsigned offset = 0; offset < std::min(count, BYTE_LINES); ++offset)
      offsets.push_back(offset);
  for (const std::string& line : setting.lines) {
    auto offset = Offset(line);
    if (!offset) {
      const auto named = std::find_if(chip.lines.begin(), chip.lines.end(),
                                      [&](const GpioLineInfo& info) { return info.name == line; });
      if (named != chip.lines.end())
        offset = static_cast<unsigned>(named - chip.lines.begin());
    }
    if (!offset || *offset >= count)
      throw OutputError(OutputError::Reason::Absent, ENOENT, chip.device + ":" + line);
    offsets.push_back(*offset);
  }
  if (offsets.empty() || std::set<unsigned>(offsets.begin(), offsets.end()).size() != offsets.size())
    throw OutputError(OutputError::Reason::Failed, EINVAL, chip.device);
  return offsets;
}

void ThrowIfHeld(const GpioChipInfo& chip, const std::vector<unsigned>& offsets) {
  for (const unsigned offset : offsets)
    if (chip.lines[offset].used)
      throw OutputError(OutputError::Reason::Busy, EBUSY, chip.device, chip.lines[offset].consumer);
}

// The byte's bits on the requested lines, D0 on the first; one request call per write.
class GpioBackend final : public IPortBackend {
public:
  GpioBackend(std::unique_ptr<IGpioLines> lines, OutputFacts facts)
      : m_lines(std::move(lines)), m_facts(std::move(facts)) {
    m_facts.writesFromSignal = m_lines->WritesFromSignal();
  }

  void WriteData(std::uint8_t byte) override {
    try {
      m_lines->SetValues(byte);
    } catch (const std::system_error& error) {
      const int code = error.code().value();
      throw OutputError(code == ENODEV ? OutputError::Reason::Gone : OutputError::Reason::Failed, code,
                        m_facts.device);
    }
  }

  void WriteDataFromSignal(std::uint8_t byte) noexcept override {
    if (m_facts.writesFromSignal) {
      (void)m_lines->SetValuesFromSignal(byte);
      return;
    }
    // No descriptor for the one ioctl: libgpiod's own call. The run guard's handler never
    // makes it (its own thread writes the 0); only its ends outside a handler come here
    // (an exit() during a run, a broken output).
    try {
      m_lines->SetValues(byte);
    } catch (const std::system_error&) {
    }
  }

  OutputFacts Facts() const override { return m_facts; }

private:
  std::unique_ptr<IGpioLines> m_lines;
  OutputFacts m_facts;
};

OutputFacts ChipFacts(const GpioChipInfo& chip, unsigned outputs) {
  OutputFacts facts;
  facts.kind = &GpioOutputKind();
  facts.device = chip.device;
  facts.identity = chip.label;
  facts.outputs = outputs;
  facts.keptAtExit = KeptAtExit::DriverDefault;
  return facts;
}

IGpioTransport& SystemTransport() {
  static const std::unique_ptr<IGpioTransport> transport = MakeGpiodTransport();
  return *transport;
}

} // namespace

std::optional<GpioSetting> ParseGpioSetting(std::string_view setting) {
  if (!setting.starts_with(SCHEME_PREFIX))
    return std::nullopt;
  std::string_view rest = setting.substr(SCHEME_PREFIX.size());
  GpioSetting parsed;
  // Labels may hold colons themselves ("INT34C5:00"): the lines follow the last one.
  if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    auto lines = ParseLineList(rest.substr(colon + 1));
    if (!lines)
      return std::nullopt;
    parsed.lines = std::move(*lines);
    rest = rest.substr(0, colon);
  }
  if (rest.empty())
    return std::nullopt;
  parsed.chip = std::string(rest);
  return parsed;
}

std::unique_ptr<IPortBackend> OpenGpioOutput(std::string_view setting, IGpioTransport& transport) {
  auto parsed = ParseGpioSetting(setting);
  if (!parsed)
    throw OutputError(OutputError::Reason::Failed, EINVAL, std::string(setting));
  std::unique_ptr<IGpioChip> chip;
  try {
    chip = OpenNamedChip(parsed->chip, transport);
  } catch (const OutputError& error) {
    // "gpio:INT34C5:00" is that chip's first lines when no chip is labelled "INT34C5".
    if (error.reason() != OutputError::Reason::Absent || parsed->lines.empty())
      throw;
    const std::string whole(setting.substr(SCHEME_PREFIX.size()));
    try {
      chip = OpenNamedChip(whole, transport);
    } catch (const OutputError&) {
      throw error;
    }
    parsed = GpioSetting{whole, {}};
  }
  const GpioChipInfo info = chip->Info();
  const std::vector<unsigned> offsets = ChosenOffsets(*parsed, info);
  ThrowIfHeld(info, offsets);
  std::unique_ptr<IGpioLines> lines;
  try {
    lines = chip->RequestOutputs(offsets, GPIO_CONSUMER);
  } catch (const std::system_error& error) {
    // Taken between the look and the request: name who took it.
    if (error.code().value() == EBUSY)
      ThrowIfHeld(chip->Info(), offsets);
    throw OutputError(ReasonOfOpen(error.code().value()), error.code().value(), info.device);
  }
  return std::make_unique<GpioBackend>(std::move(lines),
                                       ChipFacts(info, static_cast<unsigned>(offsets.size())));
}

std::vector<FoundOutput> ListGpioOutputs(IGpioTransport& transport) {
  std::vector<FoundOutput> found;
  for (const std::string& device : transport.ChipDevices()) {
    FoundOutput output;
    output.setting = std::string(SCHEME_PREFIX) + device.substr(device.rfind('/') + 1);
    try {
      const GpioChipInfo info = transport.OpenChip(device)->Info();
      const auto outputs = std::min(static_cast<unsigned>(info.lines.size()), BYTE_LINES);
      output.facts = ChipFacts(info, outputs);
      output.lines = static_cast<unsigned>(info.lines.size());
      for (unsigned line = 0; line < outputs; ++line)
        if (info.lines[line].used)
          output.held.emplace_back(line, info.lines[line].consumer);
    } catch (const std::system_error& error) {
      output.facts = ChipFacts(GpioChipInfo{device, {}, {}}, 0);
      output.mayOpen = false;
      output.refusal = error.code().value();
    }
    found.push_back(std::move(output));
  }
  return found;
}

const OutputKind& GpioOutputKind() {
  static const OutputKind kind{
      .scheme = "gpio",
      .syntax = "gpio:CHIP[:LINE,...]",
      .Parses = [](std::string_view setting) { return ParseGpioSetting(setting).has_value(); },
      .Open = [](std::string_view setting) { return OpenGpioOutput(setting, SystemTransport()); },
      .List = [] { return ListGpioOutputs(SystemTransport()); },
      // udev gives GPIO chips no group: the one chip in use is given one by a rule.
      .advice = {.name = "GPIO chip", .japaneseName = "GPIO ﾁｯﾌﾟ", .ownRuleHelp = "bairo-script(1)"},
      .help = "  GPIO lines: gpio:CHIP (lines 0-7) or gpio:CHIP:LINE,... (D0 first, offsets or line\n"
              "  names), CHIP being the GPIO chip's device (/dev/gpiochipN), its name (gpiochipN)\n"
              "  or its label.\n",
      .listingHelp = "  Every GPIO chip: its lines, and those in use.\n",
  };
  return kind;
}
