// SPDX-License-Identifier: MIT
#include "pathcompleter.h"

#include "files/homefolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

// The home folder as ExpandHome reads "~"; empty when there is none.
QString Home() { return QString::fromLocal8Bit(HomeFolder().value_or(std::string())); }

// Whether the name starts at the home folder, as ExpandHome reads it.
bool StartsAtHome(const QString& typed) {
  return (typed == "~" || typed.startsWith("~/")) && !Home().isEmpty();
}

QString Absolute(const QString& typed) {
  if (StartsAtHome(typed))
    return Home() + typed.mid(1);
  if (QDir::isAbsolutePath(typed))
    return typed;
  // The working folder's name with the typed rest, keeping a trailing slash.
  return QDir::currentPath() + "/" + typed;
}

} // namespace

CPathCompleter::CPathCompleter(QObject* parent) : QCompleter(parent) {
  setCompletionMode(QCompleter::PopupCompletion);
}

void CPathCompleter::MakeModel() {
  m_model = new QFileSystemModel(this);
  m_model->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
  m_model->setRootPath(QString());
  setModel(m_model);
  // The list of names shows only once there is a model: its filter is put on it then.
  m_popup = popup();
  m_popup->installEventFilter(this);
}

void CPathCompleter::AttachTo(QLineEdit* box) {
  box->setCompleter(this);
  m_box = box;
  m_box->installEventFilter(this);
}

bool CPathCompleter::eventFilter(QObject* watched, QEvent* event) {
  // Before the box handles what may change its text: a key (a paste among them), a press
  // (a middle-button paste), its menu's Paste or a drop.
  if (!m_model && watched == m_box) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
      MakeModel();
      break;
    default:
      break;
    }
  }
  // A click outside the list of names closes it and still reaches what was clicked, so
  // that a press of 「ﾌｧｲﾙを開き実行」 right after typing a name is not lost. The press
  // is the list's, and so would be its release: the whole click is given to the widget.
  if (m_popup && watched == m_popup && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (!m_popup->rect().contains(press->position().toPoint())) {
      const QPoint global = press->globalPosition().toPoint();
      m_popup->hide();
      if (QWidget* under = QApplication::widgetAt(global)) {
        const QPointF local = under->mapFromGlobal(global);
        QCoreApplication::postEvent(under,
                                    new QMouseEvent(QEvent::MouseButtonPress, local, global, press->button(),
                                                    press->buttons(), press->modifiers()));
        QCoreApplication::postEvent(under,
                                    new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                    press->button(), Qt::NoButton, press->modifiers()));
      }
      return true;
    }
  }
  return QCompleter::eventFilter(watched, event);
}

QStringList CPathCompleter::splitPath(const QString& path) const {
  const QString absolute = Absolute(path);
  // The model reads a folder only when asked for it; the completions come as it does.
  if (m_model)
    m_model->index(QFileInfo(absolute).path());
  return QCompleter::splitPath(absolute);
}

QString CPathCompleter::pathFromIndex(const QModelIndex& index) const {
  const QString full = QCompleter::pathFromIndex(index);
  const QString typed = completionPrefix();
  if (StartsAtHome(typed) && full.startsWith(Home()))
    return "~" + full.mid(Home().size());
  if (!QDir::isAbsolutePath(typed) && !StartsAtHome(typed))
    return QDir::current().relativeFilePath(full);
  return full;
}
