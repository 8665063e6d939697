// SPDX-License-Identifier: MIT
// bairo-script time.
#include "commands.h"

int Time(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string text;
  if (!Load(operands[0], text, context))
    return 1;
  const WaitTiming timing = TimingOf(*options.settings, context);
  const ScriptTrace trace = TraceScript(text);
  const std::optional<EnvelopedRun> enveloped = EnvelopedRunOf(trace, *options.settings, context, &timing);
  PrintTrace(text, trace, &timing, enveloped ? &*enveloped : nullptr, context.out);
  return 0;
}
