// SPDX-License-Identifier: MIT
#pragma once

// The libraries the programs open only when a feature first needs them (hidapi, libmosquitto,
// OpenSSL, the OLA module), so that a program that never uses it starts without it.

#include <dlfcn.h>

// Opens a shared library for the process's life, its symbols resolved now and kept to it;
// null when it cannot be.
inline void* OpenSharedLibrary(const char* path) { return ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }

// Points function at the library's function of that name; whether it has one.
template <typename Function> bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}
