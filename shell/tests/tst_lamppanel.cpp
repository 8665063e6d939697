// SPDX-License-Identifier: MIT
#include "framework/testing/paintcounter.h"
#include "port/envelopelayer.h"
#include "port/testing/recordingbackend.h"
#include "shell/lamppanel.h"
#include "shell/maindialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <thread>

class tst_LampPanel : public QObject {
  Q_OBJECT

private slots:
  void placedBesideItsOwner_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("placed");
    // A panel of 300×150 on a screen of 1000×700, 8 pixels from its owner.
    QTest::newRow("right") << QRect(100, 100, 400, 300) << QPoint(508, 100);
    QTest::newRow("right, kept on the screen") << QRect(100, 600, 400, 300) << QPoint(508, 550);
    QTest::newRow("left: no room on the right") << QRect(500, 100, 400, 300) << QPoint(192, 100);
    QTest::newRow("below: no room on either side") << QRect(250, 50, 500, 300) << QPoint(250, 358);
    QTest::newRow("above: no room below") << QRect(250, 350, 500, 300) << QPoint(250, 192);
    QTest::newRow("the screen's edge: no room anywhere") << QRect(50, 100, 900, 500) << QPoint(700, 0);
  }
  void placedBesideItsOwner() {
    QFETCH(QRect, owner);
    QFETCH(QPoint, placed);
    const QRect screen(0, 0, 1000, 700);
    QCOMPARE(PlaceBeside(owner, QSize(300, 150), screen), placed);
  }

  // A line the safety envelope switched off is shown off, ringed and named with its rule,
  // until a write asks it off.
  void aLineHeldByARuleIsShown() {
    CLampPanel panel(nullptr, {});
    CParallelPort port(WithEnvelope(std::make_unique<RecordingBackend>([](std::uint8_t) {}),
                                    *ParseEnvelopeRules("D0=50ms", "D4+D5", "0", "none")));
    port.SetObserver(&panel);
    port.Write(0x31);
    QTRY_COMPARE(panel.ShownByte(), 0x10);
    QCOMPARE(panel.HeldText(), QString::fromUtf8("規則で止めている線: D5 同時ｵﾝ禁止、D0 最長ｵﾝ時間"));
    port.Write(0x10);
    QTRY_COMPARE(panel.HeldText(), QString());
    port.SetObserver(nullptr);
  }

  // A tool window of the main dialog, beside it, with all of its content at its size.
  void opensBesideTheMainWindowAsItsToolWindow() {
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    CMainDialog dialog(ZelkoResources(), &port);
    dialog.Create();
    dialog.move(40, 40);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.OnSysCommand(IDM_LAMPPANEL);
    CLampPanel& panel = *dialog.LampPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.windowType(), Qt::Tool);
    QVERIFY(!(panel.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY2(!panel.frameGeometry().intersects(dialog.frameGeometry()),
             qPrintable(QString("panel %1,%2 over the dialog")
                            .arg(panel.frameGeometry().x())
                            .arg(panel.frameGeometry().y())));
    for (const QWidget* part : panel.findChildren<QWidget*>()) {
      QVERIFY(panel.rect().contains(part->geometry()));
      QVERIFY(part->width() >= part->minimumSizeHint().width());
    }
    // Shown again, it stays where it is.
    const QPoint at = panel.pos();
    dialog.OnSysCommand(IDM_LAMPPANEL);
    QCOMPARE(panel.pos(), at);
  }

  // A write after a quiet while is shown at once; the writes of a fast run at most once
  // a frame, the last one always.
  void showsAtTheScreensPace() {
    QWidget owner;
    CLampPanel panel(&owner, [] {});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.OnWrite(3);
    QCoreApplication::processEvents();
    QCOMPARE(panel.ShownByte(), 3);

    QLabel* value = nullptr;
    for (QLabel* label : panel.findChildren<QLabel*>())
      if (label->text() == panel.ValueText())
        value = label;
    QVERIFY(value);
    PaintCounter counter;
    value->installEventFilter(&counter);
    QElapsedTimer elapsed;
    elapsed.start();
    std::atomic<bool> done{false};
    std::thread run([&] {
      for (int write = 0; write < 2000; ++write) {
        panel.OnWrite(static_cast<std::uint8_t>(write));
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      panel.OnWrite(200);
      done = true;
    });
    QTRY_VERIFY(done);
    run.join();
    QTRY_COMPARE(panel.ShownByte(), 200);
    const auto frames = elapsed.elapsed() / CLampPanel::FRAME.count();
    QVERIFY2(counter.paints <= frames + 2,
             qPrintable(QString("%1 paints in %2 frames").arg(counter.paints).arg(frames)));
  }

  // A run's lateness line wraps within the panel: it keeps the width it opened with.
  void keepsItsWidthAfterARun() {
    QWidget owner;
    CLampPanel panel(&owner, [] {});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const int opened = panel.width();
    LatenessRecord lateness;
    lateness.Add(std::chrono::microseconds(1500));
    const LatenessRecord* const records[] = {nullptr, &lateness};
    for (const LatenessRecord* record : records) {
      panel.ShowRunLateness(record);
      QTest::qWait(20);
      QCOMPARE(panel.width(), opened);
      for (const QLabel* label : panel.findChildren<QLabel*>())
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
    }
  }

  // A dialog without runs (zelko's) has a panel without a stop button or a lateness line.
  void aPanelOfNoRunsHasNeitherStopNorLateness() {
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    CMainDialog dialog(ZelkoResources(), &port);
    dialog.Create();
    dialog.show();
    dialog.OnSysCommand(IDM_LAMPPANEL);
    CLampPanel& panel = *dialog.LampPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (const QPushButton* button : panel.findChildren<QPushButton*>())
      QVERIFY2(!button->isVisible(), qPrintable(button->text()));
    for (const QLabel* label : panel.findChildren<QLabel*>())
      QVERIFY2(!label->isVisible() || !label->text().contains(QString::fromUtf8("遅")),
               qPrintable(label->text()));
  }

  // Opened before its owner shows (lamps=on at start), it goes beside the owner once the
  // owner is where it shows.
  void openedBeforeItsOwnerItGoesBesideIt() {
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    CMainDialog dialog(ZelkoResources(), &port);
    dialog.Create();
    dialog.OnSysCommand(IDM_LAMPPANEL);
    dialog.move(200, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CLampPanel& panel = *dialog.LampPanel();
    QTRY_VERIFY(panel.isVisible());
    QTest::qWait(50);
    // Beside it: level with it on one side, or lined up with it above or below.
    QVERIFY2(!panel.frameGeometry().intersects(dialog.frameGeometry()) &&
                 (panel.frameGeometry().top() == dialog.frameGeometry().top() ||
                  panel.frameGeometry().left() == dialog.frameGeometry().left()),
             qPrintable(QString("panel at %1,%2, dialog at %3,%4")
                            .arg(panel.frameGeometry().x())
                            .arg(panel.frameGeometry().y())
                            .arg(dialog.frameGeometry().x())
                            .arg(dialog.frameGeometry().y())));
  }

  // Most starts never open the panel: its content is made when it first shows, and then
  // shows what came before, the writes, the held lines, the names, the run and its lateness.
  void madeWhenFirstShownWithWhatCameBefore() {
    QWidget owner;
    CLampPanel panel(&owner, [] {});
    CParallelPort port(WithEnvelope(std::make_unique<RecordingBackend>([](std::uint8_t) {}),
                                    *ParseEnvelopeRules("none", "D4+D5", "0", "none")));
    port.SetObserver(&panel);
    port.Write(0x31);
    QTRY_COMPARE(panel.ShownByte(), 0x11);
    LineNames names;
    names[4] = "pump";
    panel.SetLineNames(names);
    LatenessRecord lateness;
    panel.ShowRunLateness(&lateness);
    panel.BeginRun();
    QVERIFY(panel.findChildren<QWidget*>().isEmpty());

    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>())
      if (label->isVisible())
        texts << label->text();
    QCOMPARE(texts, QStringList({panel.ValueText(), panel.HeldText(), panel.LatenessText()}));
    QCOMPARE(panel.ValueText(), QString::fromUtf8("16進 0x11    10進 17    2進 00010001"));
    QCOMPARE(panel.LatenessText(), QString::fromUtf8("前回の最大遅延: 待ちのあとの出力がありませんでした"));
    QCOMPARE(panel.NameBeneath(4), QString("pump"));
    QVERIFY(panel.StopButton()->isEnabled());
    port.SetObserver(nullptr);
  }

  void theStopButtonActsOnlyDuringARun() {
    QWidget owner;
    int stops = 0;
    CLampPanel panel(&owner, [&] { ++stops; });
    QVERIFY(!panel.StopButton()->isEnabled());
    panel.BeginRun();
    panel.StopButton()->click();
    panel.EndRun();
    panel.StopButton()->click();
    QCOMPARE(stops, 1);
  }
};

QTEST_MAIN(tst_LampPanel)
#include "tst_lamppanel.moc"
