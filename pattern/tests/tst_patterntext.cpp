// SPDX-License-Identifier: MIT
#include "pattern/patterntext.h"

#include "bytetext/bytetext.h"
#include "script/scriptfile.h"

#include <QtTest>
#include <random>

namespace {

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// What a run does, without where in the text each number stands: the trace a person
// compares.
struct Played {
  ScriptStep::Kind kind;
  std::int32_t numberRead;
  std::int32_t iterations;
  bool endsRun;
  friend bool operator==(const Played&, const Played&) = default;
};

std::vector<Played> PlayedSteps(std::string_view text) {
  std::vector<Played> played;
  for (const ScriptStep& step : ScriptSteps(text))
    played.push_back({step.kind, step.numberRead, step.iterations, step.endsRun});
  return played;
}

// The bytes on the port and the spin after each, as the run gives them: what a rewrite
// must keep, with a byte written again in place of a wait too long for one step.
std::vector<std::pair<std::uint8_t, std::int64_t>> PortTimeline(std::string_view text) {
  std::vector<std::pair<std::uint8_t, std::int64_t>> timeline;
  for (const ScriptStep& step : ScriptSteps(text)) {
    if (step.kind == ScriptStep::Kind::Write) {
      const std::uint8_t byte = LowByte(step.numberRead);
      if (timeline.empty() || timeline.back().first != byte || step.endsRun)
        timeline.emplace_back(byte, 0);
    } else {
      timeline.back().second += step.iterations;
    }
  }
  return timeline;
}

QString Steps(const std::vector<PatternStep>& steps) {
  QStringList parts;
  for (const PatternStep& step : steps)
    parts << QStringLiteral("%1/%2").arg(step.lamps).arg(step.wait);
  return parts.join(' ');
}

QByteArray Example(const char* name) {
  return QByteArray::fromStdString(LoadScriptText(std::string(BAIRO_EXAMPLES_IN_TREE) + "/" + name));
}

QByteArray Repeated(const QByteArray& items, int times, const QByteArray& tail = {}) {
  QByteArray text = "out ";
  for (int at = 0; at < times; ++at)
    text += (at ? "," : "") + items;
  return text + tail + "\r\n";
}

} // namespace

