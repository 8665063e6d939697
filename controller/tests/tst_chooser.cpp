// SPDX-License-Identifier: MIT
// The file chooser of Ctrl+O, opened as the program opens it under an English user's
// locale: its columns show their Japanese headings and cells whole.
#include "controller/controllerdialog.h"
#include "framework/japaneselocale.h"
#include "port/parallelport.h"
#include "port/testing/recordingbackend.h"
#include "resources/programresources.h"
#include "shell/maindialog.h"
#include "timing/testing/recordingdelay.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// The controller, its chooser opened from a test.
class ChooserController final : public CControllerDialog {
public:
  using CControllerDialog::CControllerDialog;
  QString Choose(const QString& folder) { return ChooseScriptFile(folder); }
};

// Each column but the name's that is narrower than its heading or one of its cells needs,
// as "column: text (needs N px, has M)"; empty when every one fits.
QStringList CutColumns(const QTreeView& view) {
  QStringList cut;
  const QHeaderView& header = *view.header();
  // Fractions of a pixel count: the style elides a text wider than its room by any part.
  const QFontMetricsF cellFont(view.font());
  const QFontMetricsF headingFont(header.font());
  const auto width = [](const QFontMetricsF& font, const QString& text) {
    return static_cast<int>(std::ceil(font.horizontalAdvance(text)));
  };
  // The style keeps a cell's text this far from either edge of its cell, a heading's too.
  const int cellMargin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  const int headingMargin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  const QAbstractItemModel& model = *view.model();
  const auto note = [&](int column, const QString& text, int needs) {
    const int has = header.sectionSize(column);
    if (needs > has)
      cut << QStringLiteral("%1: %2 (needs %3 px, has %4)").arg(column).arg(text).arg(needs).arg(has);
  };
  for (int column = 1; column < model.columnCount(view.rootIndex()); ++column) {
    if (header.isSectionHidden(column))
      continue;
    const QString heading = model.headerData(column, Qt::Horizontal).toString();
    note(column, heading, width(headingFont, heading) + 2 * headingMargin);
    for (int row = 0; row < model.rowCount(view.rootIndex()); ++row) {
      const QString text = model.index(row, column, view.rootIndex()).data().toString();
      note(column, text, width(cellFont, text) + 2 * cellMargin);
    }
  }
  return cut;
}

} // namespace

class tst_Chooser : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { PrepareApplication(BairoResources()); }

  void everyColumnShowsItsTextsWhole() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A script and a README of three digits' bytes: 「907 バイト」 was cut, 「90 バイト」 not.
    for (const auto& [name, bytes] : {std::pair{"blink.txt", 35}, std::pair{"README", 907}}) {
      QFile file(folder.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(bytes, '1'));
    }
    QStringList events;
    RecordingDelay delay(events);
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    ChooserController controller(ControllerEdition::Full, port, delay);
    controller.Create();
    controller.show();
    QVERIFY(QTest::qWaitForWindowExposed(&controller));

    QStringList cut{"the chooser was not seen"};
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!chooser)
        return;
      chooser->setViewMode(QFileDialog::Detail);
      auto* view = chooser->findChild<QTreeView*>();
      auto* model = chooser->findChild<QFileSystemModel*>();
      if (!view || !model)
        return;
      const auto loaded = [&] {
        return view->rootIndex().isValid() && model->rowCount(view->rootIndex()) == 2 &&
               !model->index(0, 2, view->rootIndex()).data().toString().isEmpty();
      };
      if (QTest::qWaitFor(loaded, 10000)) {
        // The columns may be sized once the listing is done, a moment after its rows.
        static_cast<void>(QTest::qWaitFor([&] { return CutColumns(*view).isEmpty(); }, 2000));
        cut = CutColumns(*view);
      } else {
        cut = QStringList{"the folder's files were not listed"};
      }
      chooser->reject();
    });
    controller.Choose(folder.path());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
  }
};

// The application made as the programs make theirs, under an English user's locale, with
// a home of its own: the chooser keeps its column widths in the user's Qt settings.
int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  qputenv("LC_ALL", "C");
  qputenv("LANG", "C");
  qunsetenv("LANGUAGE");
  std::optional<QApplication> application;
  {
    const CJapaneseSystemLocale japanese;
    application.emplace(argc, argv);
  }
  tst_Chooser test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_chooser.moc"
