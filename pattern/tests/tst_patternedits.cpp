// SPDX-License-Identifier: MIT
#include "pattern/patternedits.h"

#include <QtTest>
#include <functional>

namespace {

// "lamps/wait ..." and back.
PatternSteps Parse(const QString& text) {
  // "129/1" becomes lamps 129 and wait 1. Nothing is checked, so the rows must hold well-formed
  // steps.
  PatternSteps steps;
  for (const QString& step : text.split(' ', Qt::SkipEmptyParts))
    steps.push_back(
        {static_cast<std::uint8_t>(step.section('/', 0, 0).toInt()), step.section('/', 1).toInt()});
  return steps;
}

// Results are compared as text, so a failed row prints its steps in readable form.
QString Text(const PatternSteps& steps) {
  QStringList parts;
  for (const PatternStep& step : steps)
    parts << QStringLiteral("%1/%2").arg(step.lamps).arg(step.wait);
  return parts.join(' ');
}

using Edit = std::function<PatternSteps(PatternSteps)>;

} // namespace

// Lets an edit travel through the test table as a value. It needs the alias above it and must come
// before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(Edit)

class tst_PatternEdits : public QObject {
  Q_OBJECT

private slots:
  // At the ends and past them, each edit keeps what it can and changes nothing else.
  void edits_data() {
    // The names must match the variables in edits(), and each row gives its values in this order.
    QTest::addColumn<QString>("before");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("after");
    const QString abc = "1/10 2/20 4/30";
    // A span is the first step and a count: {0, 1} is the first step alone, which has no room to
    // the left.
    QTest::newRow("move the first left") << abc << Edit([](PatternSteps s) {
      return MoveSteps(s, {0, 1}, -1);
    }) << abc;
    QTest::newRow("move the last right") << abc << Edit([](PatternSteps s) {
      return MoveSteps(s, {2, 1}, 1);
    }) << abc;
    // The two steps move as a block, so the step after them lands in front.
    QTest::newRow("move two right") << abc << Edit([](PatternSteps s) {
      return MoveSteps(s, {0, 2}, 1);
    }) << "4/30 1/10 2/20";
    // Nine steps from step 1 are cut to the two that exist.
    QTest::newRow("delete past the end") << abc << Edit([](PatternSteps s) {
      return DeleteSteps(s, {1, 9});
    }) << "1/10";
    QTest::newRow("delete nothing") << abc << Edit([](PatternSteps s) {
      return DeleteSteps(s, {7, 1});
    }) << abc;
    QTest::newRow("repeat once") << abc << Edit([](PatternSteps s) {
      return RepeatSteps(s, {0, 3}, 1);
    }) << abc;
    // The number is the total and not the extra copies, so 2 adds one. The span of 5 is cut to the
    // last step.
    QTest::newRow("repeat the last twice") << abc << Edit([](PatternSteps s) {
      return RepeatSteps(s, {2, 5}, 2);
    }) << "1/10 2/20 4/30 4/30";
    // A position past the end appends.
    QTest::newRow("insert past the end") << abc << Edit([](PatternSteps s) {
      const PatternStep step{8, 1};
      return InsertSteps(s, 99, std::span(&step, 1));
    }) << "1/10 2/20 4/30 8/1";
    QTest::newRow("a row with one lamp off goes all on") << "1/0 0/0 1/0" << Edit([](PatternSteps s) {
      return ToggleRow(s, {0, 3}, 0);
    }) << "1/0 1/0 1/0";
    // Only bit 0 changes: 3 becomes 2, so D1 stays lit.
    QTest::newRow("a row all on goes off") << "3/0 1/0" << Edit([](PatternSteps s) {
      return ToggleRow(s, {0, 2}, 0);
    }) << "2/0 0/0";
    QTest::newRow("columns with a lamp off go all on") << "255/0 254/0" << Edit([](PatternSteps s) {
      return ToggleColumns(s, {0, 2});
    }) << "255/0 255/0";
    QTest::newRow("columns all on go off") << "255/0 255/0" << Edit([](PatternSteps s) {
      return ToggleColumns(s, {0, 2});
    }) << "0/0 0/0";
    // Each wait stops by itself: 0 stays while 5 goes down to 4.
    QTest::newRow("waits stop at 0") << "1/0 1/5" << Edit([](PatternSteps s) {
      return ChangeWaits(s, {0, 2}, -1);
    }) << "1/0 1/4";
    QTest::newRow("waits stop at 9999") << "1/9999 1/9998" << Edit([](PatternSteps s) {
      return ChangeWaits(s, {0, 2}, 5);
    }) << "1/9999 1/9999";
    QTest::newRow("a wait typed too long") << "1/1" << Edit([](PatternSteps s) {
      return SetWaits(s, {0, 1}, 123456);
    }) << "1/9999";
    QTest::newRow("a wait typed below 0") << "1/1" << Edit([](PatternSteps s) {
      return SetWaits(s, {0, 1}, -3);
    }) << "1/0";
    QTest::newRow("D7 on") << "1/1" << Edit([](PatternSteps s) { return SetLamp(s, 0, 7, true); }) << "129/1";
    QTest::newRow("a lamp past the end")
        << "1/1" << Edit([](PatternSteps s) { return SetLamp(s, 4, 7, true); }) << "1/1";
  }
  // Runs once for each row above.
  void edits() {
    QFETCH(QString, before);
    QFETCH(Edit, edit);
    QFETCH(QString, after);
    QCOMPARE(Text(edit(Parse(before))), after);
  }
};

// The edits work on plain values, so the test runs without an application object.
QTEST_APPLESS_MAIN(tst_PatternEdits)
#include "tst_patternedits.moc"
