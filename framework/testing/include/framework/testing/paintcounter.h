// SPDX-License-Identifier: MIT
#pragma once

// Test support: counts the paint events of the widgets it is installed on.

#include <QEvent>
#include <QObject>

class PaintCounter final : public QObject {
public:
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    paints += event->type() == QEvent::Paint;
    return false;
  }
};
