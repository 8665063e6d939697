// SPDX-License-Identifier: MIT
#include "port/selection/accessstep.h"

#include "port/selection/selection.h"

#include <algorithm>
#include <cerrno>

namespace {

// The step that makes a missing device of the kind appear, for a machine that has no
// other output to choose instead.
AccessAction HowToGetOne(const DeviceAdvice& advice) {
  if (!advice.usbId.empty())
    return AccessAction::PlugIn;
  if (!advice.addressModule.empty())
    return AccessAction::LoadDrivers;
  return AccessAction::NoneOfTheKind;
}

// Where the machine has other outputs, a USB device is still to be plugged in; any other
// kind's are named to choose from.
AccessStep WithOthers(const DeviceAdvice& advice, const std::vector<FoundOutput>& found) {
  AccessStep step;
  if (found.empty()) {
    step.action = HowToGetOne(advice);
    return step;
  }
  step.action = advice.usbId.empty() ? AccessAction::ChooseFound : AccessAction::PlugIn;
  step.othersFound = true;
  return step;
}

AccessStep Absent(const OutputError& error, const DeviceAdvice& advice,
                  const std::vector<FoundOutput>& found) {
  const std::string& device = error.device();
  // Of no kind known, nothing tells where one would be.
  if (advice.name.empty())
    return {};
  // A program that should answer: the step is to start it.
  if (!advice.program.empty())
    return {.action = AccessAction::StartProgram};
  // A device named by its address: the kernel lists none there.
  if (!advice.addressModule.empty() && device.rfind("0x", 0) == 0) {
    AccessStep step = WithOthers(advice, found);
    step.namedByAddress = true;
    // The driver looks at the first port's address by itself.
    step.loadAtAddress = device != FirstPortSetting();
    return step;
  }
  // A device of a port the machine lists lacks only its driver; others are named for a
  // device that is not there at all.
  const bool listed = std::any_of(found.begin(), found.end(),
                                  [&](const FoundOutput& output) { return output.facts.device == device; });
  if (!advice.nodeModule.empty() && (listed || !found.empty()))
    return {.action = AccessAction::LoadNodeModule, .othersFound = !listed};
  if (listed)
    return {};
  return WithOthers(advice, found);
}

AccessStep Refused(const DeviceAdvice& advice, const DeviceAccess& access) {
  if (access.exists && access.groupMayReadWrite)
    return {.action = AccessAction::JoinGroup, .group = access.group};
  if (!advice.udevRule.empty())
    return {.action = AccessAction::InstallUdevRule};
  if (!advice.ownRuleHelp.empty())
    return {.action = AccessAction::OwnUdevRule};
  const std::string group(advice.group);
  if (!access.exists)
    return group.empty() ? AccessStep{.action = AccessAction::GiveToOwnGroup}
                         : AccessStep{.action = AccessAction::JoinGroup, .group = group};
  return {.action = group.empty() ? AccessAction::GiveToOwnGroup : AccessAction::HaveGroupGiven,
          .group = group,
          .deviceGroup = access.group,
          .mode = access.mode};
}

} // namespace

AccessStep AccessStepFor(const OutputError& error, const OutputKind* kind, const DeviceAccess& access,
                         const std::vector<FoundOutput>& found) {
  static const DeviceAdvice none;
  const DeviceAdvice& advice = kind ? kind->advice : none;
  switch (error.reason()) {
  case OutputError::Reason::Absent:
    return Absent(error, advice, found);
  case OutputError::Reason::Refused:
    return Refused(advice, access);
  case OutputError::Reason::Busy:
    if (!advice.rival.empty() && error.holder() == advice.rival)
      return {.action = AccessAction::UnloadRival};
    return {.action = AccessAction::WaitUntilFree};
  case OutputError::Reason::Gone:
    if (!advice.program.empty())
      return {.action = AccessAction::StartProgram};
    if (error.code().value() == ETIMEDOUT)
      return {.action = AccessAction::PlugInAgain};
    return {};
  case OutputError::Reason::Ambiguous:
  case OutputError::Reason::Failed:
    break;
  }
  return {};
}
