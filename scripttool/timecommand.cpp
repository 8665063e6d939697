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

const char TIME_USAGE[] =
    "usage: bairo-script time FILE\n"
    "Like trace, with the time each wait takes and the total. With a fixed delay unit\n"
    "(--delay-unit 10ms) the times are exact; with the busy spin they are measured here,\n"
    "as the range between the fastest and the slowest of a short sampling.\n";
