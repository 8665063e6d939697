// SPDX-License-Identifier: MIT
#include "referencewalk.h"
#include "script/scriptfile.h"
#include "script/scriptwalk.h"
#include "steptext.h"

#include <QtTest>
#include <random>

namespace {

// A text that counts every character read from it, in all its copies.
class CountingText {
public:
  CountingText(const std::string& text, std::size_t& reads) : m_text(&text), m_reads(&reads) {}
  std::size_t size() const { return m_text->size(); }
  char operator[](std::size_t at) const {
    ++*m_reads;
    return (*m_text)[at];
  }

private:
  const std::string* m_text;
  std::size_t* m_reads;
};

struct CountingSink {
  std::size_t steps = 0;
  void OnStep(const ScriptStep&) { ++steps; }
};

// Characters read by a walk of the text, or of the same text as a file's bytes.
std::size_t ReadsOfWalk(const std::string& text, bool fileBytes) {
  std::size_t reads = 0;
  const CountingText counted(text, reads);
  CountingSink sink;
  if (fileBytes)
    WalkScriptFileBytes(counted, sink);
  else
    WalkScript(counted, sink);
  return reads;
}

// The text made of the start and the piece repeated to the given size.
std::string Repeated(const std::string& start, const std::string& piece, std::size_t size) {
  std::string text = start;
  while (text.size() < size)
    text += piece;
  text.resize(size);
  return text;
}

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

} // namespace

