// SPDX-License-Identifier: MIT
#include "port/invert.h"

#include <charconv>

namespace {

class InvertingBackend final : public IPortBackend {
public:
  InvertingBackend(std::unique_ptr<IPortBackend> device, std::uint8_t mask)
      : m_device(std::move(device)), m_mask(mask) {}
  void WriteData(std::uint8_t byte) override { m_device->WriteData(Inverted(byte)); }
  void WriteDataFromSignal(std::uint8_t byte) noexcept override {
    m_device->WriteDataFromSignal(Inverted(byte));
  }
  bool IsSimulated() const noexcept override { return m_device->IsSimulated(); }
  OutputFacts Facts() const override {
    OutputFacts facts = m_device->Facts();
    facts.inverted ^= m_mask;
    if (facts.shownAtOpen)
      facts.shownAtOpen = Inverted(*facts.shownAtOpen);
    return facts;
  }

private:
  std::uint8_t Inverted(std::uint8_t byte) const noexcept { return static_cast<std::uint8_t>(byte ^ m_mask); }

  std::unique_ptr<IPortBackend> m_device;
  std::uint8_t m_mask;
};

} // namespace

std::optional<std::uint8_t> ParseInvertMask(std::string_view setting) {
  if (setting == "none")
    return std::uint8_t{0};
  if (setting.size() < 3 || setting.size() > 4 ||
      (setting.substr(0, 2) != "0x" && setting.substr(0, 2) != "0X"))
    return std::nullopt;
  unsigned mask = 0;
  const auto [end, error] = std::from_chars(setting.data() + 2, setting.data() + setting.size(), mask, 16);
  if (error != std::errc() || end != setting.data() + setting.size())
    return std::nullopt;
  return static_cast<std::uint8_t>(mask);
}

std::unique_ptr<IPortBackend> WithInvertedLines(std::unique_ptr<IPortBackend> device, std::uint8_t mask) {
  if (mask == 0)
    return device;
  return std::make_unique<InvertingBackend>(std::move(device), mask);
}
