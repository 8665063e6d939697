// SPDX-License-Identifier: MIT
#include "programoutput/programoutput.h"

#include "port/envelopelayer.h"
#include "port/invert.h"
#include "port/selection/selection.h"
#include "programoutput/outputwords.h"
#include "settings/programsettings.h"

#include <cstdio>

ProgramOutput SelectProgramOutput(const Settings& settings, OutputKinds kinds) {
  try {
    OutputSelection selection =
        SelectOutput(settings.Value("port"), *ParseInvertMask(settings.Value("invert")), kinds,
                     KindSettingsOf(settings, kinds));
    const StartupReport report{selection.backend->Facts(), selection.automatic, selection.firstPortAbsent,
                               selection.found};
    const std::string description = OutputInWords(report.facts);
    // Every writer's every write goes through the envelope, over any inverted lines.
    return {CParallelPort(WithEnvelope(std::move(selection.backend), EnvelopeRulesOf(settings)), description),
            StartupReportInWords(report, settings)};
  } catch (const OutputError& error) {
    // Outputs that might be meant instead are named only where nothing was found.
    const std::vector<FoundOutput> found =
        error.reason() == OutputError::Reason::Absent ? ListOutputs(kinds, KindSettingsOf(settings, kinds))
                                                      : std::vector<FoundOutput>{};
    const SettingValue& setting = settings.Get("port");
    throw OutputUnusable(error, setting,
                         settings.Unusable("port", OutputErrorInWords(error, settings, found)));
  }
}

CParallelPort OpenProgramOutput(const Settings& settings, OutputKinds kinds) {
  ProgramOutput output = SelectProgramOutput(settings, kinds);
  // One write of the whole line, as fprintf's would be, without the formatting code that a
  // one-value write would otherwise map for this line alone.
  output.report += '\n';
  std::fwrite(output.report.data(), 1, output.report.size(), stderr);
  return std::move(output.port);
}
