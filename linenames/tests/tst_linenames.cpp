// SPDX-License-Identifier: MIT
#include "linenames/linenames.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

const std::string NONE = "<refused>";

// The names joined with '|', or NONE when the text is refused.
std::string Parsed(std::string_view text) {
  const std::optional<LineNames> names = ParseLineNames(text);
  if (!names)
    return NONE;
  std::string joined;
  for (const std::string& name : *names)
    joined += name + "|";
  return joined;
}

} // namespace

class tst_LineNames : public QObject {
  Q_OBJECT

private slots:
  void parsesTheSetting_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("names");
    QTest::newRow("empty: none") << std::string() << std::string("||||||||");
    QTest::newRow("spaces only: none") << std::string("  ") << std::string("||||||||");
    QTest::newRow("eight") << std::string("pump,valve,-,-,-,-,-,lamp") << std::string("pump|valve||||||lamp|");
    QTest::newRow("spaces around dropped, inside kept")
        << std::string(" front door , -,-,-,-,-,-, x ") << std::string("front door|||||||x|");
    QTest::newRow("Japanese") << std::string("ﾎﾟﾝﾌﾟ,看板,-,-,-,-,-,-") << std::string("ﾎﾟﾝﾌﾟ|看板|||||||");
    QTest::newRow("all dashes") << std::string("-,-,-,-,-,-,-,-") << std::string("||||||||");
    QTest::newRow("seven") << std::string("a,b,c,d,e,f,g") << NONE;
    QTest::newRow("nine") << std::string("a,b,c,d,e,f,g,h,i") << NONE;
    QTest::newRow("an empty name") << std::string("a,,c,d,e,f,g,h") << NONE;
    QTest::newRow("a trailing comma") << std::string("a,b,c,d,e,f,g,h,") << NONE;
    QTest::newRow("a control character") << std::string("a\tb,-,-,-,-,-,-,-") << NONE;
    QTest::newRow("a C1 control") << std::string("a\xc2\x85,-,-,-,-,-,-,-") << NONE;
    QTest::newRow("not UTF-8") << std::string("caf\xe9,-,-,-,-,-,-,-") << NONE;
    QTest::newRow("an overlong slash") << std::string("\xc0\xaf,-,-,-,-,-,-,-") << NONE;
    QTest::newRow("a surrogate") << std::string("\xed\xa0\x80,-,-,-,-,-,-,-") << NONE;
    QTest::newRow("cut in a character") << std::string("-,-,-,-,-,-,-,\xe7\x9c") << NONE;
    QTest::newRow("32 bytes") << std::string(32, 'n') + ",-,-,-,-,-,-,-" << std::string(32, 'n') + "||||||||";
    QTest::newRow("33 bytes") << std::string(33, 'n') + ",-,-,-,-,-,-,-" << NONE;
  }
  void parsesTheSetting() {
    QFETCH(std::string, text);
    QFETCH(std::string, names);
    QCOMPARE(Parsed(text), names);
  }

  void aLineWithoutANameIsCalledByItsOwn() {
    const LineNames names = *ParseLineNames("pump,-,-,-,-,-,-,lamp");
    QCOMPARE(LineName(names, 0), std::string("pump"));
    QCOMPARE(LineName(names, 1), std::string("D1"));
    QCOMPARE(LineName(names, 7), std::string("lamp"));
    QVERIFY(HasLineNames(names));
    QVERIFY(!HasLineNames(*ParseLineNames("")));
  }
};

QTEST_APPLESS_MAIN(tst_LineNames)
#include "tst_linenames.moc"
