// SPDX-License-Identifier: MIT
#include "scriptmarker.h"

#include "framework/boxtext.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThreadPool>
#include <QToolTip>
#include <algorithm>

namespace {

// After this pause in the typing the text is traced again.
constexpr int TRACE_PAUSE_MS = 150;

// Where each box position's character starts in the bytes BytesFromBoxText makes of the
// box's text, and where the bytes end.
std::vector<std::size_t> ByteStartsOf(const QString& text) {
  std::vector<std::size_t> starts;
  starts.reserve(static_cast<std::size_t>(text.size()) + 1);
  std::size_t bytes = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    starts.push_back(bytes);
    const char16_t unit = text[at].unicode();
    if (unit == '\n')
      bytes += 2; // CR LF
    else if (unit >= BYTE_ESCAPE_BASE && unit <= BYTE_ESCAPE_BASE + 0xFF)
      bytes += 1;
    else if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate())
      bytes += 4, starts.push_back(bytes), ++at; // the low half ends the character
    else
      bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  }
  starts.push_back(bytes);
  return starts;
}

// The box position of the character that holds a byte offset.
qsizetype BoxPositionOf(const std::vector<std::size_t>& byteStarts, std::size_t offset) {
  const auto after = std::upper_bound(byteStarts.begin(), byteStarts.end(), offset);
  return std::max<qsizetype>(0, (after - byteStarts.begin()) - 1);
}

} // namespace

namespace {

QString Place(const TextPosition& position) {
  return QString::fromUtf8("%1 行目 %2 文字目").arg(position.line).arg(position.column);
}

QString KindWord(bool isDelay) { return QString::fromUtf8(isDelay ? "待ち時間" : "値"); }

QString CauseWords(SlipCause cause, std::int64_t number) {
  switch (cause) {
  case SlipCause::ByteOrderMark:
    return QString::fromUtf8("ﾌｧｲﾙの先頭に BOM (ﾊﾞｲﾄ順ﾏｰｸ) があるため、ｷｰﾜｰﾄﾞの代わりに読み飛ばされます。"
                             "BOM なしの UTF-8 で保存してください。");
  case SlipCause::CommentLine:
    return QString::fromUtf8("# で始まる行から読まれています。読み取りはこの行もｽｸﾘﾌﾟﾄとして扱います。");
  case SlipCause::KeywordOnFurtherLine:
    return QString::fromUtf8("続きの行のｷｰﾜｰﾄﾞが値として読まれます。続きの行はｷｰﾜｰﾄﾞなしで書いてください。");
  case SlipCause::NoKeyword:
    return QString::fromUtf8(
        "最初の 4 文字はｷｰﾜｰﾄﾞとして読み飛ばされます。ｽｸﾘﾌﾟﾄは「out 」で始めてください。");
  case SlipCause::EndAfterLastDelay:
    return QString::fromUtf8("最後の待ち時間のあとでｽｸﾘﾌﾟﾄを終えてください。");
  case SlipCause::ValueTooLong:
    return QString::fromUtf8(
               "値は 3 桁までです。ﾎﾟｰﾄには下位 8 ﾋﾞｯﾄが出るので、%1 の代わりに %2 と書いてください。")
        .arg(number)
        .arg(number & 0xFF);
  case SlipCause::DelayTooLong:
    return QString::fromUtf8("待ち時間は 4 桁までです。");
  case SlipCause::ShortDelayBeforeLineBreak:
    return QString::fromUtf8(
               "改行の前の待ち時間が 1 桁か 2 桁です。改行の前にｺﾝﾏを置くか、待ち時間を 3 桁 (%1) "
               "で書いてください。")
        .arg(number < 0 ? -number : number, 3, 10, QChar('0'));
  case SlipCause::ShortValueAfterLongDelay:
    return QString::fromUtf8(
        "4 桁の待ち時間のあとで改行すると、次の行の値は 1～2 桁しか書けません。ｺﾝﾏのあとに同じ行で"
        "続けてください。");
  case SlipCause::ItemsOutOfShape:
  case SlipCause::None:
    break;
  }
  return QString::fromUtf8(
      "項目は「値,待ち時間」の形で、間にｺﾝﾏを 1 つずつ置き、値は 1～3 桁、待ち時間は 1～4 桁で"
      "書いてください。");
}

QString ReachWords(const std::optional<TextPosition>& backInStep) {
  if (!backInStep)
    return QString::fromUtf8("読み取り位置はｽｸﾘﾌﾟﾄの終わりまでずれたままです。");
  return QString::fromUtf8("%1で読み取り位置が正しい位置に戻ります。").arg(Place(*backInStep));
}

QString SlipWords(const TraceWarning& warning) {
  switch (warning.kind) {
  case SlipKind::ReadAsOther:
    return QString::fromUtf8("%1 %2 は %3 として読まれます (%4から読むため)。")
               .arg(KindWord(warning.writtenIsDelay), QString::fromStdString(warning.written))
               .arg(warning.numberRead)
               .arg(Place(warning.readAt)) +
           CauseWords(warning.cause, warning.causeNumber) + ReachWords(warning.backInStep);
  case SlipKind::ReadWithoutNumber:
    return QString::fromUtf8("数のないところから項目が %1 として読まれます。").arg(warning.numberRead) +
           CauseWords(warning.cause, warning.causeNumber) + ReachWords(warning.backInStep);
  case SlipKind::ExtraItem:
    return QString::fromUtf8(
               "最後の待ち時間のあとの改行から余分な項目が読まれ、最後の 0 の前に待ちなしで 0 を出力します"
               " (害はありません。最後の待ち時間を 1～3 桁にすると避けられます)。") +
           ReachWords(warning.backInStep);
  case SlipKind::CommentLine:
    break;
  }
  QStringList items;
  for (const ReadItem& item : warning.itemsRead)
    items << KindWord(item.isDelay) + " " + QString::number(item.number);
  return QString::fromUtf8("読み取りにｺﾒﾝﾄはありません。# で始まる行もｽｸﾘﾌﾟﾄとして読まれます。") +
         (items.isEmpty() ? QString::fromUtf8("この行から読まれる項目はありません。")
                          : QString::fromUtf8("この行からは %1 が読まれます。")
                                .arg(items.join(QString::fromUtf8("、")))) +
         QString::fromUtf8("ﾒﾓは別のﾌｧｲﾙに書いてください。");
}

} // namespace

