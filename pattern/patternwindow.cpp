// SPDX-License-Identifier: MIT
#include "pattern/patternwindow.h"

#include "framework/boxtext.h"
#include "framework/dialogunits.h"
#include "patternwords.h"
#include "script/scriptfile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// Shows a script as a grid with one column per step and lets the user edit it, keeping the
// script's text as the authority. Load reads text into m_steps and fills the grid from them. An
// edit runs the other way: Edit turns the changed steps into text, PushText puts a command on the
// undo stack, and its redo calls Show, which writes the script box and loads the same text again.
// m_writing marks the window's own changes so that signals from box and grid don't come back as
// edits, and m_writtenText is what a changed box is compared with.
constexpr int LINES = 8;

// Lamps drawn as the lamp panel draws them: lit red, dark brown.
class LampDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The rows below the lamps hold text and are left to the standard painting.
    if (index.row() >= LINES) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    painter->save();
    const QVariant background = index.data(Qt::BackgroundRole);
    // The selection goes before the cell's own background, so a selected cell doesn't show the
    // playing mark.
    if (option.state & QStyle::State_Selected)
      painter->fillRect(option.rect, option.palette.highlight());
    else if (background.isValid())
      painter->fillRect(option.rect, background.value<QBrush>());
    painter->setRenderHint(QPainter::Antialiasing);
    const bool lit = index.data(Qt::UserRole).toBool();
    painter->setPen(QPen(Qt::darkGray, 1.5));
    painter->setBrush(lit ? QColor(255, 70, 40) : QColor(90, 40, 35));
    // The smaller side less 6 leaves a margin of 3 on each side: a cell of 46 by 26 gets a circle
    // of 20.
    const int diameter = std::min(option.rect.width(), option.rect.height()) - 6;
    painter->drawEllipse(
        QRect(option.rect.center() - QPoint(diameter / 2, diameter / 2), QSize(diameter, diameter)));
    // The base class is not called for lamp cells, so the focus frame has to be drawn here or
    // keyboard users would lose sight of the current cell.
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(option.palette.highlightedText(), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
  }
};

} // namespace

// An edit as the undo stack keeps it: the box's exact text before and after, from which
// the steps are read again.
class CPatternWindow::StepsCommand final : public QUndoCommand {
public:
  // Building a command changes nothing yet; the stack calls redo when the command is pushed, and
  // that first redo makes the edit.
  StepsCommand(CPatternWindow& window, const QString& name, std::string before, std::string after,
               int mergeId)
      : QUndoCommand(name), m_window(window), m_before(std::move(before)), m_after(std::move(after)),
        m_mergeId(mergeId) {}

  void redo() override { m_window.Show(m_after); }
  void undo() override { m_window.Show(m_before); }
  // The stack tries to merge two neighbouring commands only when their ids are equal and not -1.
  int id() const override { return m_mergeId; }
  // Keeps its own m_before and takes the later m_after: A to B followed by B to C becomes A to C,
  // so one undo goes back to A. The cast relies on equal ids belonging to StepsCommand objects
  // alone.
  bool mergeWith(const QUndoCommand* other) override {
    m_after = static_cast<const StepsCommand*>(other)->m_after;
    return true;
  }

private:
  CPatternWindow& m_window;
  std::string m_before;
  std::string m_after;
  int m_mergeId;
};

