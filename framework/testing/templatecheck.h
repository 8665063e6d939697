// SPDX-License-Identifier: MIT
#pragma once

// Test support: compares a dialog that was built against the template it was built from.

#include "framework/dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <cmath>

namespace templatecheck {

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

inline bool IsKind(QWidget* widget, const ControlTemplate& control) {
  switch (control.kind) {
  case ControlKind::PushButton:
    return qobject_cast<QPushButton*>(widget) && !qobject_cast<QPushButton*>(widget)->isDefault();
  case ControlKind::DefPushButton:
    return qobject_cast<QPushButton*>(widget) && qobject_cast<QPushButton*>(widget)->isDefault();
  case ControlKind::Edit:
    return (control.style & ES_MULTILINE) ? qobject_cast<QPlainTextEdit*>(widget) != nullptr
                                          : qobject_cast<QLineEdit*>(widget) != nullptr;
  case ControlKind::Static:
    return qobject_cast<QLabel*>(widget) && qobject_cast<QLabel*>(widget)->pixmap().isNull();
  case ControlKind::GroupBox:
    return qobject_cast<QGroupBox*>(widget) != nullptr;
  case ControlKind::Icon:
    return qobject_cast<QLabel*>(widget) && !qobject_cast<QLabel*>(widget)->pixmap().isNull();
  }
  return false;
}

// Pixels back to dialog units: within one unit of what the template says.
inline bool NearUnits(int pixels, int units, int base, int divisor) {
  return std::abs(std::lround(double(pixels) * divisor / base) - units) <= 1;
}

inline void VerifyMatchesTemplate(const CDialog& dialog) {
  const DialogTemplate& expected = dialog.Template();
  const DialogBaseUnits& base = dialog.BaseUnits();
  QCOMPARE(dialog.windowTitle(), QString::fromUtf8(expected.caption));
  QVERIFY(NearUnits(dialog.width(), expected.cx, base.x, 4));
  QVERIFY(NearUnits(dialog.height(), expected.cy, base.y, 8));

  const QList<QWidget*> controls = Controls(dialog);
  QCOMPARE(controls.size(), qsizetype(expected.controls.size()));
  QList<QWidget*> tabStops;
  for (qsizetype at = 0; at < controls.size(); ++at) {
    QWidget* widget = controls[at];
    const ControlTemplate& control = expected.controls[size_t(at)];
    const QByteArray where = QByteArray("control #") + QByteArray::number(at + 1) + " " + control.text;
    QVERIFY2(IsKind(widget, control), where);
    QCOMPARE(widget->property("controlId").toInt(), control.id);
    if (control.id != IDC_STATIC)
      QCOMPARE(dialog.GetDlgItem(control.id), widget);
    if (control.kind != ControlKind::Icon && control.kind != ControlKind::Edit)
      QCOMPARE(TextOf(widget), QString::fromUtf8(control.text));
    const QRect pixels = widget->geometry();
    QVERIFY2(NearUnits(pixels.x(), control.x, base.x, 4) && NearUnits(pixels.y(), control.y, base.y, 8),
             where);
    if (control.kind != ControlKind::Icon)
      QVERIFY2(NearUnits(pixels.width(), control.cx, base.x, 4) &&
                   NearUnits(pixels.height(), control.cy, base.y, 8),
               where);
    QCOMPARE(widget->focusPolicy() == Qt::StrongFocus, bool(control.style & WS_TABSTOP));
    if (control.style & WS_TABSTOP)
      tabStops << widget;
  }

  // The focus chain visits the tab stops in template order and comes round again.
  for (qsizetype at = 0; at < tabStops.size(); ++at) {
    QWidget* next = tabStops[at]->nextInFocusChain();
    while (next->focusPolicy() != Qt::StrongFocus)
      next = next->nextInFocusChain();
    QCOMPARE(next, tabStops[(at + 1) % tabStops.size()]);
  }
}

} // namespace templatecheck
