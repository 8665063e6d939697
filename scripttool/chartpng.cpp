// SPDX-License-Identifier: MIT
#include "scripttool/chartpng.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Text needs Qt's font database, which needs an application object; the offscreen
// platform needs no display.
void EnsureGuiApplication() {
  if (QGuiApplication::instance())
    return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bairo-script";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

} // namespace

std::string RenderSvgToPng(const std::string& svg, std::string& error) {
  EnsureGuiApplication();
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  if (!renderer.isValid()) {
    error = "the SVG is not valid";
    return {};
  }
  QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    error = "the PNG could not be encoded";
    return {};
  }
  return png.toStdString();
}
