// SPDX-License-Identifier: MIT
#include "patternwords.h"

#include "bytetext/bytetext.h"
#include "script/scriptfile.h"

// Builds the Japanese texts that the step editor shows or gives to a screen reader. The functions
// keep no state and work from their arguments alone. Columns come in counted from 0 and are
// printed from 1, while a line keeps its number from 0 as in "D0". A label made by LineLabel is
// what CellName expects as its line.
QString UnplainNumberText(const UnplainNumber& number) {
  const QString where =
      QString::fromUtf8("%1 行目 %2 文字目: ").arg(number.position.line).arg(number.position.column);
  if (!number.isDelay)
    return where + QString::fromUtf8("値 %1 は 0～255 の範囲外です (ﾎﾟｰﾄには下位 8 ﾋﾞｯﾄの %2 が出ます)。")
                       .arg(number.number)
                       .arg(LowByte(number.number));
  if (number.number < 0)
    return where + QString::fromUtf8("待ち %1 は負の数です (待ちません)。").arg(number.number);
  return where + QString::fromUtf8("待ち %1 は 1 ｽﾃｯﾌﾟの上限 %2 を超えています。")
                     .arg(number.number)
                     .arg(MAX_STEP_WAIT);
}

QString TooLargeEditText() {
  return QString::fromUtf8("ｽｸﾘﾌﾟﾄが上限の %1 ｷﾛﾊﾞｲﾄより大きくなるため、この編集はしませんでした。")
      .arg(MAX_SCRIPT_FILE_SIZE / 1024);
}

QString StepName(int column) { return QString::fromUtf8("ｽﾃｯﾌﾟ %1").arg(column + 1); }

// The line indexes the names unchecked, so it must be within their range.
QString LineLabel(const LineNames& names, int line) {
  const std::string& name = names[static_cast<std::size_t>(line)];
  const QString own = QStringLiteral("D%1").arg(line);
  return name.empty() ? own : own + " " + QString::fromStdString(name);
}

QString CellName(const QString& line, int column, bool lit) {
  return QString::fromUtf8("%1 ｽﾃｯﾌﾟ %2 %3")
      .arg(line)
      .arg(column + 1)
      .arg(QString::fromUtf8(lit ? "点灯" : "消灯"));
}

QString WaitName(int column, std::int32_t wait) {
  return QString::fromUtf8("ｽﾃｯﾌﾟ %1 の待ち %2").arg(column + 1).arg(wait);
}

// The unit follows from the size: 1.5 s gives "1.5s", and 0.25 ms gives "250µs".
QString DurationText(std::chrono::nanoseconds length) {
  const double seconds = std::chrono::duration<double>(length).count();
  if (seconds >= 1)
    return QStringLiteral("%1s").arg(QString::number(seconds, 'g', 4));
  const double milliseconds = seconds * 1000;
  // Zero is caught here, or it would fall through to microseconds.
  if (milliseconds >= 1 || milliseconds == 0)
    return QStringLiteral("%1ms").arg(QString::number(milliseconds, 'g', 3));
  return QString::fromUtf8("%1µs").arg(QString::number(milliseconds * 1000, 'g', 3));
}