CPatternWindow::CPatternWindow(QWidget* owner, PatternWindowHost host)
    : QDialog(owner), m_host(std::move(host)), m_grid(new QTableWidget(this)), m_notice(new QLabel(this)),
      m_undo(new QUndoStack(this)) {
  setWindowTitle(QString::fromUtf8(PATTERN_WINDOW_CAPTION));
  setFont(DialogFont());
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  // The buttons must exist before Load below, whose EnableCommands sets the state of each.
  MakeButtons(layout);
  m_grid->setItemDelegate(new LampDelegate(m_grid));
  m_grid->setAccessibleName(QString::fromUtf8("ﾊﾟﾀｰﾝ"));
  m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed |
                          QAbstractItemView::EditKeyPressed);
  m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  m_grid->horizontalHeader()->setDefaultSectionSize(46);
  m_grid->horizontalHeader()->setMinimumSectionSize(46);
  m_grid->verticalHeader()->setDefaultSectionSize(26);
  // The rows are fixed here; FillGrid changes just the number of columns and the labels.
  m_grid->setRowCount(TIME_ROW + 1);
  // Mouse events reach the viewport and key events the table itself, so the filter sits on both.
  m_grid->viewport()->installEventFilter(this);
  m_grid->installEventFilter(this);
  connect(m_grid->verticalHeader(), &QHeaderView::sectionClicked, this,
          [this](int row) { OnLineButton(row); });
  // While recording, the keys 0 to 7 are the lamp buttons of D0 to D7.
  for (int line = 0; line < LINES; ++line) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_0 + line), this);
    // An enabled shortcut would take the digit before the grid sees it, and a wait could no longer
    // be typed into its cell. EnableCommands turns these on for a recording.
    key->setEnabled(false);
    connect(key, &QShortcut::activated, this, [this, line] { OnLineButton(line); });
    m_lineKeys.push_back(key);
  }
  connect(m_grid->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
          [this](int) { OnToggleColumns(); });
  // The signal also comes when code sets an item, which m_writing tells apart from typing.
  connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (m_writing || item->row() != WAIT_ROW)
      return;
    bool number = false;
    // Text that is no number leaves the flag false, and the column is then filled again from
    // m_steps, which drops what was typed.
    const qlonglong wait = item->data(Qt::EditRole).toString().toLongLong(&number);
    // Taken now because the item may have been replaced by the time the deferred call runs. The
    // steps may have changed too, hence the test of the column there.
    const int column = item->column();
    // After the editor has closed: the edit fills the grid anew.
    QTimer::singleShot(0, this, [this, number, wait, column] {
      if (number)
        Edit(QString::fromUtf8("待ちの変更"), SetWaits(m_steps, {static_cast<std::size_t>(column), 1}, wait));
      else if (static_cast<std::size_t>(column) < m_steps.size())
        FillColumn(column);
    });
  });
  layout->addWidget(m_grid, 1);
  m_notice->setWordWrap(true);
  m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(m_notice);
  m_frame.setInterval(std::chrono::milliseconds(16));
  connect(&m_frame, &QTimer::timeout, this, &CPatternWindow::ShowPlayingStep);
  // Each push, undo, redo or clear that moves the index may change whether undo and redo are
  // possible.
  connect(m_undo, &QUndoStack::indexChanged, this, &CPatternWindow::EnableCommands);
  connect(m_host.scriptBox.data(), &QPlainTextEdit::textChanged, this, [this] {
    if (!m_writing)
      ReadScriptBox();
  });
  for (const auto& [button, value] : m_host.valueButtons)
    connect(button, &QAbstractButton::clicked, this, [this, value = value] {
      if (m_recording)
        OnRecordedPress(value);
    });
  // Load is called directly because ReadScriptBox returns early when the text equals
  // m_writtenText: an empty box would leave the notice and the buttons unset.
  Load(BytesFromBoxText(m_host.scriptBox->toPlainText()));
  resize(640, 380);
  // Keys go to the grid from the start.
  if (!m_steps.empty())
    m_grid->setCurrentCell(0, 0);
  m_grid->setFocus();
}

CPatternWindow::~CPatternWindow() {
  // The stack, a child, says it is emptied as it goes, after the buttons are gone; an open
  // editor gives its text as it goes.
  m_undo->disconnect(this);
  m_grid->disconnect(this);
}

