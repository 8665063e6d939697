// SPDX-License-Identifier: MIT
#include "shell/lamppanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The eight lamps, D7 on the left as the byte is written.
class LampRow final : public QWidget {
public:
  explicit LampRow(const int& shown, QWidget* parent) : QWidget(parent), m_shown(shown) {
    setMinimumSize(8 * 34, 50);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int slot = width() / 8;
    for (int line = 7; line >= 0; --line) {
      const int x = (7 - line) * slot;
      const bool lit = m_shown >= 0 && ((m_shown >> line) & 1);
      painter.setPen(QPen(Qt::darkGray, 1.5));
      painter.setBrush(lit ? QColor(255, 70, 40) : QColor(90, 40, 35));
      const int diameter = std::min(slot - 8, 24);
      painter.drawEllipse(QRect(x + (slot - diameter) / 2, 4, diameter, diameter));
      painter.setPen(palette().windowText().color());
      painter.drawText(QRect(x, 32, slot, 16), Qt::AlignCenter, QString("D%1").arg(line));
    }
  }

private:
  const int& m_shown;
};

} // namespace

CLampPanel::CLampPanel(QWidget* owner, std::function<void()> stop) : QWidget(owner, Qt::Window) {
  setWindowTitle(QString::fromUtf8("ﾗﾝﾌﾟ表示"));
  m_lamps = new LampRow(m_shown, this);
  m_value = new QLabel(this);
  m_value->setAlignment(Qt::AlignCenter);
  m_lateness = new QLabel(QString::fromUtf8("前回の実行の最大の遅れ: まだ実行していません"), this);
  m_lateness->setAlignment(Qt::AlignCenter);
  m_stopButton = new QPushButton(QString::fromUtf8("停止"), this);
  m_stopButton->setToolTip(QString::fromUtf8("実行中のｽｸﾘﾌﾟﾄを止めて 0 を出力します"));
  m_stopButton->setEnabled(false);
  connect(m_stopButton, &QPushButton::clicked, this, std::move(stop));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_lamps);
  layout->addWidget(m_value);
  layout->addWidget(m_lateness);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_stopButton);
  layout->addLayout(buttons);
  m_value->setText(ValueText());
}

void CLampPanel::OnWrite(std::uint8_t byte) noexcept {
  m_latest.store(byte);
  // One update in the queue at most: a fast run shows its latest byte, not a backlog.
  if (!m_updatePending.exchange(true))
    QMetaObject::invokeMethod(this, &CLampPanel::ShowLatest, Qt::QueuedConnection);
}

void CLampPanel::ShowLatest() {
  m_updatePending = false;
  m_shown = m_latest.load();
  m_value->setText(ValueText());
  m_lamps->update();
}

QString CLampPanel::ValueText() const {
  if (m_shown < 0)
    return QString::fromUtf8("まだ出力していません");
  return QString::fromUtf8("16進 %1    10進 %2    2進 %3")
      .arg(QString::fromStdString(CParallelPort::ByteText(static_cast<std::uint8_t>(m_shown))))
      .arg(m_shown)
      .arg(m_shown, 8, 2, QChar('0'));
}

void CLampPanel::BeginRun() { m_stopButton->setEnabled(true); }

void CLampPanel::EndRun() {
  m_stopButton->setEnabled(false);
  // The run's last write, even where its queued update has not been handled yet.
  ShowLatest();
}

void CLampPanel::ShowRunLateness(const LatenessRecord* lateness) {
  if (!lateness)
    m_lateness->setText(
        QString::fromUtf8("前回の実行の最大の遅れ: ｽﾋﾟﾝの待ちには期限がなく、測っていません"));
  else if (lateness->Count() == 0)
    m_lateness->setText(QString::fromUtf8("前回の実行の最大の遅れ: 待ちのあとの出力がありませんでした"));
  else
    m_lateness->setText(
        QString::fromUtf8("前回の実行の最大の遅れ: %1 ms (1 ms を超えた出力 %2 回)")
            .arg(std::chrono::duration<double, std::milli>(lateness->Worst()).count(), 0, 'f', 3)
            .arg(lateness->CountOverLateBound()));
}

QString CLampPanel::LatenessText() const { return m_lateness->text(); }
