// SPDX-License-Identifier: MIT
// Any bytes make a script text: the walk must end with its write of 0 and stay inside
// the text, and the same bytes walked as a file's give the steps of the text they load as.
#include "largeinputs.h"
#include "script/scriptfile.h"
#include "script/scriptwalk.h"

#include <cstdlib>

namespace {

class CheckingSink {
public:
  explicit CheckingSink(std::size_t length) : m_length(length) {}
  void OnStep(const ScriptStep& step) {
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
  if (ScriptStepsOfFileBytes(text) != ScriptSteps(ScriptTextFromFileBytes(text)))
    std::abort();
  return 0;
}
