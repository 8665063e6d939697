// SPDX-License-Identifier: MIT
#pragma once

#include "e131packet.h"

#include <string>

// The universe's source id, the same each time on this machine: read from folder, else
// made once at random and kept there; where it cannot be kept, one derived from the
// machine's id and the universe.
E131Cid StableCid(const std::string& folder, std::uint16_t universe);
