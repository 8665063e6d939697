// SPDX-License-Identifier: MIT
#pragma once

#include "timing/realtime.h"

#include <optional>
#include <string>

// The start-up report's line on the realtime setting, for the terminal: what the run
// thread gets and, where it gets less, why. facts: none where the delay unit is the spin
// round, which realtime is not used with.
std::string RealtimeReport(const std::optional<RealtimeFacts>& facts);
