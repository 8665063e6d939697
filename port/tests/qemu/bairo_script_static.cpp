// SPDX-License-Identifier: MIT
// bairo-script for the emulated PC: linked statically, so without Qt and its PNG charts.
#include "scripttool/scripttool.h"

int main(int argc, char** argv) { return ScriptToolMain(argc, argv, nullptr); }
