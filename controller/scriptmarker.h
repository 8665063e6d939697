// SPDX-License-Identifier: MIT
#pragma once

#include "script/scripttrace.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

class QPlainTextEdit;

// A warning of the trace as the script box shows it: the text read out of step, in the
// box's positions (from start up to end), and what the warning says.
struct OutOfStepMark {
  qsizetype start = 0;
  qsizetype end = 0;
  QString warning;

  friend bool operator==(const OutOfStepMark&, const OutOfStepMark&) = default;
};

// A warning in the words the windows show it with: where, then what.
QString WarningText(const TraceWarning& warning);

// Traces the box's text as a run reads it (the bytes its data exchange gives) and gives
// each warning's span in the box's own positions.
std::vector<OutOfStepMark> OutOfStepMarks(const QString& boxText);

// Underlines the out-of-step spots of a script box as its text changes, with a wavy line
// from each spot to where the misreading ends, and shows the warning as the spot's
// tooltip. The trace runs on another thread, a moment after the typing pauses, so that
// typing in a long script never waits for it; a result for a text that has changed
// since is dropped and the new text traced.
class CScriptMarker final : public QObject {
public:
  using Tracer = std::function<std::vector<OutOfStepMark>(const QString& boxText)>;

  explicit CScriptMarker(QPlainTextEdit* box, Tracer tracer = OutOfStepMarks);

  // The marks shown now.
  const std::vector<OutOfStepMark>& Marks() const { return m_marks; }
  // The warning of the mark at a box position; empty where there is none.
  QString WarningAt(qsizetype position) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void StartTrace();
  void OnTraced(std::uint64_t generation, std::vector<OutOfStepMark> marks);
  void Show(std::vector<OutOfStepMark> marks);

  QPlainTextEdit* m_box;
  Tracer m_tracer;
  QTimer m_pause;
  std::uint64_t m_generation = 0; // counts the box's changes
  bool m_tracing = false;
  std::vector<OutOfStepMark> m_marks;
};
