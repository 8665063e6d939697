// SPDX-License-Identifier: MIT
// The floor of a dialog program's start: a Qt Widgets application that shows one empty
// QDialog and nothing else.
#include <QApplication>
#include <QDialog>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QDialog dialog;
  dialog.show();
  return application.exec();
}
