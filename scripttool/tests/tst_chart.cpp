// SPDX-License-Identifier: MIT
// The chart's content, read back from its SVG: traces, writes and warning marks.
#include "chartpng/chartpng.h"
#include "scripttool/chartsvg.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Chart {
  QMap<int, QList<QPointF>> traces; // data line -> points
  QList<double> writeTimes;
  QStringList writeBytes;
  QList<double> writeXs;
  QList<QPair<QString, double>> warnings; // "line:column", x
  QStringList envelopeSpots;              // "Dn rule act x"
  int millisecondLabels = 0;
};

Chart Parse(const std::string& svg) {
  Chart chart;
  QXmlStreamReader xml(QByteArray::fromStdString(svg));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement)
      continue;
    const auto attributes = xml.attributes();
    const QString kind = attributes.value("class").toString();
    if (kind == "trace") {
      QList<QPointF> points;
      for (const QString& pair : attributes.value("points").toString().split(' ')) {
        const QStringList xy = pair.split(',');
        points << QPointF(xy[0].toDouble(), xy[1].toDouble());
      }
      chart.traces[attributes.value("data-line").toInt()] = points;
    } else if (kind == "write") {
      chart.writeTimes << attributes.value("data-time").toDouble();
      chart.writeBytes << attributes.value("data-byte").toString();
      chart.writeXs << attributes.value("data-x").toDouble();
    } else if (kind == "warning") {
      chart.warnings << qMakePair(attributes.value("data-line").toString() + ":" +
                                      attributes.value("data-column").toString(),
                                  attributes.value("data-x").toDouble());
    } else if (kind == "envelope") {
      chart.envelopeSpots << QString("D%1 %2 %3 %4")
                                 .arg(attributes.value("data-line").toString(), attributes.value("data-rule").toString(),
                                      attributes.value("data-act").toString())
                                 .arg(attributes.value("data-x").toDouble());
    } else if (kind == "ms") {
      ++chart.millisecondLabels;
    }
  }
  return chart;
}

// Where a trace rises (+1) and falls (-1): vertical steps in its points.
QList<QPair<double, int>> Edges(const QList<QPointF>& points) {
  // SVG y grows downward, so a smaller y is a higher level and counts as a rise. Points (10,40),
  // (10,20), (30,20), (30,40) give +1 at 10 and -1 at 30; the flat run between them changes x and
  // gives nothing.
  QList<QPair<double, int>> edges;
  for (qsizetype at = 1; at < points.size(); ++at)
    if (qFuzzyCompare(points[at].x(), points[at - 1].x()) && points[at].y() != points[at - 1].y())
      edges << qMakePair(points[at].x(), points[at].y() < points[at - 1].y() ? +1 : -1);
  return edges;
}

// The edges the writes call for: each bit that changes from one write to the next.
QList<QPair<double, int>> ExpectedEdges(const Chart& chart, int line) {
  QList<QPair<double, int>> edges;
  // Each line is taken as low before the first write, so a bit set in that write is an edge too.
  int level = 0;
  for (qsizetype at = 0; at < chart.writeBytes.size(); ++at) {
    const int next = (chart.writeBytes[at].toInt(nullptr, 16) >> line) & 1;
    if (next != level)
      edges << qMakePair(chart.writeXs[at], next ? +1 : -1);
    level = next;
  }
  return edges;
}

// Takes the length from the byte array rather than from a terminator. The view points into the
// caller's array, which outlives this single expression.
Chart ChartOf(const QByteArray& script, ChartOptions options = {}) {
  return Parse(ChartSvg(TraceScript(std::string_view(script.constData(), size_t(script.size()))), options));
}

