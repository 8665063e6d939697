// SPDX-License-Identifier: MIT
// The step editor's mouse and keys on the grid, its playing and its recording.
#include "pattern/patternwindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int LINES = 8;
// Recording sessions' edits merge into one undo step each, counted from here.
constexpr int RECORDING_MERGE_IDS = 1000;

} // namespace

bool CPatternWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_grid && event->type() == QEvent::KeyPress)
    return TakeGridKey(static_cast<QKeyEvent*>(event));
  if (watched != m_grid->viewport() || m_readOnly || m_playing || m_recording)
    return QDialog::eventFilter(watched, event);
  // Only the mouse's events are taken: each is a QMouseEvent.
  const auto mouse = [event] { return static_cast<QMouseEvent*>(event); };
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    const QModelIndex cell = m_grid->indexAt(mouse()->position().toPoint());
    if (mouse()->button() != Qt::LeftButton || !cell.isValid() || cell.row() >= LINES)
      break;
    m_grid->setCurrentCell(cell.row(), cell.column(), QItemSelectionModel::ClearAndSelect);
    const auto step = static_cast<std::size_t>(cell.column());
    m_beforeDrag = m_steps;
    m_dragFrom = std::pair(cell.row(), cell.column());
    m_dragPaint = !((m_steps[step].lamps >> cell.row()) & 1);
    m_steps = SetLamp(m_steps, step, cell.row(), m_dragPaint);
    FillColumn(cell.column());
    return true;
  }
  case QEvent::MouseMove: {
    if (!m_dragFrom)
      break;
    const QModelIndex cell = m_grid->indexAt(mouse()->position().toPoint());
    // Along the first cell's row or its column only.
    if (!cell.isValid() || cell.row() >= LINES ||
        (cell.row() != m_dragFrom->first && cell.column() != m_dragFrom->second))
      return true;
    m_steps = SetLamp(m_steps, static_cast<std::size_t>(cell.column()), cell.row(), m_dragPaint);
    FillColumn(cell.column());
    return true;
  }
  case QEvent::MouseButtonRelease: {
    if (!m_dragFrom)
      break;
    m_dragFrom.reset();
    const PatternSteps painted = std::move(m_steps);
    m_steps = std::move(m_beforeDrag);
    Edit(QString::fromUtf8("点灯の切り替え"), painted);
    return true;
  }
  default:
    break;
  }
  return QDialog::eventFilter(watched, event);
}

bool CPatternWindow::TakeGridKey(QKeyEvent* key) {
  // A wait being typed takes its keys itself: they reach its editor, not the grid.
  if (m_readOnly || m_recording)
    return false;
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  switch (key->key()) {
  case Qt::Key_Space:
    if (modifiers != Qt::NoModifier || m_grid->currentRow() < 0 || m_grid->currentRow() >= LINES ||
        m_grid->currentColumn() < 0)
      return false;
    OnToggleCell(m_grid->currentRow(), static_cast<std::size_t>(m_grid->currentColumn()));
    return true;
  case Qt::Key_Plus:
  case Qt::Key_Equal:
    OnChangeWaits(1);
    return true;
  case Qt::Key_Minus:
    OnChangeWaits(-1);
    return true;
  default:
    return false;
  }
}

void CPatternWindow::closeEvent(QCloseEvent* event) {
  if (m_playing) {
    // The play is still on the stack: the window stays until it returns.
    event->ignore();
    OnStop();
    return;
  }
  OnRecord(false);
  QDialog::closeEvent(event);
}

void CPatternWindow::reject() {
  if (m_playing) {
    OnStop();
    return;
  }
  // Hidden, it would go on taking the main window's presses into the box unseen.
  OnRecord(false);
  QDialog::reject();
}

void CPatternWindow::OnPlay() { Play({0, m_steps.size()}, false); }

void CPatternWindow::OnPlayFromStep() {
  const std::size_t first = std::min(SelectedSteps().first, m_steps.size());
  Play({first, m_steps.size() - first}, false);
}

