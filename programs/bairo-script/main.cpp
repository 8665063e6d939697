// SPDX-License-Identifier: MIT
// bairo-script: trace, time, chart and play controller scripts, and put values on the port.
#include "scripttool/chartpng.h"
#include "scripttool/scripttool.h"

int main(int argc, char** argv) { return ScriptToolMain(argc, argv, RenderSvgToPng); }
