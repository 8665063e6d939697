// SPDX-License-Identifier: MIT
#pragma once

#include "linenames/linenames.h"
#include "port/parallelport.h"
#include "timing/lateness.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

// A small window of eight lamps, D7 to D0, and the byte in hex, decimal and binary,
// following every write of the program to the port, live during a run. It shows at the
// screen's pace: at most one update a frame, always the latest byte, at most a frame
// after it was written. Its stop button ends the run in progress early, with 0.
// Beneath, how late the last run's writes came at worst.
// It follows the writes from the start, but its lamps, labels and button are made only
// when it is first shown or asked for one of them: most starts never open it.
class CLampPanel final : public QWidget, public IWriteObserver {
public:
  // A tool window of owner: no taskbar entry of its own, kept above its owner. stop is
  // called when the stop button is pressed during a run; with none, the panel has no stop
  // button and no lateness line.
  CLampPanel(QWidget* owner, std::function<void()> stop);

  // Shows the panel beside its owner, where it covers none of it, and brings it up; once
  // the owner shows, for an owner not shown yet.
  void ShowBesideOwner();

  // From any thread.
  void OnWrite(std::uint8_t byte) noexcept override;
  // The lines the safety envelope holds off: ringed, and named with their rule beneath.
  void OnEnvelope(const EnvelopeHolds& holds, std::span<const EnvelopeAct> acts) noexcept override;

  // The stop button acts only while a run is in progress.
  void BeginRun();
  void EndRun();

  // The user's names of the lines, each drawn beneath its lamp's D0...D7.
  void SetLineNames(const LineNames& names);
  // What is drawn beneath the lamp of line (its name, elided to its lamp's width); empty
  // for a line without one.
  QString NameBeneath(int line);

  // The byte the lamps show; -1 before the first write.
  int ShownByte() const { return m_shown; }
  QPushButton* StopButton();
  QString ValueText() const;
  // The lines held off by a rule, in words; empty when none is.
  QString HeldText() const;

  // After a run: its lateness, from the run's delay; null for a delay without deadlines
  // (the busy spin).
  void ShowRunLateness(const LatenessRecord* lateness);
  QString LatenessText() const { return m_latenessText; }

  void setVisible(bool visible) override;

  // How often the panel is shown anew at most: a frame of a 60 Hz screen.
  static constexpr std::chrono::milliseconds FRAME{16};

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* m_owner;
  // Makes the lamps, labels and button, showing what came before, once.
  void MakeContent();
  // On the user-interface thread, after a write: shows it now, or when the frame is over.
  void ShowWithinAFrame();
  void ShowLatest();

  std::atomic<int> m_latest{-1};
  // The rule holding each line, four bits a line, D0 lowest.
  std::atomic<std::uint32_t> m_latestHolds{0};
  std::uint32_t m_holds = 0;
  std::function<void()> m_stop;
  bool m_running = false;
  QString m_latenessText;
  QLabel* m_held = nullptr;
  std::atomic<bool> m_updatePending{false};
  int m_shown = -1;
  QTimer m_frameEnd;
  QElapsedTimer m_sinceShown;
  LineNames m_lineNames;
  QWidget* m_lamps = nullptr;
  QLabel* m_value = nullptr;
  QLabel* m_lateness = nullptr;
  QPushButton* m_stopButton = nullptr;
};

// A safety envelope's rule as the windows name it: 「最長ｵﾝ時間」, 「同時ｵﾝ禁止」, 「最短ｵﾌ時間」.
QString EnvelopeRuleWords(EnvelopeRule rule);

// Where a window of frame size panel goes beside the owner's frame on a screen: to the
// right of it, else to the left, below or above, the first where the screen has room;
// on a screen too small for any, at the screen's right edge.
QPoint PlaceBeside(const QRect& owner, QSize panel, const QRect& screen);
