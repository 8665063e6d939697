// SPDX-License-Identifier: MIT
#include "framework/dialogunits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cstdint>
#include <cstdlib>

int MulDiv(int a, int b, int c) {
  const std::int64_t product = std::int64_t{a} * b;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t divisor = std::llabs(c);
  const std::int64_t quotient = (std::llabs(product) + divisor / 2) / divisor;
  return static_cast<int>(negative ? -quotient : quotient);
}

DialogBaseUnits DialogBaseUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  // The average over 52 letters, rounded: (sum / 26 + 1) / 2.
  return {(letters / 26 + 1) / 2, metrics.height()};
}

int DialogBaseUnits::ToPixelsX(int dialogUnits) const { return MulDiv(dialogUnits, x, 4); }
int DialogBaseUnits::ToPixelsY(int dialogUnits) const { return MulDiv(dialogUnits, y, 8); }

QRect DialogBaseUnits::ToPixels(int left, int top, int cx, int cy) const {
  return QRect(ToPixelsX(left), ToPixelsY(top), ToPixelsX(cx), ToPixelsY(cy));
}

QFont DialogFont() {
  static const QString preferred = QStringLiteral("ＭＳ Ｐゴシック");
  const QString family = QFontDatabase::hasFamily(preferred) ? preferred : QStringLiteral("IPAPGothic");
  QFont font(family);
  // 9 points at the screen's resolution, as a whole number of pixels.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96;
  font.setPixelSize(MulDiv(9, dpi, 72));
  font.setStyleHint(QFont::SansSerif);
  return font;
}
