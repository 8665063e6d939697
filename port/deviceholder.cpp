// SPDX-License-Identifier: MIT
#include "port/deviceholder.h"

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPidName(const char* name) {
  if (*name == '\0')
    return false;
  for (; *name != '\0'; ++name)
    if (!std::isdigit(static_cast<unsigned char>(*name)))
      return false;
  return true;
}

bool HasDeviceOpen(const std::string& fdDir, dev_t device) {
  DIR* descriptors = ::opendir(fdDir.c_str());
  if (descriptors == nullptr)
    return false;
  bool found = false;
  while (const dirent* entry = ::readdir(descriptors)) {
    struct stat target {};
    if (entry->d_name[0] != '.' && ::stat((fdDir + '/' + entry->d_name).c_str(), &target) == 0 &&
        S_ISCHR(target.st_mode) && target.st_rdev == device) {
      found = true;
      break;
    }
  }
  ::closedir(descriptors);
  return found;
}

} // namespace

std::string HolderOfDevice(dev_t device, const std::string& procDir) {
  DIR* processes = ::opendir(procDir.c_str());
  if (processes == nullptr)
    return {};
  const std::string ownPid = std::to_string(::getpid());
  std::string holder;
  while (const dirent* entry = ::readdir(processes)) {
    if (!IsPidName(entry->d_name) || entry->d_name == ownPid)
      continue;
    const std::string processDir = procDir + '/' + entry->d_name;
    if (!HasDeviceOpen(processDir + "/fd", device))
      continue;
    std::string name;
    std::getline(std::ifstream(processDir + "/comm"), name);
    const std::string pid = entry->d_name;
    holder = name.empty() ? "pid " + pid : name + " (pid " + pid + ")";
    break;
  }
  ::closedir(processes);
  return holder;
}