// The name given to add is a key: Button finds a button by it, and EnableCommands chooses the rule
// for it by the same string. A renamed button must be renamed there as well, or it falls under the
// last, general rule.
void CPatternWindow::MakeButtons(QVBoxLayout* layout) {
  const auto add = [this](QHBoxLayout* row, const char* name, const char* text, const QKeySequence& keys,
                          const std::function<void()>& command) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromUtf8(text));
    // A click leaves the focus in the grid, so the keyboard goes on working on the same cell.
    button->setFocusPolicy(Qt::TabFocus);
    if (!keys.isEmpty()) {
      // A key acts only while its button does, and is left to the grid's editor otherwise.
      auto* shortcut = new QShortcut(keys, button);
      connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
      // As a menu shows a key: after a tab.
      button->setToolTip(button->text() + "\t" + keys.toString(QKeySequence::NativeText));
    }
    connect(button, &QToolButton::clicked, this, command);
    row->addWidget(button);
    m_buttons.push_back(button);
    return button;
  };
  auto* edits = new QHBoxLayout;
  add(edits, "insert", "挿入", Qt::Key_Insert, [this] { OnInsertStep(); });
  add(edits, "delete", "削除", Qt::Key_Delete, [this] { OnDeleteSteps(); });
  add(edits, "duplicate", "複製", Qt::CTRL | Qt::Key_D, [this] { OnDuplicateSteps(); });
  add(edits, "left", "←移動", Qt::ALT | Qt::Key_Left, [this] { OnMoveSteps(-1); });
  add(edits, "right", "移動→", Qt::ALT | Qt::Key_Right, [this] { OnMoveSteps(1); });
  add(edits, "copy", "ｺﾋﾟｰ", QKeySequence::Copy, [this] { OnCopy(); });
  add(edits, "paste", "貼り付け", QKeySequence::Paste, [this] { OnPaste(); });
  add(edits, "repeat", "繰り返し...", Qt::CTRL | Qt::Key_R, [this] {
    bool ok = false;
    // Starts at 2 and takes 2 to 100, as one time would change nothing. Cancel leaves ok false.
    const int times = QInputDialog::getInt(
        this, windowTitle(), QString::fromUtf8("選択したｽﾃｯﾌﾟを何回並べますか:"), 2, 2, 100, 1, &ok);
    if (ok)
      OnRepeat(times);
  });
  add(edits, "row", "行反転", Qt::CTRL | Qt::Key_Space, [this] { OnLineButton(m_grid->currentRow()); });
  add(edits, "column", "列反転", Qt::SHIFT | Qt::Key_Space, [this] { OnToggleColumns(); });
  add(edits, "undo", "元に戻す", QKeySequence::Undo, [this] { m_undo->undo(); });
  add(edits, "redo", "やり直し", Qt::CTRL | Qt::Key_Y, [this] { m_undo->redo(); });
  edits->addStretch();
  layout->addLayout(edits);
  auto* runs = new QHBoxLayout;
  add(runs, "play", "再生", Qt::Key_F5, [this] { OnPlay(); });
  add(runs, "playFrom", "ここから再生", Qt::SHIFT | Qt::Key_F5, [this] { OnPlayFromStep(); });
  add(runs, "loop", "範囲をﾙｰﾌﾟ再生", Qt::CTRL | Qt::Key_F5, [this] { OnPlayLoop(); });
  add(runs, "stop", "停止", Qt::Key_Escape, [this] { OnStop(); });
  // The click command is empty because the work hangs on toggled, which also comes when code
  // changes the checked state.
  QToolButton* record = add(runs, "record", "記録", Qt::CTRL | Qt::Key_E, [] {});
  record->setCheckable(true);
  connect(record, &QToolButton::toggled, this, [this](bool on) { OnRecord(on); });
  add(runs, "rewrite", "書き直す...", {}, [this] { OnRewrite(); });
  runs->addStretch();
  layout->addLayout(runs);
}

// Gives null for a name that no button has.
QToolButton* CPatternWindow::Button(const char* name) const {
  for (QToolButton* button : m_buttons)
    if (button->objectName() == QLatin1String(name))
      return button;
  return nullptr;
}

// Called for changes of the box that the window did not make itself. The signal can come without a
// change of text, for example for formatting, and the undo stack is then kept.
void CPatternWindow::ReadScriptBox() {
  const std::string text = BytesFromBoxText(m_host.scriptBox->toPlainText());
  if (text == m_writtenText)
    return;
  // Each command holds a whole text, so undoing past a foreign change would overwrite that change.
  m_undo->clear();
  // A recording goes on after the new text's steps: its last press's step is gone.
  m_lastRecorded.reset();
  Load(text);
}

// Takes text in without touching the box or the undo stack, so undo and redo can use it too. The
// steps and m_readOnly must be set before the grid is filled and the buttons are switched, since
// both read them.
void CPatternWindow::Load(const std::string& text) {
  const PatternReading reading = ReadPattern(text);
  m_writtenText = text;
  m_steps = reading.steps;
  m_readOnly = !reading.Editable();
  ShowReadOnly(reading);
  FillGrid();
  EnableCommands();
}

