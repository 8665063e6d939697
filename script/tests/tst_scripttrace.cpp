// SPDX-License-Identifier: MIT
#include "script/scripttrace.h"
#include "steptext.h"

#include <QtTest>
#include <random>

class tst_ScriptTrace : public QObject {
  Q_OBJECT

private slots:
  // The trace's steps are the walk's; warnings say where the reading slips out of step.
  void warnings_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("warnings"); // "line:column " and how each message begins
    QTest::newRow("example") << QByteArray("out 1,100,2,100,4,100\r\n") << QStringList{};
    QTest::newRow("mixed widths") << QByteArray("out 128,100,64,1000,1,5,2,50,3,100\r\n") << QStringList{};
    QTest::newRow("comma before break") << QByteArray("out 1,100,\r\n2,100\r\n") << QStringList{};
    QTest::newRow("item per line") << QByteArray("out 1,100\r\n2,100\r\n4,100\r\n") << QStringList{};
    QTest::newRow("upper-case keyword") << QByteArray("OUT 1,100\r\n") << QStringList{};
    QTest::newRow("keyword tail") << QByteArray("ut 5,100\r\n") << QStringList{};
    QTest::newRow("value over 255") << QByteArray("out 300,100\r\n") << QStringList{};
    QTest::newRow("negative delay") << QByteArray("out 1,-5\r\n") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("four-digit last delay")
        << QByteArray("out 1,1000\r\n") << QStringList{"1:11 an extra item is read from the line break"};
    QTest::newRow("four-digit delays per line")
        << QByteArray("out 1,1000\r\n16,1000\r\n")
        << QStringList{"2:8 an extra item is read from the line break"};
    QTest::newRow("two-digit delay before break")
        << QByteArray("out 1,50\r\n16,100\r\n")
        << QStringList{
               "2:1 value 16 written here is read as 6 (from line 2, column 2); a delay of one or two "
               "digits before a line break; put a comma before the line break, or write the delay with "
               "three digits (050)"};
    QTest::newRow("keyword repeated")
        << QByteArray("out 1,100\r\nout 2,100\r\n")
        << QStringList{
               "2:5 value 2 written here is read as 0 (from line 2, column 1); a keyword on a further line"};
    QTest::newRow("no keyword")
        << QByteArray("1,100\r\n")
        << QStringList{
               "1:1 value 1 written here is read as 0 (from line 1, column 5); the first four characters"};
    QTest::newRow("four-digit value")
        << QByteArray("out 1000,100\r\n")
        << QStringList{
               "1:10 delay 100 written here is read as 0 (from line 1, column 8); a value has at most three "
               "digits; the port takes the low 8 bits, so write 232 for 1000"};
    QTest::newRow("three-digit value after four-digit delay and break")
        << QByteArray("out 1,1000\r\n128,100\r\n")
        << QStringList{
               "2:5 delay 100 written here is read as 8 (from line 2, column 3); after a four-digit delay "
               "and a line break the next value may have only one or two digits"};
    QTest::newRow("byte-order mark before the keyword")
        << QByteArray("\xef\xbb\xbf"
                      "out 1,100\r\n")
        << QStringList{
               "1:8 value 1 written here is read as 0 (from line 1, column 5); the file starts with a "
               "byte-order mark, which stands before the keyword"};
    QTest::newRow("back in step after a slip") << QByteArray("out 1,50\r\n16,100,2,100\r\n")
                                               << QStringList{"2:1 value 16 written here is read as 6"};
    QTest::newRow("a # line among the items")
        << QByteArray("out 1,100\r\n# note\r\n2,100\r\n")
        << QStringList{
               "2:1 the reader has no comments: a line starting with # is read as script text; it "
               "reads value 0, delay 0 here",
               "3:1 value 2 written here is read as 0 (from line 2, column 1); it is read from a line "
               "starting with #"};
    QTest::newRow("a # line first, with a number")
        << QByteArray("# lamps 12\r\nout 1,100\r\n")
        << QStringList{"1:1 the reader has no comments: a line starting with # is read as script text; it "
                       "reads value 0, delay 12 here",
                       "2:5 value 1 written here is read as 0 (from line 1, column 5)"};
    QTest::newRow("an indented # line last")
        << QByteArray("out 1,100,\r\n  #\r\n")
        << QStringList{
               "2:3 an item is read where the text has no number, as 0; it is read from a line starting "
               "with #",
               "2:3 the reader has no comments: a line starting with # is read as script text; it reads "
               "value 0, delay 0 here"};
    QTest::newRow("a # line the keyword's skip takes")
        << QByteArray("#\r\nout 1,100\r\n")
        << QStringList{
               "1:1 the reader has no comments: a line starting with # is read as script text, though no "
               "item is read from this one",
               "2:5 value 1 written here is read as 0 (from line 2, column 2); the first four characters"};
  }

  // Each slip's warning covers the text read out of step, and says how far it runs.
  void eachWarningSaysHowFarTheSlipRuns_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("spans"); // "from-to" as line:column, then the message's end
    QTest::newRow("back in step") << QByteArray("out 1,50\r\n16,100,2,100\r\n")
                                  << QStringList{"2:1-2:4 the reading is back in step at line 2, column 4"};
    QTest::newRow("never back in step")
        << QByteArray("out 1,100\r\nout 2,100\r\n")
        << QStringList{"2:1-3:1 the reading stays out of step to the end of the script"};
    QTest::newRow("read before it is written")
        << QByteArray("# lamps 12\r\nout 1,100\r\n")
        << QStringList{"1:1-1:11 keep notes in another file",
                       "1:5-3:1 the reading stays out of step to the end of the script"};
    QTest::newRow("the extra item") << QByteArray("out 1,1000\r\n")
                                    << QStringList{
                                           "1:11-2:1 the reading stays out of step to the end of the script"};
  }
  void eachWarningSaysHowFarTheSlipRuns() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, spans);
    const std::string_view text(script.constData(), size_t(script.size()));
    const ScriptTrace trace = TraceScript(text);
    const TextPositions positions(text);
    QStringList seen;
    for (const TraceWarning& warning : trace.warnings) {
      QVERIFY(warning.startOffset <= warning.offset && warning.offset <= warning.endOffset);
      const QString message = QString::fromStdString(warning.message);
      seen << QString::fromStdString(positions.At(warning.startOffset).ToString() + "-" +
                                     positions.At(warning.endOffset).ToString()) +
                  " " + message.mid(message.lastIndexOf("; ") + 2);
    }
    QCOMPARE(seen, spans);
  }
  void warnings() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, warnings);
    const std::string_view text(script.constData(), size_t(script.size()));
    const ScriptTrace trace = TraceScript(text);
    QCOMPARE(trace.steps, ScriptSteps(text));
    QStringList seen;
    for (const TraceWarning& warning : trace.warnings)
      seen << QString("%1:%2 %3")
                  .arg(warning.position.line)
                  .arg(warning.position.column)
                  .arg(QString::fromStdString(warning.message));
    QCOMPARE(seen.size(), warnings.size());
    for (qsizetype at = 0; at < seen.size(); ++at)
      QVERIFY2(seen[at].startsWith(warnings[at]), qPrintable(seen[at]));
  }

  // Scripts written the way the reading keeps in step — items V,D joined by commas, a
  // line break only where the run allows one — read as written and draw no warning.
  void inStepScriptsDrawNoWarning() {
    std::mt19937 random(1998);
    std::uniform_int_distribution<int> value(0, 255), delay(0, 9999), items(1, 12), choice(0, 3);
    for (int round = 0; round < 2000; ++round) {
      std::string text = "out ";
      std::vector<int> expected;
      const int count = items(random);
      std::string_view separator; // before the next item
      int valueLimit = 256;       // what the separator allows the next value
      for (int item = 0; item < count; ++item) {
        const bool last = item + 1 == count;
        const int v = value(random) % valueLimit;
        int d = delay(random);
        if (last && d > 999)
          d /= 10; // a four-digit last delay reads one extra item from the final line break
        text.append(separator).append(std::to_string(v)).append(",").append(std::to_string(d));
        expected.insert(expected.end(), {v, d});
        const std::size_t digitsOfDelay = std::to_string(d).size();
        const int how = choice(random);
        if (how == 0 && digitsOfDelay == 3) {
          separator = "\r\n"; // directly after a three-digit delay, any value
          valueLimit = 256;
        } else if (how == 1 && digitsOfDelay == 4) {
          separator = "\r\n"; // after a four-digit delay, a value of one or two digits
          valueLimit = 100;
        } else if (how == 2) {
          separator = ",\r\n"; // after the delay's comma, a one-digit value
          valueLimit = 10;
        } else {
          separator = ",";
          valueLimit = 256;
        }
      }
      text += "\r\n";
      const ScriptTrace trace = TraceScript(text);
      if (!trace.warnings.empty())
        QFAIL(qPrintable(QString::fromStdString(text) + " -> " +
                         QString::fromStdString(trace.warnings[0].message)));
      std::vector<int> read;
      for (const ScriptStep& step : trace.steps)
        if (!step.endsRun)
          read.push_back(step.numberRead);
      QVERIFY2(read == expected, text.c_str());
    }
  }

  void positionsCountLinesAndColumns_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("start") << 0 << 1 << 1;
    QTest::newRow("on the CR") << 3 << 1 << 4;
    QTest::newRow("on the LF") << 4 << 1 << 4;
    QTest::newRow("past the end") << 99 << 2 << 3;
    QTest::newRow("after CR LF") << 5 << 2 << 1;
    QTest::newRow("second line") << 6 << 2 << 2;
  }
  void positionsCountLinesAndColumns() {
    QFETCH(int, offset);
    QFETCH(int, line);
    QFETCH(int, column);
    const TextPosition position = TextPositions("abc\r\nde").At(size_t(offset));
    QCOMPARE(position.line, line);
    QCOMPARE(position.column, column);
  }
};

QTEST_APPLESS_MAIN(tst_ScriptTrace)
#include "tst_scripttrace.moc"
