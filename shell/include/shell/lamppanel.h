// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "timing/lateness.h"

#include <QWidget>
#include <atomic>
#include <functional>

class QLabel;
class QPushButton;

// A small window of eight lamps, D7 to D0, and the byte in hex, decimal and binary,
// following every write of the program to the port, live during a run (at a write rate
// above the screen's it shows the latest). Its stop button ends the run in progress
// early, with 0: the one input that acts during a run. Beneath, how late the last run's
// writes came at worst.
class CLampPanel final : public QWidget, public IWriteObserver {
public:
  // stop is called when the stop button is pressed during a run.
  CLampPanel(QWidget* owner, std::function<void()> stop);

  // From any thread.
  void OnWrite(std::uint8_t byte) noexcept override;

  // The stop button acts only while a run is in progress.
  void BeginRun();
  void EndRun();

  // The byte the lamps show; -1 before the first write.
  int ShownByte() const { return m_shown; }
  QPushButton* StopButton() const { return m_stopButton; }
  QString ValueText() const;

  // After a run: its lateness, from the run's delay; null for a delay without deadlines
  // (the busy spin).
  void ShowRunLateness(const LatenessRecord* lateness);
  QString LatenessText() const;

private:
  void ShowLatest();

  std::atomic<int> m_latest{-1};
  std::atomic<bool> m_updatePending{false};
  int m_shown = -1;
  QWidget* m_lamps;
  QLabel* m_value;
  QLabel* m_lateness;
  QPushButton* m_stopButton;
};
