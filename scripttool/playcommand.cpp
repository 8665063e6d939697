// SPDX-License-Identifier: MIT
// bairo-script play.
#include "commands.h"

#include "port/runguard.h"
#include "script/scriptrunner.h"
#include "settings/programsettings.h"
#include "timing/scheduleddelay.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

std::string LatenessReport(const LatenessRecord* lateness) {
  if (!lateness)
    return "lateness: none measured; the busy spin has no deadlines (give the delay unit a length, "
           "--delay-unit 1ms)";
  if (lateness->Count() == 0)
    return "lateness: no write came after a wait";
  const auto milliseconds = [](std::chrono::nanoseconds length) {
    return std::chrono::duration<double, std::milli>(length).count();
  };
  char text[200];
  std::snprintf(text, sizeof text,
                "lateness of %llu writes after their waits: median %.3f ms, 99th percentile %.3f ms, worst "
                "%.3f ms; %llu over 1 ms",
                static_cast<unsigned long long>(lateness->Count()), milliseconds(lateness->Median()),
                milliseconds(lateness->Percentile(0.99)), milliseconds(lateness->Worst()),
                static_cast<unsigned long long>(lateness->CountOverLateBound()));
  return text;
}

} // namespace

int Play(const std::vector<std::string>& operands, const Options& options, ScriptToolContext& context) {
  std::string bytes;
  if (!Load(operands[0], bytes, context, LoadScriptFileBytes))
    return 1;
  ProgramDelay delay(*options.settings, &context.delay);
  CParallelPort port = context.openPort(*options.settings);
  // A signal during the run writes 0 and ends the program (CRunGuard).
  CScriptRunner(port, delay.Delay()).RunFileBytes(bytes, RepeatCount(*options.settings));
  if (options.report)
    context.err << LatenessReport(delay.Delay().LastRunLateness()) << "\n";
  return 0;
}

const char PLAY_USAGE[] =
    "usage: bairo-script play [--repeat N] [--report] FILE\n"
    "Plays FILE on the port exactly as the controller does and writes 0 at the end.\n"
    "--report then tells on standard error how late the writes after its waits came\n"
    "against their deadlines (median, 99th percentile, worst, how many over 1 ms); it\n"
    "needs a delay unit with a length (--delay-unit 1ms).\n"
    "--repeat (the repeat setting) plays it N times in a row (0: until stopped), the\n"
    "final 0 written once.\n"
    "Ctrl+C, SIGTERM, SIGHUP and SIGQUIT write 0 at once, also in the middle of a wait,\n"
    "and end the play with status 128 + the signal's number (Ctrl+C: 130).\n";
