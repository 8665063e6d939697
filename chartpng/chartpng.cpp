// SPDX-License-Identifier: MIT
#include "chartpng/chartpng.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <optional>

namespace {

// What Qt says while it starts for a picture (no XDG_RUNTIME_DIR, say) is of no use to
// the user of a command-line tool.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::string Render(const std::string& svg, std::string& error) {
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

} // namespace

std::string RenderSvgToPng(const std::string& svg, std::string& error) {
  // Text needs Qt's font database, which needs an application object: one for this
  // picture, on the offscreen platform whatever QT_QPA_PLATFORM says, since a chart
  // never needs a display.
  int argc = 1;
  char name[] = "bairo-script";
  char* argv[] = {name, nullptr};
  const QtMessageHandler previous = qInstallMessageHandler(Quiet);
  std::optional<QGuiApplication> application;
  if (!QGuiApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application.emplace(argc, argv);
  }
  std::string png = Render(svg, error);
  application.reset();
  qInstallMessageHandler(previous);
  return png;
}
