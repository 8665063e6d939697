// SPDX-License-Identifier: MIT
// The dialogs as a screen reader reads them through the accessibility interface: every
// control that takes the focus has a name, and the path box is labelled by the text
// above it.
#include "controller/controllerdialog.h"
#include "outputcheck/outputcheckdialog.h"
#include "port/testing/recordingbackend.h"
#include "timing/delay.h"

#include <QAccessible>
#include <QtTest>

namespace {

QStringList UnnamedFocusableControls(QWidget& dialog) {
  QStringList unnamed;
  for (QWidget* widget : dialog.findChildren<QWidget*>()) {
    if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(&dialog) || widget->window() != &dialog)
      continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
      unnamed << QString(widget->metaObject()->className()) + " " + widget->objectName();
  }
  return unnamed;
}

} // namespace

class tst_Accessibility : public QObject {
  Q_OBJECT

  CParallelPort m_port{std::make_unique<RecordingBackend>([](std::uint8_t) {})};
  BusySpin m_spin;

private slots:
  void everyFocusableControlHasAName_data() {
    QTest::addColumn<QString>("dialog");
    for (const char* dialog : {"bairo", "bairo1", "zelko", "bairo about", "zelko about"})
      QTest::newRow(dialog) << QString(dialog);
  }
  void everyFocusableControlHasAName() {
    QFETCH(QString, dialog);
    std::unique_ptr<CDialog> shown;
    if (dialog == "bairo" || dialog == "bairo1")
      shown = std::make_unique<CControllerDialog>(dialog == "bairo" ? ControllerEdition::Full
                                                                    : ControllerEdition::WithoutTestButtons,
                                                  m_port, m_spin);
    else if (dialog == "zelko")
      shown = std::make_unique<COutputCheckDialog>(m_port);
    else
      shown =
          std::make_unique<CAboutBox>(dialog == "zelko about" ? ZelkoResources() : BairoResources(), nullptr);
    shown->Create();
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QCOMPARE(UnnamedFocusableControls(*shown), QStringList());
  }

  void thePathBoxIsLabelledByTheTextAboveIt() {
    CControllerDialog dialog(ControllerEdition::Full, m_port, m_spin);
    dialog.Create();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QAccessibleInterface* path = QAccessible::queryAccessibleInterface(dialog.GetDlgItem(IDC_PATH));
    QVERIFY(path);
    QCOMPARE(path->text(QAccessible::Name), QString::fromUtf8("ﾌｧｲﾙの保存先"));
    const auto labels = path->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->text(QAccessible::Name), QString::fromUtf8("ﾌｧｲﾙの保存先"));
    QAccessibleInterface* script = QAccessible::queryAccessibleInterface(dialog.GetDlgItem(IDC_SCRIPT));
    QCOMPARE(script->text(QAccessible::Name), QString::fromUtf8("ｽｸﾘﾌﾟﾄ"));
  }
};

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
