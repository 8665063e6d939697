// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Who may use a device node, as the start-up report and bairo-script ports tell it.
struct DeviceAccess {
  bool exists = false;
  bool permitted = false;         // this process may read and write it
  std::string group;              // its group's name, or number
  std::string mode;               // "0660"
  bool groupMayReadWrite = false; // joining the group would help
};
DeviceAccess AccessOfDevice(const std::string& device);
