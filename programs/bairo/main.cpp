// SPDX-License-Identifier: MIT
// パラレル制御用ソフト「バイロ」: the controller with its eight test buttons.
#include "controller/controllerdialog.h"

int main(int argc, char** argv) {
  CControllerApp application(ControllerEdition::Full);
  return application.Main(argc, argv);
}
