// SPDX-License-Identifier: MIT
#pragma once

#include "linenames/linenames.h"
#include "pattern/patternedits.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;
class QShortcut;
class QTableWidget;
class QUndoStack;

// What the step editor uses of the main window it belongs to.
struct PatternWindowHost {
  // The script box it edits: it opens on its text and writes each edit back into it.
  QPointer<QPlainTextEdit> scriptBox;
  // A warning of the trace in the words the script box shows it with.
  std::function<QString(const TraceWarning&)> warningText;
  // Plays a script text through the main window's run, returning after its final 0: once
  // as the main window's button plays, or in a loop until stopped. onWrite is called on
  // the run's thread with the offset of each value the run writes.
  std::function<void(const std::string& text, bool loop,
                     const std::function<void(std::size_t offset)>& onWrite)>
      play;
  // Ends the run in progress, as 「停止」 in the system menu does.
  std::function<void()> stop;
  // Puts a byte on the port: the lamp buttons pressed while recording.
  std::function<void(std::uint8_t byte)> write;
  // How long a delay unit lasts: the setting's duration; none for the busy spin.
  std::function<std::optional<std::chrono::nanoseconds>()> unitLength;
  // How long a spin unit lasts on this machine, measured: what recording counts in.
  std::function<std::chrono::nanoseconds()> spinUnitLength;
  // The user's names of the lines, shown beside D0 to D7; none when not given.
  std::function<LineNames()> lineNames;
  // The main window's buttons that put a value on the port; while recording, each press
  // is a step.
  std::vector<std::pair<QAbstractButton*, std::uint8_t>> valueButtons;
};

// 「ﾊﾟﾀｰﾝ編集」: the script box's text as a grid of eight lines D0 to D7 by one column per
// step, each cell a lamp, each column's wait under it. Every edit is written back into the
// box in the plain form and can be undone. A text that does not read in step opens
// read-only, saying where and why, and is rewritten only when the user agrees.
class CPatternWindow final : public QDialog {
public:
  CPatternWindow(QWidget* owner, PatternWindowHost host);
  ~CPatternWindow() override;

  // The rows under the eight lines.
  static constexpr int WAIT_ROW = 8;
  static constexpr int TIME_ROW = 9;

  const PatternSteps& Steps() const { return m_steps; }
  bool IsReadOnly() const { return m_readOnly; }
  QTableWidget* Grid() const { return m_grid; }
  QUndoStack* UndoStack() const { return m_undo; }
  QLabel* Notice() const { return m_notice; }
  // The step the lamps of the run show now, -1 when none plays.
  int PlayingStep() const { return m_shownPlaying; }
  bool IsRecording() const { return m_recording; }
  QToolButton* Button(const char* name) const;

  // The steps of the selected columns, or the current column's.
  StepSpan SelectedSteps() const;
  void SelectSteps(StepSpan span);

  // The commands of the buttons and keys.
  void OnToggleCell(int line, std::size_t step);
  void OnToggleRow(int line);
  // A line's name clicked, or 「行反転」 on its row: the whole row toggled; while recording,
  // the line put on or off on the port as the next step.
  void OnLineButton(int line);
  void OnToggleColumns();
  void OnInsertStep();
  void OnDeleteSteps();
  void OnDuplicateSteps();
  void OnMoveSteps(int by);
  void OnChangeWaits(int by);
  void OnCopy();
  void OnPaste();
  void OnRepeat(int times);
  void OnRewrite();
  void OnPlay();
  void OnPlayFromStep();
  void OnPlayLoop();
  void OnStop();
  void OnRecord(bool on);
  // A value put on the port while recording: the next step.
  void OnRecordedPress(std::uint8_t value);

  // Reads the script box anew: after the user typed in it or a file was loaded.
  void ReadScriptBox();
  // Shows the lines' names and the waits anew, as the settings give them now.
  void ShowSettings() { FillGrid(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Not while it plays (the run is stopped instead); a recording ends first.
  void closeEvent(QCloseEvent* event) override;
  // Esc, where no play is to be stopped: hides the window as a close does.
  void reject() override;

private:
  class StepsCommand;
  void MakeButtons(class QVBoxLayout* layout);
  // An edit: the steps after it, as one undoable command (merged with the one before
  // when both carry the same merge id). Whether it was made: not when it changes nothing,
  // nor when its text would be larger than a script file may be.
  bool Edit(const QString& name, const PatternSteps& after, int mergeId = -1);
  bool PushText(const QString& name, std::string after, int mergeId = -1);
  // Whether count steps may fit a script file; says why not where they cannot.
  bool MayFit(std::size_t count);
  // Puts text into the box and shows its steps: what an edit, its undo and its redo do.
  void Show(const std::string& text);
  void Load(const std::string& text);
  void WriteScriptBox(const std::string& text);
  void FillGrid();
  void FillColumn(int column);
  void ShowReadOnly(const PatternReading& reading);
  void EnableCommands();
  void Play(StepSpan span, bool loop);
  void ShowPlayingStep();
  void PaintCell(int row, int column);
  bool TakeGridKey(class QKeyEvent* key);
  std::int32_t UnitsSince(std::chrono::nanoseconds unit) const;

  PatternWindowHost m_host;
  LineNames m_lineNames;
  PatternSteps m_steps;
  std::string m_writtenText; // what the window last put into the box
  bool m_readOnly = false;
  bool m_writing = false;
  QTableWidget* m_grid;
  QLabel* m_notice;
  QUndoStack* m_undo;
  std::vector<QToolButton*> m_buttons;
  std::vector<QShortcut*> m_lineKeys;

  // A drag paints the cells of its first cell's row or column as the first press left it.
  std::optional<std::pair<int, int>> m_dragFrom;
  bool m_dragPaint = false;
  PatternSteps m_beforeDrag;

  bool m_playing = false;
  std::size_t m_playFirst = 0;
  std::vector<std::size_t> m_playOffsets; // where each played value is written
  std::atomic<int> m_playingStep{-1};
  int m_shownPlaying = -1;
  QTimer m_frame;

  bool m_recording = false;
  std::uint8_t m_recordByte = 0; // what the recorded presses put on the port last
  int m_recordSession = 0;
  std::chrono::nanoseconds m_recordUnit{0};
  QElapsedTimer m_sinceLastPress;
  std::optional<std::size_t> m_lastRecorded;
};
