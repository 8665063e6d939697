// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The station's topics below bairo/NAME/, for the protocol's files.
inline std::string StationPrefix(std::string_view name) { return "bairo/" + std::string(name) + "/"; }

// bairo/NAME/line/N/LEAF.
inline std::string LineTopic(std::string_view name, int line, std::string_view leaf) {
  return StationPrefix(name) + "line/" + std::to_string(line) + "/" + std::string(leaf);
}
