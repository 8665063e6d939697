// SPDX-License-Identifier: MIT
#include "script/scriptwalk.h"
#include "steptext.h"

#include <QtTest>
#include <random>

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
