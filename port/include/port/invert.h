// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// The invert setting: "none", or the mask of the active-low lines in hex ("0xff", "0x0f").
std::optional<std::uint8_t> ParseInvertMask(std::string_view setting);

// device with the lines of mask inverted on every write, from a signal handler too: the
// last step before the device, so that the byte the program writes is the one it shows.
std::unique_ptr<IPortBackend> WithInvertedLines(std::unique_ptr<IPortBackend> device, std::uint8_t mask);
