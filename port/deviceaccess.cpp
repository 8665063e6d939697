// SPDX-License-Identifier: MIT
#include "port/deviceaccess.h"

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

DeviceAccess AccessOfDevice(const std::string& device) {
  DeviceAccess access;
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0)
    return access;
  access.exists = true;
  access.permitted = ::access(device.c_str(), R_OK | W_OK) == 0;
  const group* owner = ::getgrgid(status.st_gid);
  access.group = owner ? owner->gr_name : std::to_string(status.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  access.mode = mode;
  // Group root is no group to join.
  access.groupMayReadWrite = (status.st_mode & 060) == 060 && status.st_gid != 0;
  return access;
}
