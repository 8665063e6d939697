// SPDX-License-Identifier: MIT
// Every dialog of the three programs, control by control, as its layout lists it: a
// control moved, resized, renamed or taken out of tab order fails here.
#include "framework/testing/layoutcheck.h"
#include "resources/testing/resourcesbyname.h"
#include "shell/maindialog.h"

#include <QtTest>

using layoutcheck::ExpectedControl;
using layoutcheck::Kind;

namespace {

const ProgramResources& ProgramNamed(const QString& name) { return *ResourcesOfProgram(name.toStdString()); }

void AddColumns() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<int>("tabOrder");
  QTest::addColumn<ExpectedControl>("control");
}

// One row per control, in tab order.
void AddRows(const QString& program, std::initializer_list<ExpectedControl> controls) {
  int tabOrder = 0;
  for (const ExpectedControl& control : controls) {
    const QString label = control.text.isEmpty() ? "id " + QString::number(control.id) : control.text;
    const QString name = program + " #" + QString::number(tabOrder + 1) + " " + label;
    QTest::newRow(qPrintable(name)) << program << tabOrder << control;
    ++tabOrder;
  }
}

void VerifyMainDialogControl() {
  QFETCH(QString, program);
  QFETCH(int, tabOrder);
  QFETCH(ExpectedControl, control);
  CMainDialog dialog(ProgramNamed(program));
  dialog.Create();
  layoutcheck::VerifyControl(dialog, tabOrder, control);
}

constexpr bool TAB_STOP = true;
constexpr bool NO_TAB_STOP = false;

} // namespace

