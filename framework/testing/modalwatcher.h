// SPDX-License-Identifier: MIT
#pragma once

// Test support: answers the modal dialogs that a command opens, as a person would, and
// keeps what they said.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class ModalWatcher {
public:
  ModalWatcher() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      if (auto* box = qobject_cast<QMessageBox*>(dialog))
        m_seen << box->text();
      else
        m_seen << dialog->windowTitle();
      dialog->accept();
    });
    m_timer.start();
  }

  const QStringList& Seen() const { return m_seen; }

private:
  QTimer m_timer;
  QStringList m_seen;
};