class tst_PatternText : public QObject {
  Q_OBJECT

private slots:
  // A script that reads in step opens as its steps, and their plain form plays exactly
  // what the script did; one that does not opens read-only, and its rewrite plays what the
  // run played.
  void roundTrip_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("steps");
    QTest::newRow("example.txt") << Example("example.txt") << true << "1/100 2/100 4/100";
    QTest::newRow("blink.txt") << Example("blink.txt") << true << "1/50 0/50 1/50 0/50 1/50 0/50";
    QTest::newRow("chaser.txt") << Example("chaser.txt") << true
                                << "1/25 2/25 4/25 8/25 16/25 32/25 64/25 128/25";
    QTest::newRow("fast-chaser.txt") << Example("fast-chaser.txt") << true
                                     << "1/9999 2/9999 4/9999 8/9999 16/9999 32/9999 64/9999 128/999";
    QTest::newRow("zero waits") << QByteArray("out 1,0,2,0,255,0\r\n") << true << "1/0 2/0 255/0";
    QTest::newRow("long waits") << QByteArray("out 255,9999,0,9999,7,999\r\n") << true
                                << "255/9999 0/9999 7/999";
    QTest::newRow("four-digit waits, last without a line break")
        << QByteArray("out 1,1000,12,2000,128,1234") << true << "1/1000 12/2000 128/1234";
    QTest::newRow("item per line") << QByteArray("out 1,100\r\n2,100\r\n4,100\r\n") << true
                                   << "1/100 2/100 4/100";
    QTest::newRow("comma before the break") << QByteArray("out 1,5,\r\n2,100\r\n") << true << "1/5 2/100";
    QTest::newRow("leading zeros") << QByteArray("out 16,050\r\n128,007\r\n") << true << "16/50 128/7";
    QTest::newRow("a script that repeats, longer than 205 characters")
        << Repeated("1,25,2,25,4,25,8,25,16,25,32,25,64,25,128,25", 4) << true
        << QString("1/25 2/25 4/25 8/25 16/25 32/25 64/25 128/25 ").repeated(4).trimmed();
    QTest::newRow("empty") << QByteArray() << true << "";
    QTest::newRow("out-of-step.txt") << Example("out-of-step.txt") << false << "1/50 6/100 0/2 100/0";
    QTest::newRow("four-digit last wait and the line break")
        << QByteArray("out 1,1000\r\n") << false << "1/1000 0/0";
    QTest::newRow("value over 255") << QByteArray("out 300,100\r\n") << false << "44/100";
    QTest::newRow("negative wait") << QByteArray("out 1,-5\r\n") << false << "1/0";
    QTest::newRow("five-digit last wait") << QByteArray("out 3,12345") << false << "3/9999 3/2346";
  }
  void roundTrip() {
    QFETCH(QByteArray, script);
    QFETCH(bool, editable);
    QFETCH(QString, steps);
    const PatternReading reading = ReadPattern(View(script));
    QCOMPARE(reading.Editable(), editable);
    QCOMPARE(Steps(reading.steps), steps);

    const std::string written = WritePattern(reading.steps);
    const PatternReading again = ReadPattern(written);
    QVERIFY2(again.Editable(), written.c_str());
    QCOMPARE(again.steps, reading.steps);
    if (editable)
      QCOMPARE(PlayedSteps(written), PlayedSteps(View(script)));
    else
      QCOMPARE(PortTimeline(written), PortTimeline(View(script)));
  }

  // Out of step and not a step's numbers are told apart, each where it is.
  void whyAScriptIsReadOnly() {
    const PatternReading slip = ReadPattern("out 1,50\r\n16,100\r\n");
    QCOMPARE(slip.warnings.size(), std::size_t(1));
    QCOMPARE(slip.warnings[0].position.line, 2);
    QVERIFY(slip.unplain.empty());

    const PatternReading numbers = ReadPattern("out 300,100,1,-5\r\n");
    QVERIFY(numbers.warnings.empty());
    QCOMPARE(numbers.unplain.size(), std::size_t(2));
    QCOMPARE(numbers.unplain[0].isDelay, false);
    QCOMPARE(numbers.unplain[0].number, 300);
    QCOMPARE(numbers.unplain[0].position.column, 5);
    QCOMPARE(numbers.unplain[1].isDelay, true);
    QCOMPARE(numbers.unplain[1].number, -5);
    QCOMPARE(numbers.unplain[1].position.column, 15);
  }

  // Lines break near the width only where the reading stays in step.
  void plainForm_data() {
    QTest::addColumn<QByteArray>("items"); // V,D,... repeated, then the tail
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("one line") << QByteArray("1,100") << 2 << QByteArray()
                              << QByteArray("out 1,100,1,100\r\n");
    QTest::newRow("after a three-digit delay")
        << QByteArray("128,100") << 9 << QByteArray()
        << QByteArray("out 128,100,128,100,128,100,128,100,128,100,128,100,128,100\r\n128,100,128,100\r\n");
    QTest::newRow("after a short delay and its comma")
        << QByteArray("2,5") << 18 << QByteArray()
        << QByteArray("out 2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,2,5,\r\n2,5,2,5,2,5\r\n");
    QTest::newRow("a short delay padded before a longer value")
        << QByteArray("64,20") << 12 << QByteArray()
        << QByteArray("out 64,20,64,20,64,20,64,20,64,20,64,20,64,20,64,20,64,20,64,020\r\n64,20,64,20\r\n");
    QTest::newRow("no break between a four-digit delay and a three-digit value")
        << QByteArray("255,1000") << 7 << QByteArray(",1,100")
        << QByteArray("out 255,1000,255,1000,255,1000,255,1000,255,1000,255,1000,255,1000\r\n1,100\r\n");
  }
  void plainForm() {
    QFETCH(QByteArray, items);
    QFETCH(int, times);
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, text);
    const PatternReading reading = ReadPattern(View(Repeated(items, times, tail)));
    QVERIFY(reading.Editable());
    const std::string written = WritePattern(reading.steps);
    QCOMPARE(QByteArray::fromStdString(written), text);
    QCOMPARE(ReadPattern(written).steps, reading.steps);
  }

  // Any steps at all: their plain form reads as exactly them, with no warning.
  void anyStepsReadBackExactly() {
    std::mt19937 random(35);
    const std::int32_t waits[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999};
    for (int round = 0; round < 2000; ++round) {
      std::vector<PatternStep> steps(random() % 40);
      for (PatternStep& step : steps) {
        step.lamps = std::uint8_t(random() % 3 == 0 ? random() % 10 : random() % 256);
        step.wait = random() % 2 ? waits[random() % std::size(waits)] : std::int32_t(random() % 10000);
      }
      const std::string written = WritePattern(steps);
      const PatternReading reading = ReadPattern(written);
      QVERIFY2(reading.Editable(), written.c_str());
      QVERIFY2(reading.steps == steps, written.c_str());
    }
  }
};

QTEST_APPLESS_MAIN(tst_PatternText)
#include "tst_patterntext.moc"
