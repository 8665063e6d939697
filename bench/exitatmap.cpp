// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a dialog program, ends it right after its first window's map
// request has gone to the X server, so that what the program ran and held until its
// window was up can be counted on its own, e.g. under callgrind:
//   LD_PRELOAD=build/bench/libexitatmap.so valgrind --tool=callgrind build/programs/bairo
// With EXITATMAP_PEAK set, it first prints the peak resident memory (VmHWM) on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern "C" xcb_void_cookie_t xcb_map_window(xcb_connection_t* connection, xcb_window_t window) {
  using MapWindow = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t);
  const auto next = reinterpret_cast<MapWindow>(::dlsym(RTLD_NEXT, "xcb_map_window"));
  next(connection, window);
  xcb_flush(connection);
  if (std::getenv("EXITATMAP_PEAK"))
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
          std::fputs(line, stderr);
      std::fclose(status);
    }
  ::_exit(0);
}
