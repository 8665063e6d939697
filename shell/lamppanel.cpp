// SPDX-License-Identifier: MIT
#include "shell/lamppanel.h"

#include "bytetext/bytetext.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shows the byte last written to the port as eight lamps and names the lines a rule holds off.
// OnWrite and OnEnvelope only store the newest state in atomics and queue one shared update;
// ShowWithinAFrame and ShowLatest then copy it, at most about once a frame, into the plain m_shown
// and m_holds that the widgets read. The widgets are built when the panel is first shown or asked
// for, so names, run state and texts that arrive earlier wait in members until MakeContent picks
// them up.
constexpr int LAMP_SLOT = 34;
constexpr int WIDEST_SLOT = 96; // a longer name is elided
constexpr int ROW_HEIGHT = 50;
constexpr int NAME_HEIGHT = 16;

// The eight lamps, D7 on the left as the byte is written, each line's name beneath.
class LampRow final : public QWidget {
public:
  // Holds references to the panel's own fields, so a change there needs only an update() to be
  // drawn.
  LampRow(const int& shown, const std::uint32_t& holds, const LineNames& names, QWidget* parent)
      : QWidget(parent), m_shown(shown), m_holds(holds), m_names(names) {
    setMinimumSize(8 * LAMP_SLOT, ROW_HEIGHT);
  }

  QString NameBeneath(int line) const {
    const std::string& name = m_names[static_cast<std::size_t>(line)];
    return name.empty() ? QString()
                        : fontMetrics().elidedText(QString::fromStdString(name), Qt::ElideRight, width() / 8 - 2);
  }

  // Must be called after each change of the names: the row reads them by reference but does not
  // notice a change of size by itself.
  void NamesChanged() {
    // Each lamp as wide as the widest name needs, within bounds.
    int slot = LAMP_SLOT;
    // A name 50 pixels wide asks for a slot of 56, so the row becomes 448 wide; one of 200 pixels
    // is held to 96 and elided.
    for (const std::string& name : m_names)
      slot = std::max(slot, std::min(WIDEST_SLOT, fontMetrics().horizontalAdvance(QString::fromStdString(name)) + 6));
    setMinimumSize(8 * slot, ROW_HEIGHT + (HasLineNames(m_names) ? NAME_HEIGHT : 0));
    resize(std::max(width(), minimumWidth()), std::max(height(), minimumHeight()));
    QStringList named;
    for (int line = 0; line < 8; ++line)
      if (!m_names[static_cast<std::size_t>(line)].empty())
        named << QString("D%1 %2").arg(line).arg(QString::fromStdString(m_names[static_cast<std::size_t>(line)]));
    // The whole names, where the lamps' width cuts them.
    setToolTip(named.join('\n'));
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int slot = width() / 8;
    for (int line = 7; line >= 0; --line) {
      const int x = (7 - line) * slot;
      // A negative m_shown means no byte yet, and leaves every lamp dark. With 0x81, D7 and D0 are
      // lit.
      const bool lit = m_shown >= 0 && ((m_shown >> line) & 1);
      // A line a rule holds off is ringed.
      const bool held = (m_holds >> (4 * line)) & 0xfu;
      painter.setPen(held ? QPen(QColor(224, 112, 0), 3) : QPen(Qt::darkGray, 1.5));
      painter.setBrush(lit ? QColor(255, 70, 40) : QColor(90, 40, 35));
      // A slot of 34 gives min(26, 24) = 24, drawn 5 pixels in from the slot's left edge; wider
      // slots keep the 24 and only add space.
      const int diameter = std::min(slot - 8, 24);
      painter.drawEllipse(QRect(x + (slot - diameter) / 2, 4, diameter, diameter));
      painter.setPen(palette().windowText().color());
      painter.drawText(QRect(x, 32, slot, 16), Qt::AlignCenter, QString("D%1").arg(line));
      if (const QString name = NameBeneath(line); !name.isEmpty())
        painter.drawText(QRect(x, 32 + NAME_HEIGHT, slot, NAME_HEIGHT), Qt::AlignCenter, name);
    }
  }

private:
  const int& m_shown;
  const std::uint32_t& m_holds;
  const LineNames& m_names;
};

} // namespace

