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
  // bairo1 shares the controller's icon. The larger sizes are the pictures' pixels
  // enlarged whole (48 from the 16-pixel picture), as pixel art is.
  for (const Icon& icon : {Icon{"bairo", BairoResources()}, Icon{"zelko", ZelkoResources()}}) {
    for (const auto& [size, xpm] :
         {std::pair{16, icon.resources.icon16}, std::pair{32, icon.resources.icon32},
          std::pair{48, icon.resources.icon16}, std::pair{64, icon.resources.icon32},
          std::pair{128, icon.resources.icon32}}) {
      const QString dir = QString("%1/hicolor/%2x%2/apps").arg(root, QString::number(size));
      const QString file = dir + "/" + icon.name + ".png";
      const QImage picture = QImage(xpm).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      if (!QDir().mkpath(dir) || !picture.save(file, "PNG")) {
        std::fprintf(stderr, "xpmtopng: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
