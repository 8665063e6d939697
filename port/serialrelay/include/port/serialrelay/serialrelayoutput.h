// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"

// USB serial relay boards on a CH340 bridge: "serialrelay:DEVICE[:COUNT]".
const OutputKind& SerialRelayOutputKind();
