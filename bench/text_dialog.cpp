// SPDX-License-Identifier: MIT
// A second floor of a dialog program's start: a QDialog with the kinds of controls the
// programs show, a label, a one-line box, a text box and a button, their Japanese text in
// the dialogs' font. What it costs over bare_dialog is what showing such text costs.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QDialog dialog;
  dialog.setFont(QFont(QStringLiteral("IPAPGothic"), 9));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromUtf8("ﾌｧｲﾙの保存先")));
  layout->addWidget(new QLineEdit(QStringLiteral("example.txt")));
  layout->addWidget(new QPlainTextEdit(QStringLiteral("out 1,100,2,100")));
  layout->addWidget(new QPushButton(QString::fromUtf8("ﾌｧｲﾙを開き実行")));
  dialog.show();
  return application.exec();
}
