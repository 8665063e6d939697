// SPDX-License-Identifier: MIT
#pragma once

#include "port/gpio/gpiotransport.h"
#include "port/outputkind.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Up to eight lines of a GPIO chip as the byte's outputs, D0 first: the settings
// "gpio:CHIP" and "gpio:CHIP:L0,L1,...". CHIP is /dev/gpiochipN, gpiochipN or the chip's
// label; the lines are offsets or line names, lines 0-7 when none are given.
const OutputKind& GpioOutputKind();

// What a gpio setting names, before any chip is asked.
struct GpioSetting {
  std::string chip;
  std::vector<std::string> lines; // as written; empty for the chip's first lines
};
std::optional<GpioSetting> ParseGpioSetting(std::string_view setting);

// The consumer name the lines are requested with, as other programs see it.
inline constexpr const char GPIO_CONSUMER[] = "bairo";

// The kind's work on a given transport. Open throws OutputError naming the device.
std::unique_ptr<IPortBackend> OpenGpioOutput(std::string_view setting, IGpioTransport& transport);
std::vector<FoundOutput> ListGpioOutputs(IGpioTransport& transport);
