// SPDX-License-Identifier: MIT
#include "shell/maindialog.h"

#include "framework/heldinput.h"
#include "resources/version.h"
#include "shell/lamppanel.h"

#include <QApplication>
#include <QPainter>

CAboutBox::CAboutBox(const ProgramResources& resources, QWidget* parent)
    : CDialog(resources.aboutBox, parent), m_resources(resources) {}

// A null pixmap is returned for any other control.
QPixmap CAboutBox::IconForControl(int resourceId) const {
  return resourceId == IDR_MAINFRAME ? QPixmap(m_resources.icon32) : QPixmap();
}

CMainDialog::CMainDialog(const ProgramResources& resources, CParallelPort* port)
    : CDialog(resources.mainDialog), m_resources(resources), m_icon(ProgramIcon(resources)), m_port(port) {}

// The port is not owned and may go on writing after the dialog. The panel is a child that the
// QWidget base destroys later, so the port must let go of it first. Both pointers are tested
// because the panel exists only once OnInitDialog has run.
CMainDialog::~CMainDialog() {
  if (m_port && m_lampPanel)
    m_port->SetObserver(nullptr);
}

namespace {

// The port's description in lines short enough for a menu.
QStringList MenuLines(const QString& text) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    // The 1 is for the joining space: 60 characters and a word of 4 make 65, so the word starts a
    // new line. A single word longer than 64 is not split.
    if (!line.isEmpty() && line.size() + 1 + word.size() > 64) {
      lines << line;
      line = "    ";
    }
    // A line holding only the indent gets no further space before its first word.
    line += (line.trimmed().isEmpty() ? "" : " ") + word;
  }
  return lines << line;
}

} // namespace

bool CMainDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  if (m_port) {
    // Made now and never destroyed before the dialog, so that it sees every write.
    m_lampPanel = new CLampPanel(this);
    m_port->SetObserver(m_lampPanel);
  }
  CSystemMenu& systemMenu = GetSystemMenu();
  const auto aboutText = FindString(m_resources.strings, IDS_ABOUTBOX);
  const bool about = aboutText && !aboutText->empty();
  if (about || m_port)
    systemMenu.AppendSeparator();
  if (m_port) {
    // The lines share one identifier and are disabled, so they are text to read and send no
    // command.
    for (const QString& line :
         MenuLines(QString::fromUtf8("ﾎﾟｰﾄ: ") + QString::fromStdString(m_port->Description())))
      systemMenu.AppendItem(IDM_PORTINFO, line)->setEnabled(false);
    systemMenu.AppendItem(IDM_LAMPPANEL, QString::fromUtf8("ﾗﾝﾌﾟ表示(&L)..."));
  }
  AppendProgramMenuItems(systemMenu);
  if (about)
    systemMenu.AppendItem(IDM_ABOUTBOX,
                          QString::fromUtf8(aboutText->data(), static_cast<qsizetype>(aboutText->size())));
  setWindowIcon(m_icon);
  return true;
}

void CMainDialog::AppendProgramMenuItems(CSystemMenu&) {}

void CMainDialog::RunKeepingWindowsAlive(const std::function<void(const std::atomic<bool>& stop)>& run) {
  if (!m_lampPanel) {
    // Without a panel there is no stop button, so the run gets a flag that stays false.
    const std::atomic<bool> neverStopped{false};
    RunWithInputHeld([&] { run(neverStopped); });
    return;
  }
  m_lampPanel->BeginRun();
  try {
    // The panel is handed over as well because its stop button has to work while input to the
    // dialog is held.
    RunWithInputHeld([&] { run(m_lampPanel->StopFlag()); }, {m_lampPanel});
  } catch (...) {
    // Called on the failing path too; otherwise the stop button would stay enabled with nothing to
    // stop.
    m_lampPanel->EndRun();
    throw;
  }
  m_lampPanel->EndRun();
}

void CMainDialog::OnSysCommand(int commandId) {
  // Windows reserves the low four bits of a system command, so they are masked off: 0x0013 is
  // compared as 0x0010. An identifier handled here must therefore have those bits clear.
  if ((commandId & 0xFFF0) == IDM_LAMPPANEL && m_lampPanel) {
    m_lampPanel->show();
    m_lampPanel->raise();
    m_lampPanel->activateWindow();
    return;
  }
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutBox about(m_resources, this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(commandId);
}

void CMainDialog::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    // The normal painting is only for a window that is not minimised; a minimised one shows just
    // the background and the icon.
    CDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QSize iconSize(32, 32);
  painter.drawPixmap(MinimisedIconPosition(size(), iconSize), m_icon.pixmap(iconSize));
}

QIcon ProgramIcon(const ProgramResources& resources) {
  QIcon icon;
  icon.addPixmap(QPixmap(resources.icon32));
  icon.addPixmap(QPixmap(resources.icon16));
  return icon;
}

QPoint MinimisedIconPosition(QSize client, QSize icon) {
  // The added 1 puts an odd spare pixel on the left or top: a client of 33 and an icon of 32 give
  // 2 / 2 = 1.
  return {(client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2};
}

void PrepareApplication(const ProgramResources& resources) {
  QApplication::setApplicationName(QString::fromUtf8(resources.programName));
  QApplication::setApplicationVersion(QString::fromUtf8(BAIRO_VERSION_DOTTED));
  QApplication::setWindowIcon(ProgramIcon(resources));
}