void CPatternWindow::OnPlayLoop() { Play(SelectedSteps(), true); }

void CPatternWindow::OnStop() {
  if (m_playing)
    m_host.stop();
}

void CPatternWindow::Play(StepSpan span, bool loop) {
  span.count = std::min(span.count, m_steps.size() - std::min(span.first, m_steps.size()));
  if (m_playing || m_recording || span.count == 0)
    return;
  const auto first = m_steps.begin() + static_cast<std::ptrdiff_t>(span.first);
  const std::string text = WritePattern(PatternSteps(first, first + static_cast<std::ptrdiff_t>(span.count)));
  // Where each step's value is read, to tell from a write which step it is.
  m_playOffsets.clear();
  for (const ScriptStep& step : ScriptSteps(text))
    if (step.kind == ScriptStep::Kind::Write && !step.endsRun)
      m_playOffsets.push_back(step.offset);
  m_playFirst = span.first;
  m_playing = true;
  EnableCommands();
  m_frame.start();
  struct EndOfPlay {
    CPatternWindow& window;
    ~EndOfPlay() {
      window.m_playing = false;
      window.m_playingStep = -1;
      window.m_frame.stop();
      window.ShowPlayingStep();
      window.EnableCommands();
    }
  } const endOfPlay{*this};
  m_host.play(text, loop, [this](std::size_t offset) {
    const auto found = std::upper_bound(m_playOffsets.begin(), m_playOffsets.end(), offset);
    const auto index =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(found - m_playOffsets.begin() - 1, 0));
    m_playingStep = static_cast<int>(m_playFirst + index);
  });
}

void CPatternWindow::ShowPlayingStep() {
  const int now = m_playingStep;
  if (now == m_shownPlaying)
    return;
  const int before = m_shownPlaying;
  m_shownPlaying = now;
  for (int row = 0; row <= WAIT_ROW; ++row) {
    PaintCell(row, before);
    PaintCell(row, now);
  }
  if (QTableWidgetItem* item = m_grid->item(0, now))
    m_grid->scrollToItem(item);
}

std::int32_t CPatternWindow::UnitsSince(std::chrono::nanoseconds unit) const {
  if (unit.count() <= 0)
    return 0;
  const auto elapsed = std::chrono::nanoseconds(m_sinceLastPress.nsecsElapsed());
  return static_cast<std::int32_t>(std::min<std::int64_t>((elapsed + unit / 2) / unit, MAX_STEP_WAIT));
}

void CPatternWindow::OnRecord(bool on) {
  if (QToolButton* record = Button("record"); record->isChecked() != on)
    record->setChecked(on); // calls back with the same state
  if (on == m_recording)
    return;
  if (on) {
    const auto unit = m_host.unitLength ? m_host.unitLength() : std::nullopt;
    m_recordUnit = unit ? *unit : m_host.spinUnitLength();
    m_lastRecorded.reset();
    m_recordByte = 0;
    ++m_recordSession;
    m_recording = true;
  } else {
    // The last press's step lasts until the recording ends.
    if (m_lastRecorded && *m_lastRecorded < m_steps.size())
      Edit(QString::fromUtf8("記録"), SetWaits(m_steps, {*m_lastRecorded, 1}, UnitsSince(m_recordUnit)),
           RECORDING_MERGE_IDS + m_recordSession);
    m_recording = false;
  }
  EnableCommands();
}

void CPatternWindow::OnRecordedPress(std::uint8_t value) {
  if (!m_recording)
    return;
  PatternSteps after = m_steps;
  if (m_lastRecorded && *m_lastRecorded < after.size())
    after[*m_lastRecorded].wait = UnitsSince(m_recordUnit);
  m_sinceLastPress.restart();
  after.push_back({value, 0});
  m_recordByte = value;
  m_lastRecorded = after.size() - 1;
  const int mergeId = RECORDING_MERGE_IDS + m_recordSession;
  // A step of the same lamps as before still changes the text: its wait and a new item.
  PushText(QString::fromUtf8("記録"), WritePattern(after), mergeId);
}
