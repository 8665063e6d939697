// SPDX-License-Identifier: MIT
// The step editor's edits of the selected steps, as its buttons and keys give them.
#include "pattern/patternwindow.h"

#include "framework/boxtext.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QToolButton>

void CPatternWindow::OnToggleCell(int line, std::size_t step) {
  if (step < m_steps.size())
    Edit(QString::fromUtf8("点灯の切り替え"),
         SetLamp(m_steps, step, line, !((m_steps[step].lamps >> line) & 1)));
}

void CPatternWindow::OnToggleRow(int line) {
  const StepSpan span = SelectedSteps().count > 1 ? SelectedSteps() : StepSpan{0, m_steps.size()};
  Edit(QString::fromUtf8("行の切り替え"), ToggleRow(m_steps, span, line));
}

void CPatternWindow::OnLineButton(int line) {
  if (line < 0 || line >= 8)
    return;
  if (!m_recording) {
    OnToggleRow(line);
    return;
  }
  // While recording a line's button is a lamp button: each press puts its line on or off.
  const auto byte = static_cast<std::uint8_t>(m_recordByte ^ (1u << line));
  if (m_host.write)
    m_host.write(byte);
  OnRecordedPress(byte);
}

void CPatternWindow::OnToggleColumns() {
  Edit(QString::fromUtf8("列の切り替え"), ToggleColumns(m_steps, SelectedSteps()));
}

void CPatternWindow::OnInsertStep() {
  const StepSpan span = SelectedSteps();
  const std::size_t at = span.count ? span.first + span.count : m_steps.size();
  const PatternStep blank{0, m_steps.empty() ? 100 : m_steps[at - 1].wait};
  if (Edit(QString::fromUtf8("ｽﾃｯﾌﾟの挿入"), InsertSteps(m_steps, at, std::span(&blank, 1))))
    SelectSteps({at, 1});
}

void CPatternWindow::OnDeleteSteps() {
  const StepSpan span = SelectedSteps();
  Edit(QString::fromUtf8("ｽﾃｯﾌﾟの削除"), DeleteSteps(m_steps, span));
  SelectSteps({std::min(span.first, m_steps.empty() ? 0 : m_steps.size() - 1), 1});
}

void CPatternWindow::OnDuplicateSteps() {
  const StepSpan span = SelectedSteps();
  if (Edit(QString::fromUtf8("ｽﾃｯﾌﾟの複製"), RepeatSteps(m_steps, span, 2)))
    SelectSteps({span.first + span.count, span.count});
}

void CPatternWindow::OnMoveSteps(int by) {
  const StepSpan span = SelectedSteps();
  Edit(QString::fromUtf8("ｽﾃｯﾌﾟの移動"), MoveSteps(m_steps, span, by));
  if (by < 0 ? span.first > 0 : span.first + span.count < m_steps.size())
    SelectSteps({by < 0 ? span.first - 1 : span.first + 1, span.count});
}

void CPatternWindow::OnChangeWaits(int by) {
  Edit(QString::fromUtf8("待ちの変更"), ChangeWaits(m_steps, SelectedSteps(), by));
}

void CPatternWindow::OnCopy() {
  const StepSpan span = SelectedSteps();
  if (span.count == 0)
    return;
  const auto first = m_steps.begin() + static_cast<std::ptrdiff_t>(span.first);
  const PatternSteps copied(first, first + static_cast<std::ptrdiff_t>(span.count));
  QApplication::clipboard()->setText(BoxTextFromBytes(WritePattern(copied)));
}

void CPatternWindow::OnPaste() {
  const std::string text = BytesFromBoxText(QApplication::clipboard()->text());
  if (!MayFit(text.size() / 4))
    return;
  const PatternReading pasted = ReadPattern(text);
  if (!pasted.Editable() || pasted.steps.empty()) {
    m_notice->setText(QString::fromUtf8("貼り付けられるのは「out 1,100,2,100」の形のｽﾃｯﾌﾟだけです。"));
    return;
  }
  const StepSpan span = SelectedSteps();
  const std::size_t at = span.count ? span.first + span.count : m_steps.size();
  if (Edit(QString::fromUtf8("貼り付け"), InsertSteps(m_steps, at, pasted.steps)))
    SelectSteps({at, pasted.steps.size()});
}

void CPatternWindow::OnRepeat(int times) {
  const StepSpan span = SelectedSteps();
  // Not built at all where it cannot fit.
  if (times > 1 && MayFit(m_steps.size() + std::min(span.count, m_steps.size()) * std::size_t(times - 1)))
    Edit(QString::fromUtf8("繰り返し"), RepeatSteps(m_steps, span, times));
}

void CPatternWindow::OnRewrite() {
  QMessageBox question(QMessageBox::Question, windowTitle(),
                       QString::fromUtf8("ｽｸﾘﾌﾟﾄを、実行されるとおりの内容に書き直しますか?\n"
                                         "書き直すと、ｽｸﾘﾌﾟﾄ欄は「out 値,待ち,...」の形になります。"),
                       QMessageBox::Yes | QMessageBox::Cancel, this);
  question.button(QMessageBox::Yes)->setText(QString::fromUtf8("書き直す"));
  question.button(QMessageBox::Cancel)->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
  question.setDefaultButton(QMessageBox::Cancel);
  if (question.exec() != QMessageBox::Yes)
    return;
  PushText(QString::fromUtf8("書き直し"), WritePattern(m_steps));
}
