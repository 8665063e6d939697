// SPDX-License-Identifier: MIT
#pragma once

#include "port/deviceaccess.h"
#include "port/output.h"
#include "port/outputkind.h"

#include <string>
#include <vector>

// The one step that gets the user an output that is missing, refused, busy or gone, chosen
// here from the kind's facts and the failure; the terminal words it in English and the
// windows in Japanese, each with the kind's DeviceAdvice for the names in it.
enum class AccessAction {
  None,            // no step beyond what the failure says
  StartProgram,    // the program that should answer is to be started (advice.program)
  PlugIn,          // none is plugged in: plug one in (advice.usbId, advice.product)
  LoadDrivers,     // load the modules that make one appear (advice.modules)
  LoadNodeModule,  // the port is there, its device node's module is not (advice.nodeModule)
  ChooseFound,     // the machine has others: choose one of them (found)
  NoneOfTheKind,   // the machine has no such device: see what it has
  JoinGroup,       // join group, which may read and write it
  InstallUdevRule, // the package's rule (advice.udevRule), then plug it in again
  OwnUdevRule,     // give it to a group of one's own by a rule, as advice.ownRuleHelp shows
  HaveGroupGiven,  // have it given to group with mode 0660, then join group
  GiveToOwnGroup,  // give it to a group of one's own by a udev rule, then join that group
  UnloadRival,     // another driver (advice.rival) holds it: unload it
  WaitUntilFree,   // a program holds it: try again when it is done
  PlugInAgain,     // the device stopped taking bytes: unplug it and plug it in again
};

struct AccessStep {
  AccessAction action = AccessAction::None;
  std::string group = {}; // JoinGroup, HaveGroupGiven: the group to join
  // HaveGroupGiven, GiveToOwnGroup: the group and mode the device has now, where it is there.
  std::string deviceGroup = {};
  std::string mode = {};
  // Absent: the device was named by an address the kernel lists no port at.
  bool namedByAddress = false;
  // ... and one more step: the driver loaded with io=ADDRESS, for a card it does not find.
  bool loadAtAddress = false;
  // The machine has other outputs, which the words may list (with PlugIn, LoadNodeModule,
  // ChooseFound).
  bool othersFound = false;
};

// The step for error, from the facts of the kind the setting opens (none: nullptr), who
// may use the device (AccessOfDevice), and the outputs the machine has besides, where
// they were looked for.
AccessStep AccessStepFor(const OutputError& error, const OutputKind* kind, const DeviceAccess& access,
                         const std::vector<FoundOutput>& found = {});
