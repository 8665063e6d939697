// SPDX-License-Identifier: MIT
// bairo-chart-png: draws the SVG chart on standard input as PNG on standard output. Kept
// apart from bairo-script so that only a PNG chart loads Qt.
#include "chartpng/chartpng.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main() {
  std::ios::sync_with_stdio(false);
  const std::string svg{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::string error;
  const std::string png = RenderSvgToPng(svg, error);
  if (png.empty()) {
    std::cerr << "bairo-chart-png: " << error << '\n';
    return 1;
  }
  if (std::fwrite(png.data(), 1, png.size(), stdout) != png.size() || std::fflush(stdout) != 0) {
    std::perror("bairo-chart-png: standard output");
    return 1;
  }
  return 0;
}
