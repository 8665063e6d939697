// SPDX-License-Identifier: MIT
#include "framework/winapp.h"

#include <QApplication>

int CWinApp::Main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (!InitInstance())
    return 0;
  return application.exec();
}
