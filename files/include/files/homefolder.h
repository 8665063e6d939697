// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// The home folder, which "~" stands for in the path box and which holds the settings:
// $HOME when it is an absolute name; otherwise there is none.
std::optional<std::string> HomeFolder(const EnvironmentLookup& environment = ProcessEnvironment);

// A name as the programs read it: "~" and "~/..." at the start mean the home folder
// ("~user" does not); anything else, and everything when there is no home folder, is as
// given (a relative name from the working folder).
std::string ExpandHome(const std::string& name, const EnvironmentLookup& environment = ProcessEnvironment);
