// SPDX-License-Identifier: MIT
#include "framework/dialogunits.h"

#include <QFontInfo>
#include <QtTest>

class tst_DialogUnits : public QObject {
  Q_OBJECT

private slots:
  void mulDivRoundsHalfAwayFromZero_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("result");
    QTest::newRow("219·7/4") << 219 << 7 << 4 << 383;
    QTest::newRow("165·13/8") << 165 << 13 << 8 << 268;
    QTest::newRow("half up") << 2 << 7 << 4 << 4;    // 3.5
    QTest::newRow("below half") << 1 << 5 << 4 << 1; // 1.25
    QTest::newRow("negative half") << -2 << 7 << 4 << -4;
    QTest::newRow("large") << 2000000000 << 2 << 4 << 1000000000;
  }
  void mulDivRoundsHalfAwayFromZero() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, result);
    QCOMPARE(MulDiv(a, b, c), result);
  }

  void dialogFontIsTheNinePointGothic() {
    const QFont font = DialogFont();
    const QString family = QFontInfo(font).family();
    QVERIFY2(family == "ＭＳ Ｐゴシック" || family == "IPAPGothic", qPrintable(family));
    QCOMPARE(font.pixelSize(), 12);
  }

  void baseUnitsOfTheDialogFont() {
    const DialogBaseUnits units = DialogBaseUnits::ForFont(DialogFont());
    QCOMPARE(units.x, 7);
    QCOMPARE(units.y, 13);
    QCOMPARE(units.ToPixels(5, 45, 219, 165), QRect(9, 73, 383, 268));
  }
};

QTEST_MAIN(tst_DialogUnits)
#include "tst_dialogunits.moc"
