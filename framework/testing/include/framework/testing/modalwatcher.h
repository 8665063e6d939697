// SPDX-License-Identifier: MIT
#pragma once

// Test support: answers the modal dialogs that a command opens, as a person would, and
// keeps what they said.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class ModalWatcher {
public:
  // A message box is answered with its button labelled answer, where it has one, and
  // accepted otherwise.
  explicit ModalWatcher(QString answer = {}) : m_answer(std::move(answer)) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        m_seen << box->text();
        for (QAbstractButton* button : box->buttons())
          if (!m_answer.isEmpty() && button->text() == m_answer) {
            button->click();
            return;
          }
      } else {
        m_seen << dialog->windowTitle();
      }
      dialog->accept();
    });
    m_timer.start();
  }

  const QStringList& Seen() const { return m_seen; }

private:
  QString m_answer;
  QTimer m_timer;
  QStringList m_seen;
};
