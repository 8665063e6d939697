// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Draws an SVG picture into PNG bytes through the program bairo-chart-png, so that a
// command-line tool that only sometimes draws pictures never loads Qt for the rest.
// program is its path; empty bytes, with the reason in error, on failure.
std::string RenderPngThroughProgram(const std::string& program, const std::string& svg, std::string& error);

// Where bairo-chart-png stands beside the running program: in the build tree the same
// folder, once installed <prefix>/libexec/bairo beside <prefix>/bin. Empty when neither.
std::string ChartPngProgramBeside(const std::string& executable);
