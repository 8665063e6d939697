// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"

#include <span>
#include <string_view>

// Every kind of output the programs can drive, one row each. A new kind is one room of
// its own (port/<kind>/) and one row here.
using OutputKinds = std::span<const OutputKind* const>;
OutputKinds AllOutputKinds();

// The kind whose setting this is, or null ("auto" is no kind's).
const OutputKind* KindOfSetting(std::string_view setting, OutputKinds kinds = AllOutputKinds());

// The kind whose device a setting opens first: auto's is the first parallel port's.
const OutputKind* KindOpenedBy(std::string_view setting, OutputKinds kinds = AllOutputKinds());

// "auto", or a setting one of the kinds takes.
bool IsOutputSetting(std::string_view setting);