QString WarningText(const TraceWarning& warning) {
  return Place(warning.position) + ": " + SlipWords(warning);
}

std::vector<OutOfStepMark> OutOfStepMarks(const QString& boxText) {
  const ScriptTrace trace = TraceScript(BytesFromBoxText(boxText));
  if (trace.warnings.empty())
    return {};
  const std::vector<std::size_t> byteStarts = ByteStartsOf(boxText);
  std::vector<OutOfStepMark> marks;
  marks.reserve(trace.warnings.size());
  for (const TraceWarning& warning : trace.warnings) {
    qsizetype start = BoxPositionOf(byteStarts, warning.startOffset);
    qsizetype end = std::max(start, BoxPositionOf(byteStarts, warning.endOffset));
    // Even a slip at a line break or the text's end gets a character to underline.
    if (end == start) {
      if (start < boxText.size())
        ++end;
      else if (start > 0)
        --start;
    }
    marks.push_back({start, end, WarningText(warning)});
  }
  return marks;
}

CScriptMarker::CScriptMarker(QPlainTextEdit* box, Tracer tracer)
    : QObject(box), m_box(box), m_tracer(std::move(tracer)) {
  m_pause.setSingleShot(true);
  m_pause.setInterval(TRACE_PAUSE_MS);
  connect(&m_pause, &QTimer::timeout, this, &CScriptMarker::StartTrace);
  connect(box, &QPlainTextEdit::textChanged, this, [this] {
    ++m_generation;
    m_pause.start();
  });
  box->viewport()->installEventFilter(this);
  // An empty box has no marks to show or take away: traced once it has text.
  if (!box->document()->isEmpty())
    m_pause.start();
}

void CScriptMarker::StartTrace() {
  if (m_tracing)
    return; // traced again when the trace in progress ends
  m_tracing = true;
  const std::uint64_t generation = m_generation;
  // The job keeps only what it was given: the dialog may be gone when it ends, and its
  // result is then dropped on the main thread.
  QThreadPool::globalInstance()->start(
      [tracer = m_tracer, text = m_box->toPlainText(), self = QPointer<CScriptMarker>(this), generation] {
        std::vector<OutOfStepMark> marks = tracer(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, marks = std::move(marks)]() mutable {
              if (self)
                self->OnTraced(generation, std::move(marks));
            },
            Qt::QueuedConnection);
      });
}

void CScriptMarker::OnTraced(std::uint64_t generation, std::vector<OutOfStepMark> marks) {
  m_tracing = false;
  if (generation == m_generation)
    Show(std::move(marks));
  else if (!m_pause.isActive())
    StartTrace();
}

void CScriptMarker::Show(std::vector<OutOfStepMark> marks) {
  QTextCharFormat underline;
  underline.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  underline.setUnderlineColor(Qt::red);
  QList<QTextEdit::ExtraSelection> selections;
  selections.reserve(static_cast<qsizetype>(marks.size()));
  for (const OutOfStepMark& mark : marks) {
    QTextCursor cursor(m_box->document());
    cursor.setPosition(static_cast<int>(mark.start));
    cursor.setPosition(static_cast<int>(mark.end), QTextCursor::KeepAnchor);
    selections.append({cursor, underline});
  }
  m_box->setExtraSelections(selections);
  m_marks = std::move(marks);
}

QString CScriptMarker::WarningAt(qsizetype position) const {
  QStringList warnings;
  for (const OutOfStepMark& mark : m_marks)
    if (mark.start <= position && position < mark.end)
      warnings << mark.warning;
  return warnings.join('\n');
}

bool CScriptMarker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip)
    return QObject::eventFilter(watched, event);
  auto* help = static_cast<QHelpEvent*>(event);
  // The character under the pointer: the cursor position nearest the pointer may stand
  // after it.
  QTextCursor cursor = m_box->cursorForPosition(help->pos());
  const QRect before = m_box->cursorRect(cursor);
  const qsizetype position = cursor.position() - (help->pos().x() < before.x() ? 1 : 0);
  const QString warning = WarningAt(position);
  if (warning.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), warning, m_box->viewport());
  return true;
}