void CPatternWindow::ShowReadOnly(const PatternReading& reading) {
  if (reading.Editable()) {
    m_notice->setText(QString::fromUtf8("ｸﾘｯｸかｽﾍﾟｰｽ ｷｰで点灯と消灯を切り替えます。"));
    return;
  }
  QStringList why;
  // The reading's warnings come first, then the numbers out of range, one reason to a line.
  for (const TraceWarning& warning : reading.warnings)
    why << m_host.warningText(warning);
  for (const UnplainNumber& number : reading.unplain)
    why << UnplainNumberText(number);
  m_notice->setText(QString::fromUtf8("このｽｸﾘﾌﾟﾄは書いたとおりには読み取られないため、編集できません。"
                                      "表示は実行されるとおりの内容です。\n") +
                    why.join('\n'));
}

// Derives every button's state from m_playing, m_recording, m_readOnly, the steps and the undo
// stack. It has to run again whenever one of these changes.
void CPatternWindow::EnableCommands() {
  const bool editing = !m_readOnly && !m_playing;
  for (QToolButton* button : m_buttons) {
    const QString name = button->objectName();
    if (name == "stop")
      button->setEnabled(m_playing);
    else if (name == "rewrite")
      button->setVisible(m_readOnly), button->setEnabled(m_readOnly && !m_playing);
    else if (name == "undo")
      button->setEnabled(!m_playing && m_undo->canUndo());
    else if (name == "redo")
      button->setEnabled(!m_playing && m_undo->canRedo());
    else if (name.startsWith("play") || name == "loop")
      button->setEnabled(!m_playing && !m_recording && !m_steps.empty());
    else if (name == "record" || name == "row")
      button->setEnabled(editing || m_recording);
    else
      button->setEnabled(editing && !m_recording);
  }
  m_grid->setEnabled(!m_playing);
  for (QShortcut* key : m_lineKeys)
    key->setEnabled(m_recording);
}

// Refuses a read-only script and an edit that changes no step, so neither leaves an entry on the
// undo stack. True means that the edit was made.
bool CPatternWindow::Edit(const QString& name, const PatternSteps& after, int mergeId) {
  return !m_readOnly && after != m_steps && PushText(name, WritePattern(after), mergeId);
}

// Doesn't test m_readOnly itself; that is up to the caller, as in Edit. The notice set on failure
// stays until the next Load replaces it.
bool CPatternWindow::PushText(const QString& name, std::string after, int mergeId) {
  // A text the box would save as a file too large to load again.
  if (after.size() > MAX_SCRIPT_FILE_SIZE) {
    m_notice->setText(TooLargeEditText());
    return false;
  }
  // The push runs redo before it returns, so box, grid and m_writtenText are already new
  // afterwards. The old m_writtenText is copied into the command before that.
  m_undo->push(new StepsCommand(*this, name, m_writtenText, std::move(after), mergeId));
  return true;
}

// A cheap test on the count alone, before any text is built. It can pass steps that are still too
// large, since one like "255,9999," takes nine characters, so PushText measures the finished text
// again.
bool CPatternWindow::MayFit(std::size_t count) {
  // Each step takes four characters at least: "0,0,".
  if (count <= MAX_SCRIPT_FILE_SIZE / 4)
    return true;
  m_notice->setText(TooLargeEditText());
  return false;
}

// The box's signal is ignored during the write, so the steps have to be loaded here.
void CPatternWindow::Show(const std::string& text) {
  WriteScriptBox(text);
  Load(text);
}

void CPatternWindow::WriteScriptBox(const std::string& text) {
  // Set even when the box is gone, so that the window goes on with the right text.
  m_writtenText = text;
  if (!m_host.scriptBox)
    return;
  // insertText sends textChanged before it returns. Without the flag, ReadScriptBox could take it
  // for a foreign change and clear the undo stack in the middle of its own command.
  m_writing = true;
  // As typed text: the box keeps its own undo, and the main window sees an edit.
  QTextCursor cursor(m_host.scriptBox->document());
  cursor.select(QTextCursor::Document);
  cursor.insertText(BoxTextFromBytes(text));
  m_writing = false;
}

