// SPDX-License-Identifier: MIT
#pragma once

#include "port/output.h"
#include "port/parallelport.h"
#include "port/selection/outputkinds.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The setting "auto": the first parallel port, else the simulated port.
inline constexpr std::string_view AUTOMATIC_OUTPUT = "auto";
// The setting of the simulated port, which auto falls back to.
inline constexpr std::string_view SIMULATED_OUTPUT = "simulated";

// The setting auto tries first: the first parallel port's address, "0x378".
std::string FirstPortSetting();

// The output a port setting chose, and the facts its start-up report tells.
struct OutputSelection {
  std::unique_ptr<IPortBackend> backend;
  bool automatic = false; // chosen by auto
  // With auto and the simulated port: why the first parallel port was not used.
  std::optional<OutputError> firstPortAbsent;
  // With auto and the simulated port: the outputs the machine has, none of them driven
  // unasked.
  std::vector<FoundOutput> found;
};

// Opens the output a setting names, with the lines of invert inverted on their way to the
// device (the simulated port logs the bytes as written). A chosen output is never
// replaced by another; with auto, only a first parallel port that is absent leads to the
// simulated port: one that is busy, refused or failing is an error as a chosen one is.
// Throws OutputError.
// values holds the kinds' own settings.
OutputSelection SelectOutput(std::string_view setting, std::uint8_t invert = 0,
                             OutputKinds kinds = AllOutputKinds(), const KindSettingValues& values = {});

// What the machine has, of every kind.
std::vector<FoundOutput> ListOutputs(OutputKinds kinds = AllOutputKinds(), const KindSettingValues& values = {});
