// SPDX-License-Identifier: MIT
#include "programoutput/outputwords.h"

#include "bytetext/bytetext.h"
#include "port/deviceaccess.h"
#include "port/selection/accessstep.h"
#include "port/selection/selection.h"

#include <cstdio>
#include <cstring>

namespace {

std::string AddressText(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

// "1 relay", "54 lines".
std::string Counted(unsigned count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The name of the way it is reached, else of its kind.
std::string WayOf(const OutputFacts& facts) {
  if (!facts.through.empty())
    return facts.through;
  return facts.kind ? std::string(facts.kind->scheme) : "";
}

// How the user chooses another output: the option, the variable and the settings file
// this program reads.
std::string HowToChoose(const Settings& settings, const std::string& example) {
  std::string how = "choose one with --port " + example + ", BAIRO_PORT=" + example;
  if (!settings.FilePath().empty())
    how += ", or port=" + example + " in " + settings.FilePath();
  return how;
}

std::string FoundInWords(const FoundOutput& output) {
  const OutputFacts& facts = output.facts;
  if (facts.address)
    return facts.device + " at " + AddressText(*facts.address);
  std::string words = WayOf(facts) + " " + facts.device;
  if (!facts.identity.empty())
    words += " (" + facts.identity + ")";
  return words;
}

// What was looked for: "USB HID relay board (USB ID 16c0:05df, USBRelay1 ... USBRelay8)".
std::string LookedFor(const DeviceAdvice& advice) {
  std::string words(advice.name);
  if (!advice.usbId.empty())
    words += " (USB ID " + std::string(advice.usbId) +
             (advice.product.empty() ? "" : ", " + std::string(advice.product)) + ")";
  return words;
}

// The outputs the machine has and how to choose one, for a user whose output is not
// where it was looked for (a PCIe card, say).
std::string FoundList(const std::vector<FoundOutput>& found, const Settings& settings) {
  if (found.empty())
    return "";
  std::string list = "; the machine has ";
  for (std::size_t at = 0; at < found.size(); ++at)
    list += (at ? ", " : "") + FoundInWords(found[at]);
  return list + "; " + HowToChoose(settings, found.front().setting);
}

// What the step gives a device its group may not read and write: who has it now.
std::string OwnerNow(const AccessStep& step) {
  return step.deviceGroup.empty()
             ? ""
             : "its group " + step.deviceGroup + " may not read and write it (mode " + step.mode + "); ";
}

// The step, after the words of the failure: "; join the group that owns it (lp)".
std::string StepInWords(const AccessStep& step, const DeviceAdvice& advice, const OutputError& error,
                        const Settings& settings, const std::vector<FoundOutput>& found) {
  const std::string name(advice.name);
  const std::string others = step.othersFound ? FoundList(found, settings) : "";
  switch (step.action) {
  case AccessAction::None:
    return "";
  case AccessAction::StartProgram:
    return "; start " + std::string(advice.program) + " (" + std::string(advice.startCommand) + ", or " +
           std::string(advice.startAsUser) + " as yourself)";
  case AccessAction::PlugIn:
    return "; no " + LookedFor(advice) + " is plugged in" +
           (step.othersFound ? others : ": plug one in, then bairo-script ports lists it");
  case AccessAction::LoadDrivers:
    return "; load the " + std::string(advice.addressModule) + " module" +
           (advice.nodeModule.empty()
                ? ""
                : ", and " + std::string(advice.nodeModule) + " for access without root");
  case AccessAction::LoadNodeModule:
    return "; load the " + std::string(advice.nodeModule) + " module (modprobe " +
           std::string(advice.nodeModule) + ")" + others;
  case AccessAction::ChooseFound:
    return others;
  case AccessAction::NoneOfTheKind:
    return "; the machine has no such " + name + " (bairo-script ports lists what it has)";
  case AccessAction::JoinGroup:
    return "; join the group that owns it (" + step.group + ")";
  case AccessAction::InstallUdevRule:
    return "; the package's udev rule (" + std::string(advice.udevRule) +
           ") gives the user at the desktop the " + name + "s: install it, then plug the " + name +
           " in again";
  case AccessAction::OwnUdevRule:
    return "; give this " + name + " to a group of yours with a udev rule (as " +
           std::string(advice.ownRuleHelp) + " shows)";
  case AccessAction::HaveGroupGiven:
    return "; " + OwnerNow(step) + "have it given to group " + step.group +
           " with mode 0660 (as Debian's udev rules do), then join group " + step.group;
  case AccessAction::GiveToOwnGroup:
    return "; " + OwnerNow(step) + "give it to a group of yours " +
           (step.deviceGroup.empty() ? "with" : "with mode 0660 by") + " a udev rule, then join that group";
  case AccessAction::UnloadRival:
    return "; unload it (rmmod " + error.holder() + ")";
  case AccessAction::WaitUntilFree:
    return "; nothing was written; try again when it is free";
  case AccessAction::PlugInAgain:
    return "; unplug it and plug it in again";
  }
  return "";
}

// What failed, before the step: "no permission on /dev/parport0".
std::string FailureInWords(const OutputError& error, const AccessStep& step, const DeviceAdvice& advice) {
  const std::string& device = error.device();
  switch (error.reason()) {
  case OutputError::Reason::Absent:
    if (step.action == AccessAction::StartProgram)
      return device + " does not answer";
    if (step.namedByAddress)
      return "no " + std::string(advice.name) + " at " + device + " known to the kernel";
    return device + " is missing";
  case OutputError::Reason::Busy:
    if (step.action == AccessAction::UnloadRival)
      return device + " is held by the " + std::string(advice.rivalRole) + " " + error.holder();
    return device + " is in use by " + (error.holder().empty() ? "another program" : error.holder());
  case OutputError::Reason::Refused:
    return "no permission on " + device;
  case OutputError::Reason::Gone:
    if (step.action == AccessAction::StartProgram)
      return device + " stopped answering";
    if (step.action == AccessAction::PlugInAgain)
      return device + " took nothing for a second (the board stopped reading)";
    return device + " is gone (unplugged or removed)";
  case OutputError::Reason::Ambiguous: {
    std::string words = device + " fits more than one device; choose one with";
    for (std::size_t at = 0; at < error.choices().size(); ++at)
      words += (at ? " or " : " --port ") + error.choices()[at];
    return words;
  }
  case OutputError::Reason::Failed:
    break;
  }
  return device + ": " + std::strerror(error.code().value());
}

} // namespace

std::string OutputInWords(const OutputFacts& facts) {
  std::string words;
  if (facts.simulated) {
    words = "simulated, writes logged on standard output";
  } else if (facts.standsIn) {
    words = WayOf(facts) + (facts.address ? " at " + AddressText(*facts.address) : " " + facts.device) +
            (facts.identity.empty() ? "" : " (" + facts.identity + ")");
  } else if (facts.address) {
    words = WayOf(facts) + " " + facts.device + " at " + AddressText(*facts.address);
  } else {
    words = WayOf(facts) + " " + facts.device + (facts.identity.empty() ? "" : " (" + facts.identity + ")");
  }
  if (facts.outputs < 8)
    words += "; " + std::to_string(facts.outputs) + " outputs, D" + std::to_string(facts.outputs) +
             (facts.outputs < 7 ? "-D7 go" : " goes") + " nowhere";
  if (facts.keptAtExit == KeptAtExit::DriverDefault)
    words += "; the lines may return to the driver's defaults when the program ends";
  if (facts.inverted)
    words += "; invert " + ByteText(facts.inverted) + " (those lines active low)";
  return words;
}

std::string StartupReportInWords(const StartupReport& report, const Settings& settings) {
  std::string words = "port: " + OutputInWords(report.facts);
  if (report.facts.simulated) {
    if (!report.automatic)
      words += " (chosen by the port setting)";
    else if (report.firstPortAbsent)
      words += " (" + OutputErrorInWords(*report.firstPortAbsent, settings, report.found) + ")";
    // The log shows the bytes as written; a mask would apply to a device only.
    const std::string& invert = settings.Value("invert");
    if (invert != "none")
      words += "; invert " + invert + " applies to devices, the log shows each byte as written";
  } else if (report.facts.standsIn) {
    // Why the usual way's device could not be used.
    const DeviceAccess access = AccessOfDevice(report.facts.device);
    const std::string_view module = report.facts.kind ? report.facts.kind->advice.nodeModule : "";
    words += access.exists ? "; no permission on " + report.facts.device
                           : "; " + report.facts.device + " is missing" +
                                 (module.empty() ? "" : "; load the " + std::string(module) + " module (modprobe " +
                                                            std::string(module) + ")");
  }
  return words;
}

std::string FoundOutputInWords(const FoundOutput& output) {
  const OutputFacts& facts = output.facts;
  if (!facts.kind)
    return "";
  const OutputKind& kind = *facts.kind;
  std::string words(kind.advice.name);
  if (!facts.identity.empty() && kind.identityNoun.empty())
    words += " " + facts.identity;
  if (!kind.listingNote.empty())
    words += ", " + std::string(kind.listingNote);
  if (output.lines)
    words += ", " + Counted(output.lines, kind.outputNoun);
  if (!facts.identity.empty() && !kind.identityNoun.empty())
    words += ", " + std::string(kind.identityNoun) + " " + facts.identity;
  if (output.lines > facts.outputs && facts.outputs > 0)
    words += ", the byte on " + std::string(kind.outputNoun) + "s 0-" + std::to_string(facts.outputs - 1);
  for (const auto& [line, holder] : output.held)
    words += ", " + std::string(kind.outputNoun) + " " + std::to_string(line) + " in use" +
             (holder.empty() ? "" : " by " + holder);
  if (output.state)
    words += ", on now " + ByteText(*output.state);
  return words;
}

std::string OutputErrorInWords(const OutputError& error, const Settings& settings,
                               const std::vector<FoundOutput>& found) {
  const OutputKind* kind = KindOpenedBy(settings.Value("port"));
  static const DeviceAdvice none;
  const DeviceAdvice& advice = kind ? kind->advice : none;
  const AccessStep step = AccessStepFor(error, kind, AccessOfDevice(error.device()), found);
  std::string words = FailureInWords(error, step, advice) + StepInWords(step, advice, error, settings, found);
  if (step.loadAtAddress)
    words += " (for a card the driver does not find, load " + std::string(advice.addressModule) +
             " with io=" + error.device() + " irq=none)";
  return words;
}
