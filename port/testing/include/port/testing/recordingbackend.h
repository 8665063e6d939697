// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"

#include <functional>
#include <utility>

// Hands every byte to a callback instead of the hardware; tests use it to see what a
// program puts on the port, in order with whatever else they record.
class RecordingBackend final : public IPortBackend {
public:
  explicit RecordingBackend(std::function<void(std::uint8_t)> record) : m_record(std::move(record)) {}
  void WriteData(std::uint8_t byte) override { m_record(byte); }

private:
  std::function<void(std::uint8_t)> m_record;
};
