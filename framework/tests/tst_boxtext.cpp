// SPDX-License-Identifier: MIT
#include "framework/boxtext.h"

#include <QPlainTextEdit>
#include <QtTest>
#include <random>

namespace {
QString Escaped(unsigned char byte) { return QString(QChar(char16_t(BYTE_ESCAPE_BASE + byte))); }
} // namespace

class tst_BoxText : public QObject {
  Q_OBJECT

private slots:
  void toBox_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("box");
    QTest::newRow("CR LF becomes a line break")
        << QByteArray("out 1,100\r\n2,100\r\n") << "out 1,100\n2,100\n";
    QTest::newRow("Japanese UTF-8") << QByteArray("ﾃｽﾄ 出力") << "ﾃｽﾄ 出力";
    QTest::newRow("tab kept") << QByteArray("a\tb") << "a\tb";
    QTest::newRow("lone CR escaped") << QByteArray("a\r\r\n") << "a" + Escaped('\r') + "\n";
    QTest::newRow("lone LF escaped") << QByteArray("a\nb") << "a" + Escaped('\n') + "b";
    QTest::newRow("invalid byte escaped") << QByteArray("\xff"
                                                        "a")
                                          << Escaped(0xff) + "a";
    QTest::newRow("Shift_JIS bytes escaped") << QByteArray("\x83\x65") << Escaped(0x83) + "e";
    QTest::newRow("overlong escaped") << QByteArray("\xc0\xaf") << Escaped(0xc0) + Escaped(0xaf);
    QTest::newRow("truncated sequence") << QByteArray("\xe5\x87") << Escaped(0xe5) + Escaped(0x87);
    QTest::newRow("no-break space escaped") << QByteArray("\xc2\xa0") << Escaped(0xc2) + Escaped(0xa0);
    QTest::newRow("byte-order mark escaped")
        << QByteArray("\xef\xbb\xbfout") << Escaped(0xef) + Escaped(0xbb) + Escaped(0xbf) + "out";
    QTest::newRow("U+FDD0 escaped") << QByteArray("\xef\xb7\x90")
                                    << Escaped(0xef) + Escaped(0xb7) + Escaped(0x90);
    QTest::newRow("U+FDD1 escaped") << QByteArray("\xef\xb7\x91")
                                    << Escaped(0xef) + Escaped(0xb7) + Escaped(0x91);
    QTest::newRow("U+FFFC escaped") << QByteArray("\xef\xbf\xbc")
                                    << Escaped(0xef) + Escaped(0xbf) + Escaped(0xbc);
    QTest::newRow("U+1FFFF escaped") << QByteArray("\xf0\x9f\xbf\xbf")
                                     << Escaped(0xf0) + Escaped(0x9f) + Escaped(0xbf) + Escaped(0xbf);
  }
  void toBox() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, box);
    QCOMPARE(BoxTextFromBytes(std::string_view(bytes.constData(), size_t(bytes.size()))), box);
    QCOMPARE(QByteArray::fromStdString(BytesFromBoxText(box)), bytes);
  }

  // What a text box would change, each through a real one, inside and at the start.
  void marksSurviveATextBox_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbfout 1,100\r\n");
    QTest::newRow("byte-order mark inside") << QByteArray("out 1,\xef\xbb\xbf"
                                                          "100\r\n");
    QTest::newRow("U+FDD0") << QByteArray("out \xef\xb7\x90\r\n1,1\r\n");
    QTest::newRow("U+FDD1") << QByteArray("\xef\xb7\x91out 1,1\r\n");
    QTest::newRow("U+FFFC") << QByteArray("a\xef\xbf\xbc"
                                          "b");
    QTest::newRow("U+FFFE, U+FFFF") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf");
  }
  void marksSurviveATextBox() {
    QFETCH(QByteArray, bytes);
    QPlainTextEdit box;
    box.setPlainText(BoxTextFromBytes(std::string_view(bytes.constData(), size_t(bytes.size()))));
    QCOMPARE(QByteArray::fromStdString(BytesFromBoxText(box.toPlainText())), bytes);
  }

  void typedLineBreaksBecomeCrLf() { QCOMPARE(BytesFromBoxText("a\nb\n"), std::string("a\r\nb\r\n")); }

  // Whatever a member holds comes back unchanged from a real text box.
  void anyBytesSurviveATextBox() {
    QPlainTextEdit box;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 300);
    for (int round = 0; round < 400; ++round) {
      std::string bytes(size_t(length(random)), '\0');
      for (char& c : bytes)
        c = static_cast<char>(round % 3 ? byte(random)
                                        : "ab\r\n\xe3\x81\x82\xc2\xef\xbb\xbf\xb7\x90"[byte(random) % 13]);
      box.setPlainText(BoxTextFromBytes(bytes));
      QCOMPARE(QByteArray::fromStdString(BytesFromBoxText(box.toPlainText())),
               QByteArray::fromStdString(bytes));
    }
  }
};

QTEST_MAIN(tst_BoxText)
#include "tst_boxtext.moc"
