// SPDX-License-Identifier: MIT
// dragsource FILE: a window titled "drag source" that, when pressed, drags FILE as a
// file manager does (a file: URL), for the real-window tests of dropping files.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource final : public QWidget {
public:
  explicit DragSource(QString file) : m_file(std::move(file)) {
    setWindowTitle("drag source");
    resize(120, 80);
  }

protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* urls = new QMimeData;
    urls->setUrls({QUrl::fromLocalFile(m_file)});
    auto* drag = new QDrag(this);
    drag->setMimeData(urls);
    drag->exec(Qt::CopyAction);
  }

private:
  QString m_file;
};

} // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2)
    return 2;
  DragSource source(QString::fromLocal8Bit(argv[1]));
  source.move(600, 400);
  source.show();
  return application.exec();
}
