// SPDX-License-Identifier: MIT
#include "script/scriptrunner.h"

#include "port/runguard.h"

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
    if (step.kind == ScriptStep::Kind::Wait)
      m_delay.Spin(step.iterations);
    else if (!step.final || m_finalWrite)
      m_port.Write(step.number);
  }

  // Whether this pass ends with the run's 0 or is followed by another.
  void SetLastPass(bool last) { m_finalWrite = last; }

private:
  CParallelPort& m_port;
  IDelay& m_delay;
  bool m_finalWrite = true;
};

} // namespace

CScriptRunner::CScriptRunner(CParallelPort& port) : CScriptRunner(port, ProcessSpin()) {}

CScriptRunner::CScriptRunner(CParallelPort& port, IDelay& delay) : m_port(port), m_delay(delay) {}

void CScriptRunner::Run(std::string_view scriptText, std::uint32_t times) {
  const CRunGuard guard(m_port);
  m_delay.BeginRun();
  // The walk reads the whole text up to its first zero byte: a script of any length
  // plays to its end.
  PlayingSink sink(m_port, m_delay);
  // left counts the passes still to play; 0 stays 0, for a run that ends only by a signal.
  for (std::uint32_t left = times;; left = left > 1 ? left - 1 : left) {
    const bool lastPass = left == 1;
    sink.SetLastPass(lastPass);
    WalkScript(scriptText, sink);
    if (lastPass)
      break;
  }
}
