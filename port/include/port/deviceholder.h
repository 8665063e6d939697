// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <sys/types.h>

// The process that has the device node `device` (its st_rdev) open, as "name (pid N)",
// found through /proc/*/fd; empty when none can be seen (another user's processes are
// hidden from an unprivileged caller). The caller's own process is passed over.
std::string HolderOfDevice(dev_t device, const std::string& procDir = "/proc");
