// SPDX-License-Identifier: MIT
#pragma once

#include "port/gpio/gpiotransport.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

// GPIO chips that exist only as data: tests lay out chips and their lines, open them
// through the GPIO output and read back every call it made.
struct RecordedGpio {
  struct Chip {
    GpioChipInfo info;
    int openError = 0; // errno an open of this chip fails with
  };
  std::vector<Chip> chips;
  int requestError = 0; // errno every line request fails with
  bool gone = false;    // the chips have been removed: writes fail as the kernel's do
  int setError = 0;     // errno every write fails with while the chips stay (a bus fault)
  // The request's descriptor was not found: the signal path cannot reach the lines.
  bool noSignalPath = false;

  std::vector<std::pair<std::vector<unsigned>, std::string>> requests; // offsets, consumer
  std::vector<std::vector<int>> writes;                                // one per SetValues call
  std::vector<std::vector<std::uint8_t>> signalWrites;
  unsigned released = 0; // line requests given back

  static Chip MakeChip(unsigned number, std::string label, unsigned lines) {
    return {{"/dev/gpiochip" + std::to_string(number), std::move(label), std::vector<GpioLineInfo>(lines)},
            0};
  }
};

class RecordingGpioTransport final : public IGpioTransport {
public:
  explicit RecordingGpioTransport(RecordedGpio& record) : m_record(record) {}

  std::vector<std::string> ChipDevices() override {
    std::vector<std::string> devices;
    for (const auto& chip : m_record.chips)
      devices.push_back(chip.info.device);
    return devices;
  }

  std::unique_ptr<IGpioChip> OpenChip(const std::string& device) override {
    const auto chip =
        std::find_if(m_record.chips.begin(), m_record.chips.end(),
                     [&](const RecordedGpio::Chip& each) { return each.info.device == device; });
    if (chip == m_record.chips.end())
      throw std::system_error(ENOENT, std::generic_category(), device);
    if (chip->openError != 0)
      throw std::system_error(chip->openError, std::generic_category(), device);
    return std::make_unique<Chip>(m_record, chip->info);
  }

private:
  class Lines final : public IGpioLines {
  public:
    Lines(RecordedGpio& record, GpioChipInfo& chip, std::vector<unsigned> offsets,
          const std::string& consumer)
        : m_record(record), m_chip(chip), m_offsets(std::move(offsets)) {
      for (const unsigned offset : m_offsets)
        m_chip.lines[offset] = {m_chip.lines[offset].name, consumer, true};
    }
    ~Lines() override {
      for (const unsigned offset : m_offsets)
        m_chip.lines[offset] = {m_chip.lines[offset].name, {}, false};
      ++m_record.released;
    }
    void SetValues(std::uint8_t bits) override {
      if (m_record.gone)
        throw std::system_error(ENODEV, std::generic_category(), "set values");
      if (m_record.setError != 0)
        throw std::system_error(m_record.setError, std::generic_category(), "set values");
      std::vector<int> values;
      for (std::size_t line = 0; line < m_offsets.size(); ++line)
        values.push_back((bits >> line) & 1);
      m_record.writes.push_back(values);
    }
    bool SetValuesFromSignal(std::uint8_t bits) noexcept override {
      if (m_record.setError != 0 || m_record.noSignalPath)
        return false;
      std::vector<std::uint8_t> values;
      for (std::size_t line = 0; line < m_offsets.size(); ++line)
        values.push_back(static_cast<std::uint8_t>((bits >> line) & 1));
      m_record.signalWrites.push_back(values);
      return !m_record.gone;
    }
    bool WritesFromSignal() const noexcept override { return !m_record.noSignalPath; }

  private:
    RecordedGpio& m_record;
    GpioChipInfo& m_chip;
    std::vector<unsigned> m_offsets;
  };

  class Chip final : public IGpioChip {
  public:
    Chip(RecordedGpio& record, GpioChipInfo& info) : m_record(record), m_info(info) {}
    GpioChipInfo Info() const override { return m_info; }
    std::unique_ptr<IGpioLines> RequestOutputs(const std::vector<unsigned>& offsets,
                                               const std::string& consumer) override {
      if (m_record.requestError != 0)
        throw std::system_error(m_record.requestError, std::generic_category(), "request");
      m_record.requests.emplace_back(offsets, consumer);
      return std::make_unique<Lines>(m_record, m_info, offsets, consumer);
    }

  private:
    RecordedGpio& m_record;
    GpioChipInfo& m_info;
  };

  RecordedGpio& m_record;
};
