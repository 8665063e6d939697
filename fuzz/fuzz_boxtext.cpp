// SPDX-License-Identifier: MIT
// Any file through the controller's whole path: loaded into a script text, shown in a
// real text box, taken back and saved gives the same bytes.
#include "framework/boxtext.h"
#include "framework/textbox.h"
#include "script/scriptfile.h"

#include <QApplication>
#include <cstdlib>

namespace {

CMultiLineEdit* g_box = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept for the whole run, as a program's application object is.
  new QApplication(*argc, *argv);
  g_box = new CMultiLineEdit;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string loaded = ScriptTextFromFileBytes(file);
  g_box->setPlainText(BoxTextFromBytes(loaded));
  const std::string back = BytesFromBoxText(g_box->toPlainText());
  if (back != loaded || FileBytesFromScriptText(back) != FileBytesFromScriptText(loaded))
    std::abort();
  // What a save writes loads back as the same text.
  if (ScriptTextFromFileBytes(FileBytesFromScriptText(back)) != loaded)
    std::abort();
  return 0;
}
