// SPDX-License-Identifier: MIT
// The controller without test buttons (データ点検なし).
#include "controller/controllerdialog.h"

int main(int argc, char** argv) {
  CControllerApp application(ControllerEdition::WithoutTestButtons);
  return application.Main(argc, argv);
}
