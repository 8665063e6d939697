// SPDX-License-Identifier: MIT
#include "framework/dialog.h"
#include "framework/heldinput.h"
#include "framework/testing/modalwatcher.h"
#include "framework/textbox.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

constexpr ControlTemplate CONTROLS[] = {
    {ControlKind::DefPushButton, IDOK, "OK", 150, 5, 30, 20, WS_TABSTOP},
    {ControlKind::PushButton, 1000, "Run", 100, 5, 40, 20, WS_TABSTOP},
    {ControlKind::Edit, 1002, "", 5, 5, 80, 14, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {ControlKind::Edit, 1003, "", 5, 30, 180, 40, WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL},
    {ControlKind::Static, IDC_STATIC, "A & B", 5, 80, 60, 10, 0},
    {ControlKind::PushButton, 1005, "1", 100, 80, 15, 15, WS_TABSTOP},
    {ControlKind::PushButton, 1006, "2", 120, 80, 15, 15, WS_TABSTOP},
    {ControlKind::GroupBox, IDC_STATIC, "Group", 90, 75, 60, 25, 0},
};
constexpr DialogTemplate TEMPLATE{102, "Test dialog", 190, 110, WindowRole::Application, CONTROLS};

class TestDialog : public CDialog {
public:
  TestDialog() : CDialog(TEMPLATE) {}

  std::string m_line;
  std::string m_text;
  QStringList m_log;
  bool m_cancelCloses = true;
  // What the run command throws: nothing (0), a runtime error (-1) or a system error of
  // this number.
  int m_runFails = 0;

  void OnRun() {
    m_log << "run";
    if (m_runFails < 0)
      throw std::runtime_error("out of something");
    if (m_runFails > 0)
      throw std::system_error(m_runFails, std::generic_category(), "/dev/parport0");
  }
  void OnValue(int id) { m_log << "value " + QString::number(id); }

protected:
  void DoDataExchange(CDataExchange& exchange) override {
    CDialog::DoDataExchange(exchange);
    DDX_Text(exchange, 1002, m_line);
    DDX_Text(exchange, 1003, m_text);
  }
  bool OnCommand(int id) override { return DispatchCommand<TestDialog>(*this, COMMANDS, id); }
  void OnCancel() override {
    m_log << "cancel";
    if (m_cancelCloses)
      CDialog::OnCancel();
  }

private:
  static constexpr CommandEntry<TestDialog> COMMANDS[] = {
      {1000, &TestDialog::OnRun},
      {1005, nullptr, &TestDialog::OnValue},
      {1006, nullptr, &TestDialog::OnValue},
  };
};

template <class W> W* Item(CDialog& dialog, int id) { return qobject_cast<W*>(dialog.GetDlgItem(id)); }

} // namespace

class tst_Dialog : public QObject {
  Q_OBJECT

  std::unique_ptr<TestDialog> m_dialog;

  TestDialog& Shown() {
    m_dialog = std::make_unique<TestDialog>();
    m_dialog->m_line = "initial";
    m_dialog->Create();
    m_dialog->show();
    // Checked here: the helper returns the dialog, so it cannot use QVERIFY.
    QTest::qVerify(QTest::qWaitForWindowExposed(m_dialog.get()), "qWaitForWindowExposed",
                   "the dialog is on the screen", __FILE__, __LINE__);
    return *m_dialog;
  }

private slots:
  void cleanup() { m_dialog.reset(); }

