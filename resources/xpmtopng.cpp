// SPDX-License-Identifier: MIT
// Build tool: writes the programs' XPM icons as PNG files for the desktop's icon theme.
//   xpmtopng OUTPUT-DIRECTORY
#include "resources/programresources.h"

#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xpmtopng OUTPUT-DIRECTORY\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  struct Icon {
    const char* name;
    const ProgramResources& resources;
  };
  // bairo1 shares the controller's icon.
  for (const Icon& icon : {Icon{"bairo", BairoResources()}, Icon{"zelko", ZelkoResources()}}) {
    for (const auto& [size, xpm] :
         {std::pair{32, icon.resources.icon32}, std::pair{16, icon.resources.icon16}}) {
      const QString dir = QString("%1/hicolor/%2x%2/apps").arg(root).arg(size);
      const QString file = dir + "/" + icon.name + ".png";
      if (!QDir().mkpath(dir) || !QImage(xpm).save(file, "PNG")) {
        std::fprintf(stderr, "xpmtopng: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
