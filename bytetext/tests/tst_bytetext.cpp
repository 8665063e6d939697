// SPDX-License-Identifier: MIT
#include "bytetext/trimmed.h"
#include "bytetext/utf8.h"

#include <QtTest>
#include <string>

// The text rules every layer shares: which bytes are valid UTF-8, and trimming.
class tst_ByteText : public QObject {
  Q_OBJECT

  // The bytes of a row, written as hex pairs: "e3 81 82".
  static std::string Bytes(const QString& hex) { return QByteArray::fromHex(hex.toLatin1()).toStdString(); }

  // The shortest form of a code point, as the standard writes it.
  static std::string Encoded(char32_t point) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (point < 0x80)
      return {byte(point)};
    if (point < 0x800)
      return {byte(0xC0 | point >> 6), byte(0x80 | (point & 0x3F))};
    if (point < 0x10000)
      return {byte(0xE0 | point >> 12), byte(0x80 | (point >> 6 & 0x3F)), byte(0x80 | (point & 0x3F))};
    return {byte(0xF0 | point >> 18), byte(0x80 | (point >> 12 & 0x3F)), byte(0x80 | (point >> 6 & 0x3F)),
            byte(0x80 | (point & 0x3F))};
  }

private slots:
  void theFirstCharacterOfValidUtf8_data() {
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<int>("length"); // 0: not valid
    QTest::addColumn<uint>("codePoint");
    QTest::newRow("empty") << "" << 0 << 0u;
    QTest::newRow("ASCII") << "41" << 1 << 0x41u;
    QTest::newRow("NUL") << "00" << 1 << 0u;
    QTest::newRow("two bytes") << "c3a9" << 2 << 0xE9u;
    QTest::newRow("three bytes") << "e38182" << 3 << 0x3042u;
    QTest::newRow("four bytes") << "f09f9880" << 4 << 0x1F600u;
    QTest::newRow("the last code point") << "f48fbfbf" << 4 << 0x10FFFFu;
    QTest::newRow("a character, then more") << "e3818262" << 3 << 0x3042u;
    QTest::newRow("overlong NUL") << "c080" << 0 << 0u;
    QTest::newRow("overlong, two bytes") << "c1bf" << 0 << 0u;
    QTest::newRow("overlong, three bytes") << "e09fbf" << 0 << 0u;
    QTest::newRow("overlong, four bytes") << "f08fbfbf" << 0 << 0u;
    QTest::newRow("the first three-byte form") << "e0a080" << 3 << 0x800u;
    QTest::newRow("before the surrogates") << "ed9fbf" << 3 << 0xD7FFu;
    QTest::newRow("the first surrogate") << "eda080" << 0 << 0u;
    QTest::newRow("the last surrogate") << "edbfbf" << 0 << 0u;
    QTest::newRow("after the surrogates") << "ee8080" << 3 << 0xE000u;
    QTest::newRow("past U+10FFFF") << "f4908080" << 0 << 0u;
    QTest::newRow("lead byte past U+10FFFF") << "f5808080" << 0 << 0u;
    QTest::newRow("five-byte lead") << "f888808080" << 0 << 0u;
    QTest::newRow("FE") << "fe" << 0 << 0u;
    QTest::newRow("FF") << "ff" << 0 << 0u;
    QTest::newRow("lone continuation") << "80" << 0 << 0u;
    QTest::newRow("cut short, two of three") << "e381" << 0 << 0u;
    QTest::newRow("cut short, three of four") << "f09f98" << 0 << 0u;
    QTest::newRow("cut short, lead alone") << "c3" << 0 << 0u;
    QTest::newRow("ASCII where a continuation is due") << "c328" << 0 << 0u;
    QTest::newRow("a new lead where a continuation is due") << "e3c381" << 0 << 0u;
  }
  void theFirstCharacterOfValidUtf8() {
    QFETCH(QString, bytes);
    const Utf8Character character = FirstUtf8Character(Bytes(bytes));
    QTEST(int(character.length), "length");
    QTEST(uint(character.codePoint), "codePoint");
  }

  // Every code point but the surrogates is read back from its shortest form.
  void everyCodePointReadsBack() {
    for (char32_t point = 0; point <= 0x10FFFF; ++point) {
      const std::string bytes = Encoded(point);
      const Utf8Character character = FirstUtf8Character(bytes);
      const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
      if (character.length != (surrogate ? 0 : bytes.size()) || (!surrogate && character.codePoint != point))
        QFAIL(qPrintable(QString("U+%1 read as length %2, U+%3")
                             .arg(uint(point), 4, 16, QChar('0'))
                             .arg(character.length)
                             .arg(uint(character.codePoint), 4, 16, QChar('0'))));
    }
  }

  void trimmed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("blanks");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("empty") << ""
                           << " "
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << " "
                                 << "";
    QTest::newRow("both ends") << "  D0 = 2s "
                               << " "
                               << "D0 = 2s";
    QTest::newRow("nothing to trim") << "a b"
                                     << " "
                                     << "a b";
    QTest::newRow("one character") << " x "
                                   << " "
                                   << "x";
    QTest::newRow("a tab is no space") << "\tx "
                                       << " "
                                       << "\tx";
    QTest::newRow("blanks of a line") << " \tx\r\n"
                                      << " \t\r\n"
                                      << "x";
  }
  void trimmed() {
    QFETCH(QString, text);
    QFETCH(QString, blanks);
    const std::string bytes = text.toStdString();
    QTEST(QString::fromStdString(std::string(Trimmed(bytes, blanks.toStdString()))), "trimmed");
  }
};

QTEST_APPLESS_MAIN(tst_ByteText)
#include "tst_bytetext.moc"
