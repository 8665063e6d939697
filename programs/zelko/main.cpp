// SPDX-License-Identifier: MIT
// 出力点検用プログラム: the output-check panel.
#include "outputcheck/outputcheckdialog.h"

int main(int argc, char** argv) {
  COutputCheckApp application;
  return application.Main(argc, argv);
}
