// SPDX-License-Identifier: MIT
// Any bytes make a script text: the walk must end with its write of 0 and stay inside
// the text.
#include "script/scriptwalk.h"

#include <cstdlib>

namespace {

class CheckingSink final : public IScriptSink {
public:
  explicit CheckingSink(std::size_t length) : m_length(length) {}
  void OnStep(const ScriptStep& step) override {
    if (step.offset > m_length || m_ended)
      std::abort();
    m_ended = step.endsRun;
  }
  bool Ended() const { return m_ended; }

private:
  std::size_t m_length;
  bool m_ended = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckingSink sink(size);
  WalkScript(text, sink);
  if (!sink.Ended())
    std::abort();
  return 0;
}
