// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <hidapi.h>

// hidapi, loaded the first time a relay board is opened or listed: bairo-script is
// started from shell loops, and the library brings libudev with it, whose loading would
// cost every call more than the call itself.
struct HidApiLibrary {
  hid_device_info* (*enumerate)(unsigned short vendor, unsigned short product);
  void (*freeEnumeration)(hid_device_info* devices);
  hid_device* (*openPath)(const char* path);
  void (*close)(hid_device* device);
  int (*getFeatureReport)(hid_device* device, unsigned char* data, std::size_t length);
  int (*sendFeatureReport)(hid_device* device, const unsigned char* data, std::size_t length);
};

inline constexpr const char* HIDAPI_LIBRARY_NAME = "libhidapi-hidraw.so.0";

// The library, started; null when it is not installed.
const HidApiLibrary* LoadHidApi();