// None gives an empty text, as does a number outside the enumeration, which the cast in HeldText
// could produce.
QString EnvelopeRuleWords(EnvelopeRule rule) {
  switch (rule) {
  case EnvelopeRule::MaxOn:
    return QString::fromUtf8("最長ｵﾝ時間");
  case EnvelopeRule::Interlock:
    return QString::fromUtf8("同時ｵﾝ禁止");
  case EnvelopeRule::MinOff:
    return QString::fromUtf8("最短ｵﾌ時間");
  case EnvelopeRule::None:
    break;
  }
  return {};
}


CLampPanel::CLampPanel(QWidget* owner, std::function<void()> stop)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_owner(owner), m_stop(std::move(stop)),
      m_latenessText(QString::fromUtf8("前回の最大遅延: まだ実行していません")) {
  setWindowTitle(QString::fromUtf8("ﾗﾝﾌﾟ表示"));
  // Fires once per start: ShowWithinAFrame starts it for what is left of a frame, and ShowLatest
  // stops it.
  m_frameEnd.setSingleShot(true);
  m_frameEnd.setTimerType(Qt::PreciseTimer);
  connect(&m_frameEnd, &QTimer::timeout, this, &CLampPanel::ShowLatest);
}

// Builds the widgets once; later calls return at once, so any method that needs a widget may call
// it first.
void CLampPanel::MakeContent() {
  if (m_lamps)
    return;
  m_lamps = new LampRow(m_shown, m_holds, m_lineNames, this);
  m_value = new QLabel(ValueText(), this);
  m_value->setAlignment(Qt::AlignCenter);
  m_held = new QLabel(HeldText(), this);
  m_held->setAlignment(Qt::AlignCenter);
  m_held->setWordWrap(true);
  // Read before NamesChanged below widens the row, so it is 8 × 34 = 272 pixels whatever the names
  // are.
  m_held->setFixedWidth(m_lamps->minimumWidth());
  m_held->setStyleSheet("color: #e07000");
  m_held->setVisible(!m_held->text().isEmpty());
  m_lateness = new QLabel(m_latenessText, this);
  m_lateness->setAlignment(Qt::AlignCenter);
  // Wrapped within the lamps' width: a run's words do not widen the panel.
  m_lateness->setWordWrap(true);
  m_lateness->setFixedWidth(m_lamps->minimumWidth());
  m_stopButton = new QPushButton(QString::fromUtf8("停止"), this);
  m_stopButton->setToolTip(QString::fromUtf8("実行中のｽｸﾘﾌﾟﾄを止めて 0 を出力します"));
  // A run may have begun before the button existed; m_running remembers it.
  m_stopButton->setEnabled(m_running);
  // An owner that runs no scripts (zelko) has nothing to stop and no run's lateness.
  m_stopButton->setVisible(bool(m_stop));
  m_lateness->setVisible(bool(m_stop));
  // Connected only when there is something to call: invoking an empty std::function throws.
  if (m_stop)
    connect(m_stopButton, &QPushButton::clicked, this, m_stop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_lamps);
  layout->addWidget(m_value);
  layout->addWidget(m_held);
  layout->addWidget(m_lateness);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_stopButton);
  layout->addLayout(buttons);
  // As large as its content asks for, whatever the text of the value takes.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Applies names that were set before the row existed.
  static_cast<LampRow*>(m_lamps)->NamesChanged();
  adjustSize();
}

// show() comes through here too, so the content exists however the panel is made visible.
void CLampPanel::setVisible(bool visible) {
  if (visible)
    MakeContent();
  QWidget::setVisible(visible);
}

