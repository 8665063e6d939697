// SPDX-License-Identifier: MIT
#include "hidapilibrary.h"

#include "files/sharedlibrary.h"

namespace {

const HidApiLibrary* Load() {
  void* library = OpenSharedLibrary(HIDAPI_LIBRARY_NAME);
  if (library == nullptr)
    return nullptr;
  static HidApiLibrary api{};
  int (*init)() = nullptr;
  if (!Resolve(library, "hid_init", init) || !Resolve(library, "hid_enumerate", api.enumerate) ||
      !Resolve(library, "hid_free_enumeration", api.freeEnumeration) ||
      !Resolve(library, "hid_open_path", api.openPath) || !Resolve(library, "hid_close", api.close) ||
      !Resolve(library, "hid_get_feature_report", api.getFeatureReport) ||
      !Resolve(library, "hid_send_feature_report", api.sendFeatureReport) || init() != 0)
    return nullptr;
  return &api;
}

} // namespace

const HidApiLibrary* LoadHidApi() {
  // Loaded once and kept for the process's life; hid_init is not safe to race.
  static const HidApiLibrary* const api = Load();
  return api;
}