void CPatternWindow::FillGrid() {
  m_writing = true;
  // Without a source of names every name is empty, and LineLabel then gives plain "D0" and so on.
  m_lineNames = m_host.lineNames ? m_host.lineNames() : LineNames{};
  QStringList rows;
  for (int line = 0; line < LINES; ++line)
    rows << LineLabel(m_lineNames, line);
  // Labels go to the rows in order, so these two must follow the lamp lines.
  rows << QString::fromUtf8("待ち") << QString::fromUtf8("時間");
  m_grid->setVerticalHeaderLabels(rows);
  const int columns = static_cast<int>(m_steps.size());
  m_grid->setColumnCount(columns);
  for (int column = 0; column < columns; ++column)
    FillColumn(column);
  m_grid->setRowHidden(TIME_ROW, !m_host.unitLength());
  m_writing = false;
}

void CPatternWindow::FillColumn(int column) {
  // Saved and restored rather than set to false at the end: within FillGrid that would drop the
  // guard after the first column.
  const bool writing = m_writing;
  m_writing = true;
  // The column is not checked here and must be below the number of steps.
  const PatternStep& step = m_steps[static_cast<std::size_t>(column)];
  auto* header = new QTableWidgetItem(QString::number(column + 1));
  header->setData(Qt::AccessibleTextRole, StepName(column));
  m_grid->setHorizontalHeaderItem(column, header);
  for (int line = 0; line < LINES; ++line) {
    auto* cell = new QTableWidgetItem;
    // Bit 0 is D0: lamps of 5, binary 101, light D0 and D2.
    const bool lit = (step.lamps >> line) & 1;
    // LampDelegate reads the lamp's state from this role.
    cell->setData(Qt::UserRole, lit);
    cell->setData(Qt::AccessibleTextRole, CellName(LineLabel(m_lineNames, line), column, lit));
    // Not editable, so double click and typing open no editor on a lamp. The wait cell below keeps
    // the default flags and can be edited.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_grid->setItem(line, column, cell);
    PaintCell(line, column);
  }
  auto* wait = new QTableWidgetItem(QString::number(step.wait));
  wait->setData(Qt::AccessibleTextRole, WaitName(column, step.wait));
  wait->setTextAlignment(Qt::AlignCenter);
  m_grid->setItem(WAIT_ROW, column, wait);
  auto* time = new QTableWidgetItem;
  // A unit of 500 µs and a wait of 3 give "1.5ms"; without a known unit the cell stays empty.
  if (const auto unit = m_host.unitLength ? m_host.unitLength() : std::nullopt)
    time->setText(DurationText(*unit * step.wait));
  time->setTextAlignment(Qt::AlignCenter);
  time->setFlags(Qt::ItemIsEnabled);
  m_grid->setItem(TIME_ROW, column, time);
  // PaintCell looks the item up in the grid, so this has to follow setItem.
  PaintCell(WAIT_ROW, column);
  m_writing = writing;
}

void CPatternWindow::PaintCell(int row, int column) {
  // An empty brush takes the mark away again once another column is playing.
  if (QTableWidgetItem* item = m_grid->item(row, column))
    item->setBackground(column == m_shownPlaying ? QBrush(QColor(255, 230, 140)) : QBrush());
}

// A range counts from two columns up: columns 2 to 4 give {2, 3}. Otherwise the current column is
// the selection, and without one the result is an empty span just after the last step.
StepSpan CPatternWindow::SelectedSteps() const {
  const QList<QTableWidgetSelectionRange> ranges = m_grid->selectedRanges();
  if (!ranges.isEmpty() && ranges.first().columnCount() > 1)
    return {static_cast<std::size_t>(ranges.first().leftColumn()),
            static_cast<std::size_t>(ranges.first().columnCount())};
  if (m_grid->currentColumn() < 0)
    return {m_steps.size(), 0};
  return {static_cast<std::size_t>(m_grid->currentColumn()), 1};
}

// Expects the grid to be filled already. An empty span or one that starts past the end leaves the
// selection as it is.
void CPatternWindow::SelectSteps(StepSpan span) {
  if (span.count == 0 || span.first >= m_steps.size())
    return;
  const int first = static_cast<int>(span.first);
  // Cut to the steps there are: {3, 5} with 6 steps selects columns 3 to 5.
  const int last = static_cast<int>(std::min(span.first + span.count, m_steps.size())) - 1;
  const int row = std::max(0, m_grid->currentRow());
  m_grid->clearSelection();
  // NoUpdate moves the current cell without selecting it; the whole columns are selected next.
  m_grid->setCurrentCell(row, first, QItemSelectionModel::NoUpdate);
  m_grid->setRangeSelected(QTableWidgetSelectionRange(0, first, TIME_ROW, last), true);
}
