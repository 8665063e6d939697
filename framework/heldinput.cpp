// SPDX-License-Identifier: MIT
#include "framework/heldinput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::Shortcut:
  case QEvent::Close:
  case QEvent::ContextMenu:
  case QEvent::InputMethod:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease:
    return true;
  default:
    return false;
  }
}

bool IsDragAndDrop(QEvent::Type type) {
  return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave ||
         type == QEvent::Drop;
}

class InputHolder final : public QObject {
public:
  InputHolder(std::vector<const QWidget*> exempt, const InputTakenDuringWork& takeNow)
      : m_exempt(std::move(exempt)), m_takeNow(takeNow) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  ~InputHolder() override {
    QCoreApplication::instance()->removeEventFilter(this);
    // Posted, so that each is handled by the main loop in turn; input that starts another
    // run is held again by that run, still in order.
    for (auto& [receiver, event] : m_held)
      if (receiver)
        QCoreApplication::postEvent(receiver, event.release());
  }

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (!(IsInput(type) || IsDragAndDrop(type)) || Exempt(receiver))
      return false;
    if (m_takeNow && m_takeNow(receiver, event))
      return true;
    // A drag is refused rather than held: it is over, and its data gone, before the
    // work is, and a drop is only ever delivered where its drag was taken.
    if (IsDragAndDrop(type))
      event->ignore();
    else
      m_held.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
    return true;
  }

private:
  // Input to an exempt window, whether it reaches the window or one of its widgets.
  bool Exempt(QObject* receiver) const {
    const auto* window = qobject_cast<QWindow*>(receiver);
    const QWidget* widget = nullptr;
    for (QObject* object = receiver; object && !widget && !window; object = object->parent())
      widget = qobject_cast<QWidget*>(object);
    for (const QWidget* exempt : m_exempt) {
      if (window && exempt->windowHandle() == window)
        return true;
      if (widget && widget->window() == exempt)
        return true;
    }
    return false;
  }

  std::vector<const QWidget*> m_exempt;
  const InputTakenDuringWork& m_takeNow;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};

} // namespace

void RunWithInputHeld(const std::function<void()>& work, const std::vector<const QWidget*>& exempt,
                      const InputTakenDuringWork& takeNow) {
  std::exception_ptr failure;
  QEventLoop loop;
  {
    const InputHolder holder(exempt, takeNow);
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // Queued: the loop may not be running yet, and quits as soon as it is.
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
  }
  if (failure)
    std::rethrow_exception(failure);
}