  void buildsControlsFromTheTemplate() {
    TestDialog& dialog = Shown();
    QCOMPARE(dialog.windowTitle(), QString("Test dialog"));
    QCOMPARE(dialog.size(), QSize(MulDiv(190, 7, 4), MulDiv(110, 13, 8)));
    QVERIFY(Item<QPushButton>(dialog, IDOK)->isDefault());
    QVERIFY(!Item<QPushButton>(dialog, 1000)->isDefault());
    QCOMPARE(Item<QLineEdit>(dialog, 1002)->geometry(), dialog.BaseUnits().ToPixels(5, 5, 80, 14));
    QVERIFY(Item<QPlainTextEdit>(dialog, 1003));
    QCOMPARE(dialog.GetDlgItem(IDC_STATIC), nullptr);
    const auto labels = dialog.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0]->text(), QString("A & B"));
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  }

  void membersFillTheBoxesAndFocusStartsOnTheFirstTabStop() {
    TestDialog& dialog = Shown();
    QCOMPARE(Item<QLineEdit>(dialog, 1002)->text(), QString("initial"));
    QCOMPARE(QApplication::focusWidget(), dialog.GetDlgItem(IDOK));
  }

  void tabFollowsTheTemplateOrder() {
    Shown();
    const int order[] = {1000, 1002, 1003, 1005, 1006, IDOK};
    for (int id : order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->property("controlId").toInt(), id);
    }
  }

  void commandMapDispatchesById() {
    TestDialog& dialog = Shown();
    QTest::mouseClick(dialog.GetDlgItem(1000), Qt::LeftButton);
    QTest::mouseClick(dialog.GetDlgItem(1006), Qt::LeftButton);
    QTest::mouseClick(dialog.GetDlgItem(1005), Qt::LeftButton);
    QCOMPARE(dialog.m_log, (QStringList{"run", "value 1006", "value 1005"}));
    QVERIFY(dialog.isVisible());
  }

  void enterInTheLineBoxPressesOkWhichCopiesTheBoxes() {
    TestDialog& dialog = Shown();
    auto* line = Item<QLineEdit>(dialog, 1002);
    line->setFocus();
    line->setText("typed");
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), IDOK);
    QCOMPARE(dialog.m_line, std::string("typed"));
  }

  void enterInTheScriptBoxBreaksTheLine() {
    TestDialog& dialog = Shown();
    auto* box = Item<QPlainTextEdit>(dialog, 1003);
    box->setFocus();
    QTest::keyClicks(box, "a");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "b");
    QVERIFY(dialog.isVisible());
    dialog.UpdateData(true);
    QCOMPARE(dialog.m_text, std::string("a\r\nb"));
  }

  void everyWayOfCancellingReachesOnCancel_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close request") << "close";
    QTest::newRow("Alt+F4") << "alt+f4";
    QTest::newRow("system menu close") << "sc_close";
  }
  void everyWayOfCancellingReachesOnCancel() {
    QFETCH(QString, how);
    TestDialog& dialog = Shown();
    dialog.m_cancelCloses = false;
    Item<QLineEdit>(dialog, 1002)->setText("not copied");
    QWidget* focus = QApplication::focusWidget();
    if (how == "esc")
      QTest::keyClick(focus, Qt::Key_Escape);
    else if (how == "close")
      dialog.close();
    else if (how == "alt+f4")
      QTest::keyClick(focus, Qt::Key_F4, Qt::AltModifier);
    else
      dialog.OnSysCommand(SC_CLOSE);
    QCOMPARE(dialog.m_log, QStringList{"cancel"});
    QVERIFY(dialog.isVisible());
    dialog.m_cancelCloses = true;
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), IDCANCEL);
    QCOMPARE(dialog.m_line, std::string("initial"));
  }

  // The keys, and a right press through the window as the window system delivers it.
  void systemMenuOpensByItsKeysAndRightClicksOutsideTheBoxes_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QPoint>("at"); // dialog units, for a right click
    QTest::addColumn<bool>("opens");
    QTest::newRow("Alt+Space") << "alt+space" << QPoint() << true;
    QTest::newRow("Shift+F10") << "shift+f10" << QPoint() << true;
    QTest::newRow("Menu key") << "menu" << QPoint() << true;
    QTest::newRow("Shift+F10 in the line box") << "shift+f10 in box" << QPoint() << true;
    QTest::newRow("Menu key in the text box") << "menu in text box" << QPoint() << true;
    QTest::newRow("free area") << "click" << QPoint(188, 108) << true;
    QTest::newRow("label") << "click" << QPoint(10, 85) << true;
    QTest::newRow("group box") << "click" << QPoint(145, 98) << true;
    QTest::newRow("button") << "click" << QPoint(110, 10) << true;
    QTest::newRow("line box: its own menu") << "click" << QPoint(20, 10) << false;
    QTest::newRow("text box: its own menu") << "click" << QPoint(20, 50) << false;
  }
  void systemMenuOpensByItsKeysAndRightClicksOutsideTheBoxes() {
    QFETCH(QString, how);
    QFETCH(QPoint, at);
    QFETCH(bool, opens);
    TestDialog& dialog = Shown();
    QCOMPARE(dialog.GetSystemMenu().CommandIds(), std::vector<int>{SC_CLOSE});
    if (how == "alt+space")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
    else if (how == "shift+f10")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    else if (how == "menu")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu);
    else if (how == "shift+f10 in box")
      QTest::keyClick(Item<QLineEdit>(dialog, 1002), Qt::Key_F10, Qt::ShiftModifier);
    else if (how == "menu in text box")
      QTest::keyClick(Item<QPlainTextEdit>(dialog, 1003), Qt::Key_Menu);
    else
      QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {},
                        dialog.BaseUnits().ToPixels(at.x(), at.y(), 1, 1).topLeft());
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget() == &dialog.GetSystemMenu().Menu(), opens);
    QApplication::activePopupWidget()->close();
    if (!opens)
      return;
    dialog.GetSystemMenu().Menu().actions().first()->trigger();
    QVERIFY(!dialog.isVisible());
  }

  // During a run, with other input held: the keys and a right press outside the boxes
  // still open the menu; a left click and a right press on a box wait.
  void systemMenuOpensDuringARun_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Shift+F10") << "shift+f10" << true;
    QTest::newRow("Menu key") << "menu" << true;
    QTest::newRow("Alt+Space") << "alt+space" << true;
    QTest::newRow("right click on a button") << "right on button" << true;
    QTest::newRow("right click on the line box") << "right on box" << false;
    QTest::newRow("left click on a button") << "left on button" << false;
    QTest::newRow("Esc") << "esc" << false;
  }
  void systemMenuOpensDuringARun() {
    QFETCH(QString, how);
    QFETCH(bool, opens);
    TestDialog& dialog = Shown();
    dialog.m_cancelCloses = false;
    bool openDuring = false;
    QStringList logDuring;
    std::atomic<bool> acted{false};
    QTimer::singleShot(0, &dialog, [&] {
      QWidget* focus = QApplication::focusWidget();
      const QPoint button = dialog.GetDlgItem(1000)->geometry().center();
      const QPoint box = dialog.GetDlgItem(1002)->geometry().center();
      if (how == "shift+f10")
        QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
      else if (how == "menu")
        QTest::keyClick(focus, Qt::Key_Menu);
      else if (how == "alt+space")
        QTest::keyClick(focus, Qt::Key_Space, Qt::AltModifier);
      else if (how == "right on button")
        QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, button);
      else if (how == "right on box")
        QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, box);
      else if (how == "left on button")
        QTest::mouseClick(dialog.GetDlgItem(1000), Qt::LeftButton);
      else
        QTest::keyClick(focus, Qt::Key_Escape);
      QCoreApplication::processEvents();
      openDuring = QApplication::activePopupWidget() == &dialog.GetSystemMenu().Menu();
      if (QApplication::activePopupWidget())
        QApplication::activePopupWidget()->close();
      logDuring = dialog.m_log;
      acted = true;
    });
    RunWithInputHeld(
        [&] {
          while (!acted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        {&dialog.GetSystemMenu().Menu()},
        [&](QObject* receiver, QEvent* event) { return dialog.TakeSystemMenuRequest(receiver, event); });
    QCOMPARE(openDuring, opens);
    QCOMPARE(logDuring, QStringList());
    if (how == "left on button")
      QTRY_COMPARE(dialog.m_log, QStringList{"run"});
    if (how == "esc")
      QTRY_COMPARE(dialog.m_log, QStringList{"cancel"});
  }

  // A command that fails is shown in a message box, in Japanese however the error words
  // itself; the dialog goes on taking commands.
  void aFailingCommandIsReportedAndTheDialogGoesOn_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("said");
    QTest::newRow("an error of its own words") << -1 << "処理を続けられませんでした。";
    QTest::newRow("a system error") << ENOSPC << "処理を続けられませんでした。\n\nﾃﾞｨｽｸに空きがありません";
    QTest::newRow("an unknown system error") << 4095 << "処理を続けられませんでした。\n\nｴﾗｰ番号 4095";
  }
  void aFailingCommandIsReportedAndTheDialogGoesOn() {
    QFETCH(int, failure);
    QFETCH(QString, said);
    TestDialog& dialog = Shown();
    dialog.m_runFails = failure;
    {
      ModalWatcher watcher;
      QTest::mouseClick(dialog.GetDlgItem(1000), Qt::LeftButton);
      QCOMPARE(watcher.Seen(), QStringList{said});
    }
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(dialog.GetDlgItem(1005), Qt::LeftButton);
    QCOMPARE(dialog.m_log, (QStringList{"run", "value 1005"}));
  }

  // Paste, a middle click and a drop with no source, or one without text, change nothing
  // and do not crash; a source with text is pasted as before.
  void theMultiLineBoxPastesOnlyText() {
    auto* box = dynamic_cast<CMultiLineEdit*>(Shown().GetDlgItem(1003));
    QVERIFY(box);
    box->setPlainText("out");
    QVERIFY(!box->canInsertFromMimeData(nullptr));
    box->insertFromMimeData(nullptr);
    QMimeData empty;
    QVERIFY(!box->canInsertFromMimeData(&empty));
    box->insertFromMimeData(&empty);
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    box->insertFromMimeData(&image);
    QCOMPARE(box->toPlainText(), QString("out"));
    QMimeData text;
    text.setText(" 1,100");
    box->moveCursor(QTextCursor::End);
    QVERIFY(box->canInsertFromMimeData(&text));
    box->insertFromMimeData(&text);
    QCOMPARE(box->toPlainText(), QString("out 1,100"));
  }
};

QTEST_MAIN(tst_Dialog)
#include "tst_dialog.moc"