// What a trace shows in each pixel column: the span of heights its segments cover
// there. Two traces that cover the same spans in every column look the same.
QMap<qint64, QPair<double, double>> CoveredSpans(const QList<QPointF>& points) {
  QMap<qint64, QPair<double, double>> spans;
  for (qsizetype at = 1; at < points.size(); ++at) {
    const QPointF a = points[at - 1];
    const QPointF b = points[at];
    const auto first = qint64(std::floor(std::min(a.x(), b.x())));
    const auto last = qint64(std::floor(std::max(a.x(), b.x())));
    for (qint64 column = first; column <= last; ++column) {
      auto span = spans.value(column, qMakePair(1e9, -1e9));
      span.first = std::min({span.first, a.y(), b.y()});
      span.second = std::max({span.second, a.y(), b.y()});
      spans[column] = span;
    }
  }
  return spans;
}

// Every edge drawn, as a trace without any reduction would be: the points of each
// write's change at its place on the axis.
QList<QPointF> FullTrace(const Chart& chart, const QList<QPointF>& drawn, int line) {
  const double low = drawn.front().y();
  double high = low;
  for (const QPointF& point : drawn)
    high = std::min(high, point.y());
  QList<QPointF> points{drawn.front()};
  int level = 0;
  for (qsizetype at = 0; at < chart.writeBytes.size(); ++at) {
    const int next = (chart.writeBytes[at].toInt(nullptr, 16) >> line) & 1;
    if (next == level)
      continue;
    points << QPointF(chart.writeXs[at], level ? high : low) << QPointF(chart.writeXs[at], next ? high : low);
    level = next;
  }
  points << QPointF(drawn.back().x(), level ? high : low);
  return points;
}

} // namespace

