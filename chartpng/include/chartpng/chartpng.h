// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Draws an SVG picture into PNG bytes, without a display. Empty, with the reason in
// error, when the SVG cannot be drawn.
std::string RenderSvgToPng(const std::string& svg, std::string& error);
