// SPDX-License-Identifier: MIT
// Input to the windows during a run: held while it lasts and handed on in order after it,
// input to an exempt window and what the run takes at once acting at once.
#include "framework/heldinput.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// A window that logs the input it is handed.
class InputLog final : public QWidget {
public:
  InputLog() {
    setAcceptDrops(true);
    m_box = new QLineEdit(this);
    m_button = new QPushButton("Press", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_box);
    layout->addWidget(m_button);
    layout->addStretch();
    resize(200, 150);
    connect(m_button, &QPushButton::clicked, this, [this] { m_log << "clicked"; });
    connect(m_box, &QLineEdit::textEdited, this, [this](const QString& text) { m_log << "typed " + text; });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(shortcut, &QShortcut::activated, this, [this] { m_log << "shortcut"; });
  }

  QStringList m_log;
  QLineEdit* m_box;
  QPushButton* m_button;

protected:
  void wheelEvent(QWheelEvent* event) override { m_log << QString("wheel %1").arg(event->angleDelta().y()); }
  void closeEvent(QCloseEvent*) override { m_log << "close"; }
  void contextMenuEvent(QContextMenuEvent*) override { m_log << "context menu"; }
  void dragEnterEvent(QDragEnterEvent* event) override {
    m_log << "drag";
    event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override { m_log << "drop " + event->mimeData()->text(); }
};

void Wheel(QWidget* widget, int delta) {
  const QPointF at = widget->rect().center();
  QWheelEvent wheel(at, widget->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

void ContextMenu(QWidget* widget) {
  const QPoint at = widget->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
}

// A drag over the widget and a drop on it; the drop's data is gone with the drag.
void DragAndDrop(QWidget* widget, const QString& text) {
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  const QPointF at = widget->rect().center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
}

using Action = std::function<void(InputLog&)>;

} // namespace

Q_DECLARE_METATYPE(Action)

class tst_HeldInput : public QObject {
  Q_OBJECT

  std::unique_ptr<InputLog> m_window;

  InputLog& Shown() {
    m_window = std::make_unique<InputLog>();
    m_window->show();
    QTest::qVerify(QTest::qWaitForWindowExposed(m_window.get()), "qWaitForWindowExposed",
                   "the window is on the screen", __FILE__, __LINE__);
    m_window->activateWindow();
    m_window->m_box->setFocus();
    return *m_window;
  }

  // Runs work that lasts until the test has acted; returns the log as it stood then.
  QStringList LogDuringRun(const Action& act, const std::vector<const QWidget*>& exempt = {},
                           const InputTakenDuringWork& takeNow = {}) {
    std::atomic<bool> acted{false};
    QStringList during;
    QTimer::singleShot(0, m_window.get(), [&] {
      act(*m_window);
      QCoreApplication::processEvents();
      during = m_window->m_log;
      acted = true;
    });
    RunWithInputHeld(
        [&] {
          while (!acted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        exempt, takeNow);
    return during;
  }

private slots:
  void cleanup() { m_window.reset(); }

  void eachKindWaitsForTheEndOfTheRun_data() {
    QTest::addColumn<Action>("act");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("keys") << Action([](InputLog& w) { QTest::keyClicks(w.m_box, "ab"); })
                          << QStringList{"typed a", "typed ab"};
    QTest::newRow("mouse") << Action([](InputLog& w) { QTest::mouseClick(w.m_button, Qt::LeftButton); })
                           << QStringList{"clicked"};
    QTest::newRow("wheel") << Action([](InputLog& w) { Wheel(&w, 120); }) << QStringList{"wheel 120"};
    QTest::newRow("close") << Action([](InputLog& w) { w.close(); }) << QStringList{"close"};
    QTest::newRow("shortcut") << Action([](InputLog& w) {
      QTest::keyClick(w.m_box, Qt::Key_K, Qt::ControlModifier);
    }) << QStringList{"shortcut"};
    QTest::newRow("context menu") << Action([](InputLog& w) { ContextMenu(&w); })
                                  << QStringList{"context menu"};
    // The drag is refused while the run lasts, and is over by its end.
    QTest::newRow("drag and drop") << Action([](InputLog& w) { DragAndDrop(&w, "dropped"); })
                                   << QStringList();
    QTest::newRow("several, in order") << Action([](InputLog& w) {
      QTest::keyClicks(w.m_box, "x");
      Wheel(&w, -120);
      QTest::mouseClick(w.m_button, Qt::LeftButton);
      QTest::keyClick(w.m_box, Qt::Key_K, Qt::ControlModifier);
      w.close();
    }) << QStringList{"typed x", "wheel -120", "clicked", "shortcut", "close"};
  }
  void eachKindWaitsForTheEndOfTheRun() {
    QFETCH(Action, act);
    QFETCH(QStringList, after);
    InputLog& window = Shown();
    QCOMPARE(LogDuringRun(act), QStringList());
    QVERIFY(window.isVisible());
    QTRY_COMPARE(window.m_log, after);
    QTest::qWait(20);
    QCOMPARE(window.m_log, after);
  }

  void aDragAndDropOutsideARunIsTaken() {
    InputLog& window = Shown();
    DragAndDrop(&window, "now");
    QCOMPARE(window.m_log, (QStringList{"drag", "drop now"}));
  }

  void anExemptWindowTakesItsInputAtOnce() {
    InputLog& window = Shown();
    QWidget other;
    auto* button = new QPushButton("Stop", &other);
    bool clicked = false;
    connect(button, &QPushButton::clicked, [&] { clicked = true; });
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    bool clickedDuring = false;
    QCOMPARE(LogDuringRun(
                 [&](InputLog& w) {
                   QTest::mouseClick(button, Qt::LeftButton);
                   clickedDuring = clicked;
                   QTest::mouseClick(w.m_button, Qt::LeftButton);
                 },
                 {&other}),
             QStringList());
    QVERIFY(clickedDuring);
    QTRY_COMPARE(window.m_log, QStringList{"clicked"});
  }

  // What the run takes acts at once and is not handed on; the rest waits as before.
  void inputTakenDuringTheRunIsNotHandedOn() {
    InputLog& window = Shown();
    QStringList taken;
    const InputTakenDuringWork takeContextMenus = [&](QObject* receiver, QEvent* event) {
      if (event->type() != QEvent::ContextMenu)
        return false;
      taken << receiver->objectName();
      return true;
    };
    window.setObjectName("window");
    QCOMPARE(LogDuringRun(
                 [](InputLog& w) {
                   ContextMenu(&w);
                   Wheel(&w, 120);
                 },
                 {}, takeContextMenus),
             QStringList());
    QCOMPARE(taken, QStringList{"window"});
    QTRY_COMPARE(window.m_log, QStringList{"wheel 120"});
    QTest::qWait(20);
    QCOMPARE(window.m_log, QStringList{"wheel 120"});
  }

  // Input that starts another run is held by that run, still in order with the rest.
  void inputThatStartsARunIsHeldByIt() {
    InputLog& window = Shown();
    int runs = 0;
    connect(window.m_button, &QPushButton::clicked, &window, [&] {
      if (++runs == 1)
        LogDuringRun([](InputLog& w) { QTest::keyClicks(w.m_box, "b"); });
    });
    LogDuringRun([](InputLog& w) {
      QTest::mouseClick(w.m_button, Qt::LeftButton);
      QTest::keyClicks(w.m_box, "a");
    });
    QTRY_COMPARE(window.m_log, (QStringList{"clicked", "typed a", "typed ab"}));
  }

  void anExceptionFromTheWorkIsThrownAgainAndTheInputHandedOn() {
    InputLog& window = Shown();
    QTimer::singleShot(0, &window, [&] { QTest::mouseClick(window.m_button, Qt::LeftButton); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RunWithInputHeld([] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(50));
                               throw std::runtime_error("failed");
                             }));
    QTRY_COMPARE(window.m_log, QStringList{"clicked"});
  }
};

QTEST_MAIN(tst_HeldInput)
#include "tst_heldinput.moc"