class tst_ScriptWalk : public QObject {
  Q_OBJECT

private slots:
  void walk_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("steps");
    QTest::newRow("example") << QByteArray("out 1,100,2,100,4,100\r\n") << "1 w100 2 w100 4 w100 0";
    QTest::newRow("mixed widths") << QByteArray("out 128,100,64,1000,1,5,2,50,3,100\r\n")
                                  << "128 w100 64 w1000 1 w5 2 w50 3 w100 0";
    QTest::newRow("four-digit last delay") << QByteArray("out 1,1000\r\n") << "1 w1000 0 nw 0";
    QTest::newRow("comma before break") << QByteArray("out 1,100,\r\n2,100\r\n") << "1 w100 2 w100 0";
    QTest::newRow("item per line") << QByteArray("out 1,100\r\n2,100\r\n4,100\r\n")
                                   << "1 w100 2 w100 4 w100 0";
    QTest::newRow("four-digit delays per line")
        << QByteArray("out 1,1000\r\n16,1000\r\n") << "1 w1000 16 w1000 0 nw 0";
    QTest::newRow("two-digit delay before break") << QByteArray("out 1,50\r\n16,100\r\n") << "1 w50 6 w100 0";
    QTest::newRow("four-digit delay, one-digit value")
        << QByteArray("out 1,1000\r\n2,1000\r\n") << "1 w1000 2 w1000 0 nw 0";
    QTest::newRow("keyword repeated") << QByteArray("out 1,100\r\nout 2,100\r\n") << "1 w100 0 w2 100 nw 0";
    QTest::newRow("empty") << QByteArray("") << "0";
    QTest::newRow("upper-case keyword") << QByteArray("OUT 1,100\r\n") << "1 w100 0";
    QTest::newRow("keyword tail") << QByteArray("ut 5,100\r\n") << "5 w100 0";
    QTest::newRow("blank first") << QByteArray(" 7,100\r\n") << "7 w100 0";
    QTest::newRow("t first") << QByteArray("t 9,100\r\n") << "9 w100 0";
    QTest::newRow("no keyword") << QByteArray("1,100\r\n") << "0 nw 0";
    QTest::newRow("value over 255") << QByteArray("out 300,100\r\n") << "44 w100 0";
    QTest::newRow("four-digit value") << QByteArray("out 1000,100\r\n") << "232 nw 100 nw 0";
    QTest::newRow("negative delay") << QByteArray("out 1,-5\r\n") << "1 nw 0";
    QTest::newRow("negative value") << QByteArray("out -1,100\r\n") << "255 w100 0";
    QTest::newRow("plus sign") << QByteArray("out +2,100\r\n") << "2 w100 0";
    QTest::newRow("keyword only") << QByteArray("out") << "0";
    QTest::newRow("ends inside an item") << QByteArray("out 5") << "5 nw 0";
    QTest::newRow("stops at a zero byte") << QByteArray("out 1,100\r\n\0out 2,100\r\n", 23) << "1 w100 0";
    QTest::newRow("bytes above 0x7f") << QByteArray("\xff\xfe\xfd\xfc 3,100\r\n") << "3 w100 0";
  }
  void walk() {
    QFETCH(QByteArray, script);
    QFETCH(QString, steps);
    QCOMPARE(StepText(ScriptSteps(std::string_view(script.constData(), size_t(script.size())))), steps);
  }

  void waitsCountDelayUnits() {
    const auto steps = ScriptSteps("out 1,100,2,0,3,429497\r\n");
    QCOMPARE(steps[1].iterations, 100 * SPIN_ROUND_ITERATIONS);
    QCOMPARE(steps[3].iterations, 0);
    // 429497 × 10000 wraps to 2704: a short wait, as the 32-bit loop counts it.
    QCOMPARE(steps[5].numberRead, 429497);
    QCOMPARE(steps[5].iterations, 2704);
    // 214749 × 10000 passes 2^31 and wraps negative: no wait at all.
    QCOMPARE(ScriptSteps("out 1,214749")[1].iterations, 0);
    QCOMPARE(SpinBound(214749), -2147477296);
  }

  void numbersWrapIn32Bits() {
    QCOMPARE(ScriptSteps("out 4294967297")[0].numberRead, 1);
    QCOMPARE(ScriptSteps("out 2147483648")[0].numberRead, std::numeric_limits<std::int32_t>::min());
    QCOMPARE(ScriptSteps("out -2147483649")[0].numberRead, std::numeric_limits<std::int32_t>::max());
    QCOMPARE(ScriptSteps("out 99999999999999999999")[0].numberRead, static_cast<std::int32_t>(1661992959u));
  }

  void stepsCarryWhereTheyWereRead() {
    const std::string text = "out 1,100,2,100\r\n";
    const auto steps = ScriptSteps(text);
    QCOMPARE(steps.size(), size_t(5));
    QCOMPARE(steps[0].offset, size_t(4));
    QCOMPARE(steps[1].offset, size_t(6));
    QCOMPARE(steps[2].offset, size_t(10));
    QVERIFY(!steps[2].endsRun);
    QCOMPARE(steps.back().offset, text.size());
    QVERIFY(steps.back().endsRun);
  }

  void longScriptPlaysToItsEnd() {
    std::string text = "out ";
    for (int item = 0; item < 100; ++item)
      text += std::to_string(item % 200) + (item % 2 ? ",100," : ",200,");
    QVERIFY(text.size() > 205);
    const auto steps = ScriptSteps(text);
    QCOMPARE(steps.size(), size_t(201));
    QCOMPARE(steps[2 * 99].numberRead, 99);
  }

  // However long a run of blanks, line breaks or digits, each character is read a few
  // times at most, not once for every step that starts in the run: four times the text
  // is four times the reading.
  void readingIsLinearInTheText_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("piece");
    QTest::newRow("blanks") << QByteArray("out") << QByteArray(" ");
    QTest::newRow("tabs") << QByteArray("out 1,100,") << QByteArray("\t");
    QTest::newRow("CR LF") << QByteArray("out 1,100") << QByteArray("\r\n");
    QTest::newRow("bare LF") << QByteArray("out 1,1") << QByteArray("\n");
    QTest::newRow("digits") << QByteArray("out ") << QByteArray("7");
    QTest::newRow("blanks and digits") << QByteArray("out ") << QByteArray(1000, ' ') + QByteArray(1000, '9');
    QTest::newRow("signed runs") << QByteArray("out ") << QByteArray(100, ' ') + "-" + QByteArray(300, '5');
    QTest::newRow("commas") << QByteArray("out ") << QByteArray(",");
    QTest::newRow("items") << QByteArray("out ") << QByteArray("128,100,");
  }
  void readingIsLinearInTheText() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, piece);
    constexpr std::size_t SIZE = 64 * 1024;
    for (const bool fileBytes : {false, true}) {
      const std::size_t reads = ReadsOfWalk(Repeated(start.toStdString(), piece.toStdString(), SIZE), fileBytes);
      const std::size_t readsOfFour =
          ReadsOfWalk(Repeated(start.toStdString(), piece.toStdString(), 4 * SIZE), fileBytes);
      const QString counts = QString("%1 reads of %2 bytes, %3 of four times as many (%4)")
                                 .arg(reads)
                                 .arg(SIZE)
                                 .arg(readsOfFour)
                                 .arg(fileBytes ? "file bytes" : "text");
      QVERIFY2(reads <= 64 * SIZE, qPrintable(counts));
      QVERIFY2(readsOfFour <= 4 * reads + 4 * 1024, qPrintable(counts));
    }
  }

  // The walk reads a file's bytes in place as the text they load as: a line feed alone
  // counts as CR LF, a last line without one ends with CR LF, and offsets are the text's.
  void fileBytesWalkAsTheirText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("CR LF") << QByteArray("out 1,100\r\n2,100\r\n");
    QTest::newRow("LF only") << QByteArray("out 1,100\n2,100\n");
    QTest::newRow("LF after a two-digit delay") << QByteArray("out 1,50\n16,100\n");
    QTest::newRow("LF after a four-digit delay") << QByteArray("out 1,1000\n16,1000\n");
    QTest::newRow("no final line break") << QByteArray("out 1,1000");
    QTest::newRow("no final line break, short") << QByteArray("out 1,1");
    QTest::newRow("LF first") << QByteArray("\nout 1,100\n");
    QTest::newRow("LF in the keyword") << QByteArray("ou\n 1,100");
    QTest::newRow("lone CR") << QByteArray("out 1,100\r2,100\r");
    QTest::newRow("CR CR LF") << QByteArray("out 1,100\r\r\n2,100");
    QTest::newRow("blank lines") << QByteArray("out 1,100,\n\n\n\n2,100\n");
    QTest::newRow("zero byte") << QByteArray("out 1,100\n\0out 2,100\n", 21);
    QTest::newRow("zero byte last") << QByteArray("out 1,5\0", 8);
    QTest::newRow("only a line feed") << QByteArray("\n");
    QTest::newRow("empty") << QByteArray();
  }
  void fileBytesWalkAsTheirText() {
    QFETCH(QByteArray, file);
    const std::string text = ScriptTextFromFileBytes(View(file));
    QCOMPARE(ScriptStepsOfFileBytes(View(file)), ScriptSteps(text));
    QCOMPARE(ScriptSteps(text), ReferenceSteps(text));
  }

  // On any bytes, the walk gives the steps of the walk as first written, and a file's
  // bytes the steps of their text.
  void sameStepsAsTheFirstWalk() {
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 400), runLength(0, 60);
    const char alphabet[] = "out0123456789,,,  \r\n\n\t-+\0";
    for (int round = 0; round < 4000; ++round) {
      std::string text;
      const std::size_t size = size_t(length(random));
      while (text.size() < size) {
        const char c = round % 3 == 0 ? static_cast<char>(byte(random))
                                      : alphabet[size_t(byte(random)) % (sizeof alphabet - 1)];
        // Now and then a run of one character: blanks, digits, line feeds.
        text.append(round % 2 ? size_t(runLength(random)) : 1, c);
      }
      const auto steps = ScriptSteps(text);
      if (steps != ReferenceSteps(text))
        QFAIL(qPrintable("text: " + QByteArray::fromStdString(text).toPercentEncoding()));
      if (ScriptStepsOfFileBytes(text) != ScriptSteps(ScriptTextFromFileBytes(text)))
        QFAIL(qPrintable("file: " + QByteArray::fromStdString(text).toPercentEncoding()));
    }
  }

  // Any bytes at all: the walk ends with its final 0 and never reads outside the text.
  void anyBytesEndWithZero() {
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 700);
    const char alphabet[] = "out0123456789,,,  \r\n-+";
    for (int round = 0; round < 3000; ++round) {
      std::string text(size_t(length(random)), '\0');
      for (char& c : text)
        c = round % 2 ? static_cast<char>(byte(random))
                      : alphabet[size_t(byte(random)) % (sizeof alphabet - 1)];
      const auto steps = ScriptSteps(text);
      QVERIFY(steps.back().endsRun);
      QCOMPARE(steps.back().numberRead, 0);
      for (const ScriptStep& step : steps)
        QVERIFY(step.offset <= text.size());
    }
  }
};

QTEST_APPLESS_MAIN(tst_ScriptWalk)
#include "tst_scriptwalk.moc"
