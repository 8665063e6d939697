// SPDX-License-Identifier: MIT
// The script file's text-mode rules on any bytes: a loaded text saves and loads back
// unchanged.
#include "largeinputs.h"
#include "script/scriptfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string loaded = ScriptTextFromFileBytes(bytes);
  if (ScriptTextFromFileBytes(FileBytesFromScriptText(loaded)) != loaded)
    std::abort();
  FileBytesFromScriptText(bytes);
  return 0;
}
