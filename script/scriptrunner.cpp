// SPDX-License-Identifier: MIT
#include "script/scriptrunner.h"

#include "port/runguard.h"

namespace {

// Watched: a run with a stop flag or a write observer. Without them (a play from the
// command line) the sink is compiled without their checks, as its writes' only work
// besides the walk.
template <bool Watched>
class PlayingSink {
public:
  PlayingSink(CParallelPort& port, IDelay& delay, const std::atomic<bool>* stop,
              const std::function<void(const ScriptStep&)>& onWrite)
      : m_port(port), m_delay(delay), m_stop(stop), m_onWrite(onWrite) {}

  void OnStep(const ScriptStep& step) {
    // A wait of no iterations waits for nothing, with any delay; a stop asked for meanwhile
    // is seen at the write that follows it, before that write.
    if (step.kind == ScriptStep::Kind::Wait && step.iterations <= 0)
      return;
    if constexpr (Watched) {
      if (m_stopped)
        return;
      if (m_stop && m_stop->load()) {
        m_port.Write(0);
        m_stopped = true;
        return;
      }
    }
    if (step.kind == ScriptStep::Kind::Wait) {
      m_delay.Wait(step.iterations);
    } else if (!step.endsRun) {
      // The observer is handed a copy, so that the walk's step never leaves its registers
      // where nothing observes.
      if constexpr (Watched)
        if (m_onWrite)
          m_onWrite(ScriptStep(step));
      m_port.Write(step.numberRead);
    } else if (m_finalWrite) {
      m_port.Write(step.numberRead);
    }
  }

  // Whether this pass ends with the run's 0 or is followed by another.
  void SetLastPass(bool last) { m_finalWrite = last; }
  bool Stopped() const { return m_stopped; }

private:
  CParallelPort& m_port;
  IDelay& m_delay;
  const std::atomic<bool>* m_stop;
  const std::function<void(const ScriptStep&)>& m_onWrite;
  bool m_finalWrite = true;
  bool m_stopped = false;
};

// Plays the passes of a run, each one walk of the text.
template <class Walk>
void PlayPasses(CParallelPort& port, IDelay& delay, Walk walk, std::uint32_t times,
                const std::atomic<bool>* stop, const std::function<void(const ScriptStep&)>& onWrite) {
  const CRunGuard guard(port);
  delay.SetStopFlag(stop);
  delay.BeginRun();
  // The delay's run ends however the walk does (an output that is gone throws).
  struct DelayRun {
    IDelay& delay;
    ~DelayRun() {
      delay.EndRun();
      delay.SetStopFlag(nullptr);
    }
  } const delayRun{delay};
  // The walk reads the whole text up to its first zero byte: a script of any length
  // plays to its end.
  const auto playWith = [&]<bool Watched>(PlayingSink<Watched> sink) {
    // left counts the passes still to play; 0 stays 0, for a run that ends only by a signal.
    for (std::uint32_t left = times;; left = left > 1 ? left - 1 : left) {
      const bool lastPass = left == 1;
      sink.SetLastPass(lastPass);
      walk(sink);
      if (lastPass || sink.Stopped())
        break;
    }
  };
  try {
    if (stop || onWrite)
      playWith(PlayingSink<true>(port, delay, stop, onWrite));
    else
      playWith(PlayingSink<false>(port, delay, stop, onWrite));
  } catch (const OutputError&) {
    // An output gone mid-run ends the run at once, with its 0 still tried: a device that
    // came back, or one that failed only once, is left off.
    try {
      port.Write(0);
    } catch (const OutputError&) {
    }
    throw;
  }
}

} // namespace

CScriptRunner::CScriptRunner(CParallelPort& port, IDelay& delay) : m_port(port), m_delay(delay) {}

void CScriptRunner::Run(std::string_view scriptText, std::uint32_t times, const std::atomic<bool>* stop) {
  PlayPasses(
      m_port, m_delay, [scriptText](auto& sink) { WalkScript(scriptText, sink); }, times, stop,
      m_onWrite);
}

void CScriptRunner::RunFileBytes(std::string_view fileBytes, std::uint32_t times,
                                 const std::atomic<bool>* stop) {
  PlayPasses(
      m_port, m_delay, [fileBytes](auto& sink) { WalkScriptFileBytes(fileBytes, sink); }, times, stop,
      m_onWrite);
}
