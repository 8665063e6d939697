// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QRect>

// Converts dialog units to pixels the way the Windows dialog manager does: the
// horizontal base unit is the average advance of the 52 Latin letters of the dialog
// font, the vertical one its height; x pixels = x·base/4, y pixels = y·base/8, rounded.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;

  static DialogBaseUnits ForFont(const QFont& font);

  int ToPixelsX(int dialogUnits) const;
  int ToPixelsY(int dialogUnits) const;
  QRect ToPixels(int x, int y, int cx, int cy) const;
};

// a·b/c rounded half away from zero, without overflow.
int MulDiv(int a, int b, int c);

// The dialogs' 9-point font: "ＭＳ Ｐゴシック" where it is installed, otherwise its
// metric-compatible substitute IPAPGothic.
QFont DialogFont();