QPushButton* CLampPanel::StopButton() {
  MakeContent();
  return m_stopButton;
}

// May be called from the thread of a run, so it touches no widget. The byte is stored before the
// flag is tested: the other way round, an update could clear the flag and read the old byte, and
// the new one would stay unshown.
void CLampPanel::OnWrite(std::uint8_t byte) noexcept {
  m_latest.store(byte);
  // One update pending at most: a fast run shows its latest byte, not a backlog.
  if (!m_updatePending.exchange(true))
    QMetaObject::invokeMethod(this, &CLampPanel::ShowWithinAFrame, Qt::QueuedConnection);
}

void CLampPanel::OnEnvelope(const EnvelopeHolds& holds, std::span<const EnvelopeAct>) noexcept {
  std::uint32_t packed = 0;
  for (unsigned line = 0; line < 8; ++line)
    packed |= static_cast<std::uint32_t>(holds[line]) << (4 * line);
  m_latestHolds.store(packed);
  if (!m_updatePending.exchange(true))
    QMetaObject::invokeMethod(this, &CLampPanel::ShowWithinAFrame, Qt::QueuedConnection);
}

void CLampPanel::SetLineNames(const LineNames& names) {
  m_lineNames = names;
  if (!m_lamps)
    return;
  static_cast<LampRow*>(m_lamps)->NamesChanged();
  adjustSize();
}

QString CLampPanel::NameBeneath(int line) {
  MakeContent();
  return static_cast<LampRow*>(m_lamps)->NameBeneath(line);
}

// Lists the held lines from D7 down, in the order of the lamps; an empty result makes the callers
// hide the label.
QString CLampPanel::HeldText() const {
  QStringList held;
  for (int line = 7; line >= 0; --line)
    if (const auto rule = static_cast<EnvelopeRule>((m_holds >> (4 * line)) & 0xfu); rule != EnvelopeRule::None)
      held << QString("D%1 %2").arg(line).arg(EnvelopeRuleWords(rule));
  return held.isEmpty() ? QString() : QString::fromUtf8("規則で止めている線: ") + held.join(QString::fromUtf8("、"));
}

// Before the first showing the timer is not valid and a whole frame counts as elapsed, so the
// first byte appears at once. Otherwise the rest of the frame is waited out with the pending flag
// still set, and writes meanwhile only replace the stored state.
void CLampPanel::ShowWithinAFrame() {
  const auto sinceShown =
      std::chrono::milliseconds(m_sinceShown.isValid() ? m_sinceShown.elapsed() : FRAME.count());
  if (sinceShown >= FRAME)
    ShowLatest();
  else
    m_frameEnd.start(FRAME - sinceShown);
}

void CLampPanel::ShowLatest() {
  m_frameEnd.stop();
  m_sinceShown.start();
  // Cleared before the loads: a write that comes after them then queues a new update. Cleared
  // afterwards, a byte stored in between would find the flag set and not be shown.
  m_updatePending = false;
  m_shown = m_latest.load();
  m_holds = m_latestHolds.load();
  // The state is copied even without widgets, so a panel opened later starts with it.
  if (!m_lamps)
    return;
  m_value->setText(ValueText());
  m_held->setText(HeldText());
  m_held->setVisible(!m_held->text().isEmpty());
  m_lamps->update();
}

