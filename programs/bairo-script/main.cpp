// SPDX-License-Identifier: MIT
// bairo-script: trace, time and play controller scripts, and put values on the port.
#include "port/portselection.h"
#include "scripttool/scripttool.h"

#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  BusySpin spin;
  ScriptToolContext context{std::cout, std::cerr, [] { return OpenParallelPort(); }, spin, g_interrupted};
  return RunScriptTool(std::vector<std::string>(argv + 1, argv + argc), context);
}
