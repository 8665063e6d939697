// SPDX-License-Identifier: MIT
#pragma once

#include "port/gpio/gpiotransport.h"

#include <memory>

// The kernel's GPIO chips through libgpiod's C++ binding (v1 character device).
std::unique_ptr<IGpioTransport> MakeGpiodTransport();