// Tries right, left, below and above the owner, and takes the first place that lies wholly on the
// screen. QRect's right() and bottom() are the last pixel inside, hence the + 1: an owner at x
// 100, 400 wide, puts the panel at 499 + 1 + 8 = 508.
QPoint PlaceBeside(const QRect& owner, QSize panel, const QRect& screen) {
  constexpr int GAP = 8;
  const auto fits = [&](QPoint topLeft) { return screen.contains(QRect(topLeft, panel)); };
  // Level with the owner's top but kept on the screen: with rows 0 to 1079 and a panel 300 high, y
  // is at most 780. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp does not allow, when the panel is taller than the screen.
  const auto clampedY = [&](int x) {
    return QPoint(x, std::clamp(owner.top(), screen.top(),
                                std::max(screen.top(), screen.bottom() + 1 - panel.height())));
  };
  const auto clampedX = [&](int y) {
    return QPoint(
        std::clamp(owner.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width())),
        y);
  };
  for (const QPoint candidate :
       {clampedY(owner.right() + 1 + GAP), clampedY(owner.left() - GAP - panel.width()),
        clampedX(owner.bottom() + 1 + GAP), clampedX(owner.top() - GAP - panel.height())})
    if (fits(candidate))
      return candidate;
  // No side has room: the screen's top right corner, even if that covers the owner.
  return QPoint(screen.right() + 1 - panel.width(), screen.top());
}

void CLampPanel::ShowBesideOwner() {
  MakeContent();
  // An owner not shown yet has no place of its own: the panel goes beside it once it has.
  if (!m_owner->isVisible()) {
    m_owner->installEventFilter(this);
    return;
  }
  // A panel already open stays where the user put it and is only brought to the front.
  if (!isVisible()) {
    adjustSize();
    // The window manager frames the panel as it frames its owner.
    const QRect ownerFrame = m_owner->frameGeometry();
    const QSize frame = ownerFrame.size() - m_owner->size();
    const QRect screen = m_owner->screen()->availableGeometry();
    move(PlaceBeside(ownerFrame, size() + frame, screen));
  }
  show();
  raise();
  activateWindow();
}

// Waits for one showing of the owner, then removes itself. The event is passed on, not consumed.
bool CLampPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_owner && event->type() == QEvent::Show) {
    m_owner->removeEventFilter(this);
    // After the show, once the owner is placed.
    QTimer::singleShot(0, this, &CLampPanel::ShowBesideOwner);
  }
  return QWidget::eventFilter(watched, event);
}

// The binary digits are padded to eight: 5 reads 00000101, and 0xA5 reads 165 and 10100101.
QString CLampPanel::ValueText() const {
  if (m_shown < 0)
    return QString::fromUtf8("まだ出力していません");
  return QString::fromUtf8("16進 %1    10進 %2    2進 %3")
      .arg(QString::fromStdString(ByteText(static_cast<std::uint8_t>(m_shown))))
      .arg(m_shown)
      .arg(m_shown, 8, 2, QChar('0'));
}

void CLampPanel::BeginRun() {
  m_running = true;
  if (m_stopButton)
    m_stopButton->setEnabled(true);
}

// The flag is kept besides the button's state because the button may not be built yet.
void CLampPanel::EndRun() {
  m_running = false;
  if (m_stopButton)
    m_stopButton->setEnabled(false);
  // The run's last write, even where its queued update has not been handled yet.
  ShowLatest();
}

// Null stands for a run whose waits have no planned time to measure against; a record with a count
// of 0 had no output after a wait. A worst delay of 1500 microseconds reads 1.500.
void CLampPanel::ShowRunLateness(const LatenessRecord* lateness) {
  if (!lateness)
    m_latenessText = QString::fromUtf8("前回の最大遅延: ｽﾋﾟﾝ待ちは予定時刻がないため測定しません");
  else if (lateness->Count() == 0)
    m_latenessText = QString::fromUtf8("前回の最大遅延: 待ちのあとの出力がありませんでした");
  else
    m_latenessText = QString::fromUtf8("前回の最大遅延: %1 ﾐﾘ秒 (1 ﾐﾘ秒を超えて遅れた出力: %2 回)")
                         .arg(std::chrono::duration<double, std::milli>(lateness->Worst()).count(), 0, 'f', 3)
                         .arg(lateness->CountOverLateBound());
  if (m_lateness)
    m_lateness->setText(m_latenessText);
}
