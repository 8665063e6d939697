// SPDX-License-Identifier: MIT
#pragma once

#include "framework/dialogtemplate.h"
#include "resources/resourceids.h"

#include <span>

// The version resource of a program, shown by --version (and its description by --help).
struct VersionResource {
  int fileVersion[4];
  int productVersion[4];
  const char* fileDescription;
  const char* fileVersionText;
  const char* legalCopyright;
  const char* productVersionText;
};

// The static text that names the controller's path box (its label for screen readers),
// and the name the script box is known by to them.
inline constexpr const char* PATH_BOX_LABEL = "ﾌｧｲﾙの保存先";
inline constexpr const char* SCRIPT_BOX_NAME = "ｽｸﾘﾌﾟﾄ";

// Everything one program shows: its dialog templates, string table, icon and version.
// It refers to the tables it is made of; the three programs' resources and everything
// they refer to are static, and dialogs refer to them in turn for as long as they live.
struct ProgramResources {
  const char* programName;
  const DialogTemplate& mainDialog;
  const DialogTemplate& aboutBox;
  std::span<const StringResource> strings;
  const char* const* icon32; // XPM, 32×32, 16 colours
  const char* const* icon16; // XPM, 16×16
  VersionResource version;
};

const ProgramResources& BairoResources();  // the controller
const ProgramResources& Bairo1Resources(); // the controller without test buttons
const ProgramResources& ZelkoResources();  // the output check