class tst_Layouts : public QObject {
  Q_OBJECT

private slots:
  void frames_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("aboutBox");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("controls");
    QTest::newRow("bairo") << "bairo" << false << "パラレル制御用ソフト「バイロ」" << 219 << 165 << 17;
    QTest::newRow("bairo1") << "bairo1" << false << "パラレル制御用ソフト「バイロ」" << 239 << 109 << 7;
    QTest::newRow("zelko") << "zelko" << false << "出力点検用プログラム" << 234 << 45 << 12;
    QTest::newRow("bairo about") << "bairo" << true << "ﾊﾞｰｼﾞｮﾝ情報 「バイロ」" << 217 << 55 << 4;
    QTest::newRow("bairo1 about") << "bairo1" << true << "ﾊﾞｰｼﾞｮﾝ情報 「バイロ」" << 217 << 55 << 4;
    QTest::newRow("zelko about") << "zelko" << true << "ﾊﾞｰｼﾞｮﾝ情報 Lumex" << 217 << 55 << 4;
  }
  void frames() {
    QFETCH(QString, program);
    QFETCH(bool, aboutBox);
    QFETCH(QString, caption);
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, controls);
    if (aboutBox) {
      CAboutBox about(ProgramNamed(program), nullptr);
      about.Create();
      layoutcheck::VerifyFrame(about, caption, cx, cy, controls);
    } else {
      CMainDialog dialog(ProgramNamed(program));
      dialog.Create();
      layoutcheck::VerifyFrame(dialog, caption, cx, cy, controls);
    }
  }

  void bairo_data() {
    AddColumns();
    AddRows("bairo", {
                         {Kind::DefaultPushButton, IDOK, "OK", 180, 10, 30, 25, TAB_STOP},
                         {Kind::PushButton, 1000, "ﾌｧｲﾙを開き実行", 80, 10, 60, 25, TAB_STOP},
                         {Kind::PushButton, 1001, "保存", 145, 10, 30, 25, TAB_STOP},
                         {Kind::LineEdit, 1002, "", 5, 20, 70, 15, TAB_STOP},
                         {Kind::MultiLineEdit, 1003, "", 5, 45, 210, 55, TAB_STOP},
                         {Kind::Static, IDC_STATIC, "ﾌｧｲﾙの保存先", 10, 5, 45, 10, NO_TAB_STOP},
                         {Kind::PushButton, 1004, "ﾘｾｯﾄ", 175, 130, 20, 20, TAB_STOP},
                         {Kind::PushButton, 1005, "1", 10, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1006, "2", 30, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1007, "4", 50, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1008, "8", 70, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1009, "16", 90, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1010, "32", 110, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1011, "64", 130, 130, 15, 20, TAB_STOP},
                         {Kind::PushButton, 1012, "128", 150, 130, 15, 20, TAB_STOP},
                         {Kind::Static, IDC_STATIC, "出力点検ボタン", 10, 110, 45, 10, NO_TAB_STOP},
                         {Kind::GroupBox, IDC_STATIC, "出力データ", 5, 120, 195, 35, NO_TAB_STOP},
                     });
  }
  void bairo() { VerifyMainDialogControl(); }

  void bairo1_data() {
    AddColumns();
    AddRows("bairo1", {
                          {Kind::DefaultPushButton, IDOK, "OK", 210, 10, 25, 25, TAB_STOP},
                          {Kind::PushButton, 1000, "ﾌｧｲﾙを開き実行", 80, 10, 60, 25, TAB_STOP},
                          {Kind::PushButton, 1001, "保存", 145, 10, 30, 25, TAB_STOP},
                          {Kind::LineEdit, 1002, "", 5, 20, 70, 15, TAB_STOP},
                          {Kind::MultiLineEdit, 1003, "", 5, 45, 230, 55, TAB_STOP},
                          {Kind::Static, IDC_STATIC, "ﾌｧｲﾙの保存先", 10, 5, 45, 10, NO_TAB_STOP},
                          {Kind::PushButton, 1004, "ﾘｾｯﾄ", 180, 10, 25, 25, TAB_STOP},
                      });
  }
  void bairo1() { VerifyMainDialogControl(); }

  void zelko_data() {
    AddColumns();
    AddRows("zelko", {
                         {Kind::DefaultPushButton, IDOK, "OK", 205, 5, 25, 35, TAB_STOP},
                         {Kind::PushButton, IDCANCEL, "ｷｬﾝｾﾙ", 175, 5, 25, 35, TAB_STOP},
                         {Kind::PushButton, 1000, "1", 10, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1001, "2", 30, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1002, "4", 50, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1003, "8", 70, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1004, "16", 90, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1006, "64", 130, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1007, "128", 150, 20, 15, 15, TAB_STOP},
                         {Kind::PushButton, 1008, "32", 110, 20, 15, 15, TAB_STOP},
                         {Kind::GroupBox, IDC_STATIC, "", 5, 10, 165, 30, NO_TAB_STOP},
                         {Kind::Static, IDC_STATIC, "出力データ", 5, 5, 40, 10, NO_TAB_STOP},
                     });
  }
  void zelko() { VerifyMainDialogControl(); }

  void aboutBoxes_data() {
    AddColumns();
    const std::pair<QString, QString> firstLines[] = {
        {"bairo", "「バイロ」 Version 1.0"},
        {"bairo1", "「バイロ」 データ点検なしVersion"},
        {"zelko", "Zelko Version 1.0"},
    };
    for (const auto& [program, firstLine] : firstLines)
      AddRows(program + " about",
              {
                  {Kind::Icon, IDC_STATIC, "", 11, 17, 20, 20, NO_TAB_STOP},
                  {Kind::Static, IDC_STATIC, firstLine, 40, 10, 119, 8, NO_TAB_STOP},
                  {Kind::Static, IDC_STATIC, "Copyright (C) 2026", 40, 25, 119, 8, NO_TAB_STOP},
                  {Kind::DefaultPushButton, IDOK, "OK", 178, 7, 32, 14, TAB_STOP},
              });
  }
  void aboutBoxes() {
    QFETCH(QString, program);
    QFETCH(int, tabOrder);
    QFETCH(ExpectedControl, control);
    CAboutBox about(ProgramNamed(program.section(' ', 0, 0)), nullptr);
    about.Create();
    layoutcheck::VerifyControl(about, tabOrder, control);
  }
};

QTEST_MAIN(tst_Layouts)
#include "tst_layouts.moc"
