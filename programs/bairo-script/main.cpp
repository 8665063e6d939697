// SPDX-License-Identifier: MIT
// bairo-script: trace, time, chart and play controller scripts, and put values on the port.
#include "scripttool/chartpngprocess.h"
#include "scripttool/scripttool.h"

#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
  return ScriptToolMain(argc, argv, [](const std::string& svg, std::string& error) {
    std::error_code ignored;
    const std::string program =
        ChartPngProgramBeside(std::filesystem::read_symlink("/proc/self/exe", ignored));
    if (program.empty()) {
      error = "bairo-chart-png, which draws PNG pictures, is not installed beside bairo-script";
      return std::string();
    }
    return RenderPngThroughProgram(program, svg, error);
  });
}