class tst_Chart : public QObject {
  Q_OBJECT

private slots:
  void tracesStepAtTheWalksWrites_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("steps");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QStringList>("bytes");
    QTest::newRow("example") << QByteArray("out 1,100,2,100,4,100\r\n") << false
                             << QList<double>{0, 100, 200, 300}
                             << QStringList{"0x01", "0x02", "0x04", "0x00"};
    // Times are running sums of the waits: 1000, then 1000 + 5 = 1005, then 1005 + 50 = 1055,
    // where the closing write of 0 stands.
    QTest::newRow("uneven waits") << QByteArray("out 255,1000,128,5,3,50\r\n") << false
                                  << QList<double>{0, 1000, 1005, 1055}
                                  << QStringList{"0xff", "0x80", "0x03", "0x00"};
    QTest::newRow("zero waits") << QByteArray("out 1,0,2,0,4,0\r\n") << false << QList<double>{0, 0, 0, 0}
                                << QStringList{"0x01", "0x02", "0x04", "0x00"};
    // The same script as the row above, but each write takes one slot, so the times are the write
    // indexes and the waits play no part.
    QTest::newRow("zero waits, one slot per write")
        << QByteArray("out 1,0,2,0,4,0\r\n") << true << QList<double>{0, 1, 2, 3}
        << QStringList{"0x01", "0x02", "0x04", "0x00"};
    // The second line has no keyword and its 16 is read as 6, hence 0x06 at 50 and the closing 0
    // at 50 + 100 = 150.
    QTest::newRow("out of step") << QByteArray("out 1,50\r\n16,100\r\n") << false << QList<double>{0, 50, 150}
                                 << QStringList{"0x01", "0x06", "0x00"};
  }
  void tracesStepAtTheWalksWrites() {
    QFETCH(QByteArray, script);
    QFETCH(bool, steps);
    QFETCH(QList<double>, times);
    QFETCH(QStringList, bytes);
    ChartOptions options;
    options.oneSlotPerWrite = steps;
    const Chart chart = ChartOf(script, options);
    // These comparisons come first because a failed QCOMPARE leaves the function: the loops below
    // index times and traces, relying on the sizes and keys checked here. QMap returns its keys in
    // ascending order, whatever order the traces were drawn in.
    QCOMPARE(chart.writeTimes, times);
    QCOMPARE(chart.writeBytes, bytes);
    QCOMPARE(chart.traces.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int line = 0; line < 8; ++line)
      QCOMPARE(Edges(chart.traces[line]), ExpectedEdges(chart, line));
    // Later writes never stand left of earlier ones; distinct times are distinct places.
    for (qsizetype at = 1; at < chart.writeXs.size(); ++at)
      QCOMPARE(chart.writeXs[at] > chart.writeXs[at - 1], times[at] > times[at - 1]);
  }

  // With the safety envelope the traces show what reaches the lines, and its spots.
  void theEnvelopesSpotsAreMarked() {
    const QByteArray script = "out 1,100,2,1000\r\n";
    const std::vector<ScriptStep> steps = TraceScript(std::string_view(script.constData(), size_t(script.size()))).steps;
    const EnvelopedRun run = EnvelopeSteps(steps, *ParseEnvelopeRules("200ms", "D0+D1", "50ms", "none"),
                                           std::chrono::milliseconds(1));
    ChartOptions options;
    options.enveloped = &run;
    options.unitLength = std::chrono::milliseconds(1);
    const Chart chart = ChartOf(script, options);
    // The item read from the line break after the last delay writes 0 before the final 0.
    QCOMPARE(chart.writeTimes, (QList<double>{0, 100, 150, 350, 1100, 1100}));
    QCOMPARE(chart.writeBytes, (QStringList{"0x01", "0x00", "0x02", "0x00", "0x00", "0x00"}));
    const auto x = chart.writeXs;
    QCOMPARE(Edges(chart.traces[0]), (QList<QPair<double, int>>{{x[0], +1}, {x[1], -1}}));
    QCOMPARE(Edges(chart.traces[1]), (QList<QPair<double, int>>{{x[2], +1}, {x[3], -1}}));
    QCOMPARE(chart.envelopeSpots,
             (QStringList{QString("D1 interlock held %1").arg(x[1]), QString("D1 interlock on %1").arg(x[2]),
                          QString("D1 max-on off %1").arg(x[3])}));
  }

  void exampleEdgesInPlainNumbers() {
    const Chart chart = ChartOf("out 1,100,2,100,4,100\r\n");
    const auto x = chart.writeXs;
    QCOMPARE(Edges(chart.traces[0]), (QList<QPair<double, int>>{{x[0], +1}, {x[1], -1}}));
    QCOMPARE(Edges(chart.traces[2]), (QList<QPair<double, int>>{{x[2], +1}, {x[3], -1}}));
    QVERIFY(Edges(chart.traces[7]).isEmpty());
  }

  void warningsAreMarkedWhereTheReadingSlips() {
    const Chart chart = ChartOf("out 1,50\r\n16,100\r\nout 2,100\r\n");
    // The count is checked before the entries are indexed. Each mark must share its x with the
    // write that came from the slip.
    QCOMPARE(chart.warnings.size(), 2);
    QCOMPARE(chart.warnings[0].first, QString("2:1"));
    QCOMPARE(chart.warnings[0].second, chart.writeXs[1]); // the write of 6
    QCOMPARE(chart.warnings[1].first, QString("3:5"));
    QCOMPARE(chart.warnings[1].second, chart.writeXs[2]); // the keyword read as 0
    QVERIFY(ChartOf("out 1,100,2,100\r\n").warnings.isEmpty());
  }

  // Any number of warnings charts at one size: every warning is in the data and marked,
  // the first few are written out, the rest counted in one line.
  void manyWarningsKeepThePictureSmall_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("20") << 20;
    QTest::newRow("2000") << 2000;
  }
  void manyWarningsKeepThePictureSmall() {
    QFETCH(int, lines);
    QByteArray script;
    for (int line = 0; line < lines; ++line)
      script += "out 1,5\r\n";
    const std::string svg =
        ChartSvg(TraceScript(std::string_view(script.constData(), size_t(script.size()))), {});
    const Chart chart = Parse(svg);
    // The first line reads cleanly and each later one slips once, so 20 lines give 19 warnings.
    QCOMPARE(chart.warnings.size(), lines - 1);
    const QString text = QString::fromStdString(svg);
    // match() stops at the first height attribute in the text, so the picture's own height has to
    // come before that of any other element.
    const auto height = QRegularExpression("height=\"([0-9.]+)\"").match(text).captured(1).toDouble();
    QVERIFY2(height < 800, qPrintable(QString::number(height)));
    // Twelve warnings are written out, so 20 lines leave 19 - 12 = 7 for the counting line, and
    // 2000 lines leave 1987.
    QVERIFY(text.contains(
        QString("and %1 more warnings (bairo-script trace lists them all)").arg(lines - 1 - 12)));
    // Labels, ticks and marks are drawn only where there is room for them.
    QVERIFY(text.count("rotate(90)") <= 900 / 11 + 1);
    // Both bounds use integer division: at most 900 / 11 + 1 = 82 upright labels and 900 / 60 + 1
    // = 16 paths, however long the script is.
    QVERIFY(text.count("<path ") <= 900 / 60 + 1);
  }

  // Every text stands inside the picture, judged by a generous width per character.
  void textsStayInsideThePicture_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("steps");
    QTest::newRow("chaser") << QByteArray("out 1,25,2,25,4,25,8,25,16,25,32,25,64,25,128,25\r\n") << false;
    QTest::newRow("out of step") << QByteArray("out 1,50\r\n16,100\r\nout 2,100\r\n") << false;
    QTest::newRow("slots") << QByteArray("out 1,9999,2,1,3,1\r\n") << true;
    // Builds 1000 writes one unit apart, far more than there is room to label.
    QByteArray crowded = "out ";
    for (int item = 0; item < 500; ++item)
      crowded += "1,1,2,1,";
    QTest::newRow("crowded") << crowded + "\r\n" << false;
  }
  void textsStayInsideThePicture() {
    QFETCH(QByteArray, script);
    QFETCH(bool, steps);
    ChartOptions options;
    options.oneSlotPerWrite = steps;
    // With a unit set the chart also carries millisecond labels, so their width is judged as well.
    options.secondsPerUnit = 1e-2;
    QXmlStreamReader xml(QByteArray::fromStdString(
        ChartSvg(TraceScript(std::string_view(script.constData(), size_t(script.size()))), options)));
    double width = 0;
    QStringList outside;
    QList<double> byteLabels;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement)
        continue;
      const auto attributes = xml.attributes();
      if (xml.name() == u"svg")
        width = attributes.value("width").toDouble();
      if (xml.name() == u"text" && attributes.hasAttribute("transform")) {
        // A byte label, drawn upright beside its tick: none may run into the one before.
        const auto at =
            QRegularExpression("translate\\(([0-9.]+),").match(attributes.value("transform").toString());
        // Labels must come in the document from left to right. After one at 100, the next passes
        // at 109 and is reported at 108; one further left gives a negative gap and is reported
        // too.
        const double x = at.captured(1).toDouble();
        if (!byteLabels.isEmpty() && x - byteLabels.last() < 9)
          outside << "overlapping byte label at " + QString::number(x);
        byteLabels << x;
        continue;
      }
      if (xml.name() != u"text")
        continue;
      const double x = attributes.value("x").toDouble();
      const bool middle = attributes.value("text-anchor") == u"middle";
      // Moves the reader to the end of the text element, so the loop goes on with the element
      // after it.
      const QString text = xml.readElementText();
      // Ten characters count as 65 pixels. Centred on x = 30 they would start at -2.5 and be
      // reported; a text that is not centred is taken to run right from x.
      const double extent = 6.5 * double(text.size()); // the 11-pixel sans-serif, generously
      if ((middle ? x - extent / 2 : x) < 0 || (middle ? x + extent / 2 : x + extent) > width)
        outside << text;
    }
    QVERIFY(width > 0);
    QCOMPARE(outside, QStringList());
  }

  void slotsAreWholeNumbers() {
    ChartOptions options;
    options.oneSlotPerWrite = true;
    const QString svg =
        QString::fromStdString(ChartSvg(TraceScript("out 1,1,2,1,3,1,4,1,5,1,6,1\r\n"), options));
    // Captures the text of each element of class units, which are the tick labels of the unit
    // axis.
    const auto ticks = QRegularExpression("class=\"units\"[^>]*>([^<]*)<").globalMatch(svg);
    QStringList labels;
    for (auto match = ticks; match.hasNext();)
      labels << match.next().captured(1);
    // Six waits put the closing write at slot 6, and the labels step by 2 to reach it without
    // fractions.
    QCOMPARE(labels, (QStringList{"0", "2", "4", "6"}));
  }

  // A chart is drawn offscreen: it needs no display even where the environment names the
  // X11 platform, and says nothing of Qt's start on standard error.
  void thePngNeedsNoDisplay() {
    QTemporaryDir dir;
    QFile script(dir.path() + "/s.txt");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("out 1,100\r\n");
    // Closing writes the buffered text to disk before the other process opens the file.
    script.close();
    QProcess chart;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With xcb named and DISPLAY removed, a program that followed the environment could not start
    // its Qt platform. Without XDG_RUNTIME_DIR Qt may print a warning, which the check for empty
    // standard error would catch.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("XDG_RUNTIME_DIR");
    chart.setProcessEnvironment(environment);
    chart.start(BAIRO_SCRIPT_PROGRAM, {"chart", script.fileName(), "-o", dir.path() + "/c.png"});
    QVERIFY(chart.waitForFinished(20000));
    // The exit code has meaning only after a normal exit, so the status is checked first.
    QCOMPARE(chart.exitStatus(), QProcess::NormalExit);
    QCOMPARE(chart.exitCode(), 0);
    QCOMPARE(chart.readAllStandardError(), QByteArray());
    QVERIFY(!QImage(dir.path() + "/c.png").isNull());
  }

  void millisecondAxisFromTheMeasuredUnit() {
    ChartOptions options;
    QCOMPARE(ChartOf("out 1,100\r\n", options).millisecondLabels, 0);
    options.secondsPerUnit = 6e-6;
    const std::string svg = ChartSvg(TraceScript("out 1,100\r\n"), options);
    // 100 units of 6e-6 seconds are 0.6 ms, the figure looked for below; the angle brackets there
    // make it the whole text of an element.
    QCOMPARE(Parse(svg).millisecondLabels, 5);
    QVERIFY(QString::fromStdString(svg).contains(">0.60 ms<"));
  }

  void pngOfTheChart() {
    std::string error;
    const std::string png = RenderSvgToPng(ChartSvg(TraceScript("out 1,100\r\n"), {}), error);
    QVERIFY2(!png.empty(), error.c_str());
    const QImage image = QImage::fromData(QByteArray::fromStdString(png), "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), 1028);
    // Failure shows as an empty result, so input that is not SVG must yield no bytes at all.
    QVERIFY(!RenderSvgToPng("not svg", error).size());
  }

  void chartCommand_data() {
    QTest::addColumn<QStringList>("arguments"); // OUT and FILE are put in place
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // the file expected afterwards, if any
    QTest::addColumn<QString>("message");
    QTest::newRow("svg") << QStringList{"chart", "FILE", "-o", "OUT/c.svg"} << 0 << "c.svg"
                         << "";
    QTest::newRow("png, one slot per write")
        << QStringList{"chart", "--steps", "FILE", "-o", "OUT/c.png"} << 0 << "c.png"
        << "";
    QTest::newRow("missing file") << QStringList{"chart", "OUT/none.txt", "-o", "OUT/c.svg"} << 1 << ""
                                  << "none.txt: no such file";
    QTest::newRow("unwritable output") << QStringList{"chart", "FILE", "-o", "OUT/no/dir/c.svg"} << 1 << ""
                                       << "no/dir/c.svg: no such folder";
    QTest::newRow("other extension") << QStringList{"chart", "FILE", "-o", "OUT/c.gif"} << 2 << ""
                                     << "OUT.svg or OUT.png";
    QTest::newRow("no output") << QStringList{"chart", "FILE"} << 2 << ""
                               << "usage: bairo-script chart";
  }
  void chartCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile script(dir.path() + "/script.txt");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("out 1,100,2,100\r\n");
    script.close();
    for (QString& argument : arguments)
      argument = argument.replace("FILE", script.fileName()).replace("OUT", dir.path());
    QProcess tool;
    tool.start(BAIRO_SCRIPT_PROGRAM, arguments);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), status);
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QStringList expected{"script.txt"};
    if (!output.isEmpty())
      expected << output;
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  }

  // Many writes to a column: the drawing keeps every edge that can be seen, column by
  // column the same as drawing each edge, with a few points per column at most.
  void crowdedEdgesLookAsWhenAllAreDrawn() {
    QByteArray script = "out ";
    quint32 seed = 12345;
    for (int item = 0; item < 9000; ++item) {
      seed = seed * 1103515245u + 12345u;
      script += QByteArray::number((seed >> 16) % 256) + (item % 40 ? ",0," : ",1,");
    }
    script += "0,0\r\n";
    const Chart chart = ChartOf(script);
    QCOMPARE(chart.writeBytes.size(), 9002);
    for (int line = 0; line < 8; ++line) {
      const QList<QPointF>& drawn = chart.traces[line];
      const QList<QPointF> full = FullTrace(chart, drawn, line);
      QVERIFY(drawn.size() < full.size() / 4);
      QCOMPARE(CoveredSpans(drawn), CoveredSpans(full));
    }
  }

  // The picture's size follows the picture, not the script: a script at the size limit
  // with a write for every few bytes charts in a few megabytes, its writes still all
  // counted.
  void aLargeScriptChartsSmall() {
    std::string script = "out ";
    while (script.size() < (1u << 20) - 8)
      script += "255,1,0,1,";
    script += "0,0\r\n";
    const std::string svg = ChartSvg(TraceScript(script), {});
    QVERIFY2(svg.size() < 3u << 20, qPrintable(QString::number(svg.size())));
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    qint64 writes = 0;
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.attributes().value("class") == u"write")
        writes += xml.attributes().value("data-count").toLongLong();
    QCOMPARE(writes, qint64((script.size() - 4 - 5) / 10 * 2 + 2));
  }

  // Only a PNG chart needs Qt, and it is drawn by a program of its own: the tool itself
  // loads no Qt library, so that a shell loop of writes stays cheap.
  void theToolLoadsNoQt() {
    QProcess ldd;
    ldd.start("ldd", {BAIRO_SCRIPT_PROGRAM});
    QVERIFY(ldd.waitForFinished(30000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput() + ldd.readAllStandardError());
    // Linked statically (as it is but in sanitizer builds), it loads no library at all.
    if (ldd.exitCode() != 0)
      QVERIFY2(libraries.contains("not a dynamic executable"), qPrintable(libraries));
    else
      QVERIFY2(libraries.contains("libc.so"), qPrintable(libraries));
    QVERIFY2(!libraries.contains("libQt"), qPrintable(libraries));
  }

  // bairo-script alone, without bairo-chart-png beside it: SVG still works, PNG is
  // refused with the reason and no file is left behind.
  void pngWithoutTheDrawingProgram() {
    QTemporaryDir dir;
    const QString tool = dir.path() + "/bairo-script";
    QVERIFY(QFile::copy(BAIRO_SCRIPT_PROGRAM, tool));
    QFile script(dir.path() + "/script.txt");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("out 1,100\r\n");
    script.close();
    QProcess svg;
    svg.start(tool, {"chart", script.fileName(), "-o", dir.path() + "/c.svg"});
    QVERIFY(svg.waitForFinished(30000));
    QCOMPARE(svg.exitCode(), 0);
    QProcess png;
    png.start(tool, {"chart", script.fileName(), "-o", dir.path() + "/c.png"});
    QVERIFY(png.waitForFinished(30000));
    QCOMPARE(png.exitCode(), 1);
    const QString errors = QString::fromUtf8(png.readAllStandardError());
    QVERIFY2(errors.contains("bairo-chart-png"), qPrintable(errors));
    QVERIFY(!QFile::exists(dir.path() + "/c.png"));
  }
};

// Provides main(), which creates the Qt application object and runs the test slots. The moc file
// is included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_Chart)
#include "tst_chart.moc"
