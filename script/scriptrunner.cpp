// SPDX-License-Identifier: MIT
#include "script/scriptrunner.h"

void BusySpin::Spin(std::int32_t iterations) {
  for (std::int32_t count = 0; count < iterations; ++count) {
    // The empty asm claims to change count, so the optimiser can neither fold the loop
    // into a constant nor drop it.
    __asm__ __volatile__("" : "+r"(count));
  }
}

namespace {

BusySpin& ProcessSpin() {
  static BusySpin spin;
  return spin;
}

class PlayingSink final : public IScriptSink {
public:
  PlayingSink(CParallelPort& port, IDelay& delay) : m_port(port), m_delay(delay) {}

  void OnStep(const ScriptStep& step) override {
    if (step.kind == ScriptStep::Kind::Write)
      m_port.Write(step.number);
    else
      m_delay.Spin(step.iterations);
  }

private:
  CParallelPort& m_port;
  IDelay& m_delay;
};

} // namespace

CScriptRunner::CScriptRunner(CParallelPort& port) : CScriptRunner(port, ProcessSpin()) {}

CScriptRunner::CScriptRunner(CParallelPort& port, IDelay& delay) : m_port(port), m_delay(delay) {}

void CScriptRunner::Run(std::string_view scriptText) {
  // The walk reads the whole text up to its first zero byte: a script of any length
  // plays to its end.
  PlayingSink sink(m_port, m_delay);
  WalkScript(scriptText, sink);
}
