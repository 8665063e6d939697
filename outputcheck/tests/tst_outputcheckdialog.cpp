// SPDX-License-Identifier: MIT
#include "outputcheck/outputcheckdialog.h"
#include "port/envelopelayer.h"
#include "port/testing/recordingbackend.h"

#include <QPushButton>
#include <QtTest>
#include <mutex>

class tst_OutputCheckDialog : public QObject {
  Q_OBJECT

  QList<int> m_written;
  std::unique_ptr<CParallelPort> m_port;
  std::unique_ptr<COutputCheckDialog> m_dialog;

  COutputCheckDialog& Open() {
    m_written.clear();
    m_port = std::make_unique<CParallelPort>(
        std::make_unique<RecordingBackend>([this](std::uint8_t b) { m_written << b; }));
    m_dialog = std::make_unique<COutputCheckDialog>(*m_port);
    m_dialog->Create();
    m_dialog->show();
    // Checked here: the helper returns the dialog, so it cannot use QVERIFY.
    QTest::qVerify(QTest::qWaitForWindowExposed(m_dialog.get()), "qWaitForWindowExposed",
                   "the dialog is on the screen", __FILE__, __LINE__);
    return *m_dialog;
  }

  QPushButton* ButtonLabelled(const QString& text) {
    for (auto* button : m_dialog->findChildren<QPushButton*>())
      if (button->text() == text)
        return button;
    return nullptr;
  }

private slots:
  void cleanup() {
    m_dialog.reset();
    m_port.reset();
  }

  void eachButtonPutsItsBit_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("id");
    for (const auto& [label, id] : {std::pair{"1", 1000},
                                    {"2", 1001},
                                    {"4", 1002},
                                    {"8", 1003},
                                    {"16", 1004},
                                    {"32", 1008},
                                    {"64", 1006},
                                    {"128", 1007}})
      QTest::newRow(label) << QString(label) << id;
  }
  void eachButtonPutsItsBit() {
    QFETCH(QString, label);
    QFETCH(int, id);
    COutputCheckDialog& dialog = Open();
    QCOMPARE(dialog.GetDlgItem(id), ButtonLabelled(label));
    QTest::mouseClick(ButtonLabelled("128"), Qt::LeftButton);
    QTest::mouseClick(ButtonLabelled(label), Qt::LeftButton);
    QCOMPARE(m_written, (QList<int>{128, label.toInt()}));
    QVERIFY(dialog.isVisible());
  }

  void focusStartsOnOk() {
    COutputCheckDialog& dialog = Open();
    QCOMPARE(QApplication::focusWidget(), dialog.GetDlgItem(IDOK));
    QCOMPARE(dialog.GetDlgItem(1005), nullptr);
  }

  void everyWayOfCancellingWritesZeroAndStays_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("ｷｬﾝｾﾙ button") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close request") << "close";
    QTest::newRow("Alt+F4") << "alt+f4";
    QTest::newRow("system menu close") << "menu";
  }
  void everyWayOfCancellingWritesZeroAndStays() {
    QFETCH(QString, how);
    COutputCheckDialog& dialog = Open();
    QTest::mouseClick(ButtonLabelled("16"), Qt::LeftButton);
    if (how == "button")
      QTest::mouseClick(ButtonLabelled("ｷｬﾝｾﾙ"), Qt::LeftButton);
    else if (how == "esc")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == "close")
      QVERIFY(!dialog.close());
    else if (how == "alt+f4")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::AltModifier);
    else
      dialog.GetSystemMenu().Menu().actions().first()->trigger();
    QCOMPARE(m_written, (QList<int>{16, 0}));
    QVERIFY(dialog.isVisible());
  }

  void okEndsWithTheLastValueOnThePort() {
    COutputCheckDialog& dialog = Open();
    QTest::mouseClick(ButtonLabelled("128"), Qt::LeftButton);
    QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), IDOK);
    QCOMPARE(m_written, QList<int>{128});
  }

  // With max-on, a button's line goes off by itself while the dialog waits, untouched.
  void aButtonsLineGoesOffAtItsMaxOn() {
    std::mutex mutex;
    QList<int> written;
    m_port = std::make_unique<CParallelPort>(
        WithEnvelope(std::make_unique<RecordingBackend>([&](std::uint8_t b) {
                       const std::lock_guard lock(mutex);
                       written << b;
                     }),
                     *ParseEnvelopeRules("D2=100ms", "none", "0", "none")));
    m_dialog = std::make_unique<COutputCheckDialog>(*m_port);
    m_dialog->Create();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTest::mouseClick(ButtonLabelled("4"), Qt::LeftButton);
    const auto seen = [&] {
      const std::lock_guard lock(mutex);
      return written;
    };
    QCOMPARE(seen(), QList<int>{4});
    QTRY_COMPARE_WITH_TIMEOUT(seen(), (QList<int>{4, 0}), 2000);
    QVERIFY(m_dialog->isVisible());
    // Gone before the log the layer's timer writes to.
    m_dialog.reset();
    m_port.reset();
  }

  void tabbingFrom128GoesTo32() {
    Open();
    ButtonLabelled("128")->setFocus();
    QTest::keyClick(ButtonLabelled("128"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ButtonLabelled("32"));
    QTest::keyClick(ButtonLabelled("32"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(IDOK));
  }
};

QTEST_MAIN(tst_OutputCheckDialog)
#include "tst_outputcheckdialog.moc"
