// SPDX-License-Identifier: MIT
#include "framework/boxtext.h"

#include "bytetext/utf8.h"

namespace {

// The 256 code points that stand for one raw byte each.
constexpr bool IsByteEscape(char32_t codePoint) {
  return codePoint >= BYTE_ESCAPE_BASE && codePoint <= BYTE_ESCAPE_BASE + 0xFF;
}

bool ShownAsText(char32_t codePoint) {
  if (codePoint < 0x20)
    return codePoint == '\t';
  // The escapes themselves, the separators a text box turns into line breaks, and the
  // no-break space, which a text box gives back as a blank.
  if (IsByteEscape(codePoint))
    return false;
  // A text box drops the byte-order mark, keeps U+FDD0 and U+FDD1 as its own block and
  // frame markers, and U+FFFC for embedded objects; the other non-characters are escaped
  // with them, so that no future box turns them into something else either.
  if (codePoint == 0xFEFF || codePoint == 0xFFFC || (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) ||
      (codePoint & 0xFFFE) == 0xFFFE)
    return false;
  return codePoint != 0x2028 && codePoint != 0x2029 && codePoint != 0xA0;
}

void AppendEscaped(QString& text, std::string_view bytes) {
  for (const char c : bytes)
    text += QChar(static_cast<char16_t>(BYTE_ESCAPE_BASE + static_cast<unsigned char>(c)));
}

} // namespace

QString BoxTextFromBytes(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.compare(at, 2, "\r\n") == 0) {
      text += QChar('\n');
      at += 2;
      continue;
    }
    const auto [length, codePoint] = FirstUtf8Character(bytes.substr(at));
    if (length == 0) {
      AppendEscaped(text, bytes.substr(at, 1));
      at += 1;
    } else if (!ShownAsText(codePoint)) {
      AppendEscaped(text, bytes.substr(at, length));
      at += length;
    } else {
      text += QString::fromUcs4(&codePoint, 1);
      at += length;
    }
  }
  return text;
}

std::string BytesFromBoxText(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at].unicode();
    if (unit == '\n') {
      bytes += "\r\n";
    } else if (IsByteEscape(unit)) {
      bytes += static_cast<char>(unit - BYTE_ESCAPE_BASE);
    } else {
      // Runs of ordinary characters go through Qt's UTF-8 encoder.
      qsizetype end = at;
      while (end < text.size() && text[end] != QChar('\n') && !IsByteEscape(text[end].unicode()))
        ++end;
      bytes += text.mid(at, end - at).toStdString();
      at = end - 1;
    }
  }
  return bytes;
}
