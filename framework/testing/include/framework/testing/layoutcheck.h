// SPDX-License-Identifier: MIT
#pragma once

// Test support: compares the controls of a built dialog with rows written down from the
// programs' layouts (not from the templates the dialog was built from), to the pixel.

#include "framework/dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace layoutcheck {

enum class Kind { PushButton, DefaultPushButton, LineEdit, MultiLineEdit, Static, GroupBox, Icon };

// One control as a layout lists it: positions and sizes in dialog units.
struct ExpectedControl {
  Kind kind;
  int id; // IDC_STATIC for none
  QString text;
  int x, y, cx, cy;
  bool tabStop;
};

inline QList<QWidget*> Controls(const CDialog& dialog) {
  return QList<QWidget*>(dialog.Controls().begin(), dialog.Controls().end());
}

inline QString TextOf(QWidget* widget) {
  if (auto* button = qobject_cast<QPushButton*>(widget))
    return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget))
    return label->pixmap().isNull() ? label->text() : QString();
  if (auto* group = qobject_cast<QGroupBox*>(widget))
    return group->title();
  return {};
}

inline bool IsKind(QWidget* widget, Kind kind) {
  auto* button = qobject_cast<QPushButton*>(widget);
  auto* label = qobject_cast<QLabel*>(widget);
  switch (kind) {
  case Kind::PushButton:
    return button && !button->isDefault();
  case Kind::DefaultPushButton:
    return button && button->isDefault();
  case Kind::LineEdit:
    return qobject_cast<QLineEdit*>(widget) != nullptr;
  case Kind::MultiLineEdit:
    return qobject_cast<QPlainTextEdit*>(widget) != nullptr;
  case Kind::Static:
    return label && label->pixmap().isNull();
  case Kind::GroupBox:
    return qobject_cast<QGroupBox*>(widget) != nullptr;
  case Kind::Icon:
    return label && !label->pixmap().isNull();
  }
  return false;
}

// The control at this place in tab order is the expected one: kind, id, text, geometry
// in pixels of the dialog's base units (an icon's size is its picture's), tab stop.
inline void VerifyControl(const CDialog& dialog, int tabOrder, const ExpectedControl& expected) {
  const QList<QWidget*> controls = Controls(dialog);
  QVERIFY2(tabOrder < controls.size(), "the dialog has fewer controls");
  QWidget* widget = controls[tabOrder];
  QVERIFY(IsKind(widget, expected.kind));
  QCOMPARE(widget->property("controlId").toInt(), expected.id);
  if (expected.id != IDC_STATIC)
    QCOMPARE(dialog.GetDlgItem(expected.id), widget);
  QCOMPARE(TextOf(widget), expected.text);
  const DialogBaseUnits& base = dialog.BaseUnits();
  const QRect units = base.ToPixels(expected.x, expected.y, expected.cx, expected.cy);
  if (expected.kind == Kind::Icon) {
    QCOMPARE(widget->pos(), units.topLeft());
    QCOMPARE(widget->size(), qobject_cast<QLabel*>(widget)->pixmap().size());
  } else {
    QCOMPARE(widget->geometry(), units);
  }
  QCOMPARE(widget->focusPolicy() == Qt::StrongFocus, expected.tabStop);
}

// Caption, client size in dialog units, number of controls, and a focus chain that
// visits the tab stops in tab order and comes round again.
inline void VerifyFrame(const CDialog& dialog, const QString& caption, int cx, int cy, int controlCount) {
  QCOMPARE(dialog.windowTitle(), caption);
  const DialogBaseUnits& base = dialog.BaseUnits();
  QCOMPARE(dialog.size(), QSize(base.ToPixelsX(cx), base.ToPixelsY(cy)));
  const QList<QWidget*> controls = Controls(dialog);
  QCOMPARE(controls.size(), qsizetype(controlCount));
  QList<QWidget*> tabStops;
  for (QWidget* widget : controls)
    if (widget->focusPolicy() == Qt::StrongFocus)
      tabStops << widget;
  for (qsizetype at = 0; at < tabStops.size(); ++at) {
    QWidget* next = tabStops[at]->nextInFocusChain();
    while (next->focusPolicy() != Qt::StrongFocus)
      next = next->nextInFocusChain();
    QCOMPARE(next, tabStops[(at + 1) % tabStops.size()]);
  }
}

} // namespace layoutcheck

Q_DECLARE_METATYPE(layoutcheck::ExpectedControl)
