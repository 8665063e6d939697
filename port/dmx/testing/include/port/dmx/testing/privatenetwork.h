// SPDX-License-Identifier: MIT
#pragma once

// Puts the test process, and every program it starts after, in a network namespace of its
// own with its loopback up, and a pair of virtual interfaces joined to each other, one at
// 192.0.2.2 (a documentation address; nothing leaves the namespace), as olad's E1.31 plugin
// starts only where it finds
// an interface other than the loopback; the test sends to the loopback. The E1.31 port, olad's ports and the universes are the
// test's alone, whatever else on the machine uses them at the same time. Run as root, a
// network namespace; otherwise a user namespace too, the user's own id mapped to itself.
// Call it while the process has one thread.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

inline bool EnterPrivateNetwork() {
  const auto writeFile = [](const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0)
      ::close(file);
    return written;
  };
  const unsigned uid = ::geteuid();
  const unsigned gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNET) != 0)
      return false;
  } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
             !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
             !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return false;
  }
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = socket >= 0 && ::ioctl(socket, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(socket, SIOCSIFFLAGS, &request) == 0);
  if (socket >= 0)
    ::close(socket);
  return up && std::system("ip link add bairo0 type veth peer name bairo1 && ip address add 192.0.2.2/24 dev "
                           "bairo0 && ip link set bairo0 up && ip link set bairo1 up") == 0;
}
