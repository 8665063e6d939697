// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"

// USB HID relay boards: "hidrelay", "hidrelay:SERIAL", "hidrelay:/dev/hidrawN".
const OutputKind& HidRelayOutputKind();
