// SPDX-License-Identifier: MIT
#include "shell/maindialog.h"

#include "resources/version.h"

#include <QApplication>
#include <QPainter>

CAboutBox::CAboutBox(const ProgramResources& resources, QWidget* parent)
    : CDialog(resources.aboutBox, parent), m_resources(resources) {}

QPixmap CAboutBox::IconForControl(int resourceId) const {
  return resourceId == IDR_MAINFRAME ? QPixmap(m_resources.icon32) : QPixmap();
}

CMainDialog::CMainDialog(const ProgramResources& resources)
    : CDialog(resources.mainDialog), m_resources(resources), m_icon(ProgramIcon(resources)) {}

bool CMainDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  if (CSystemMenu* systemMenu = GetSystemMenu()) {
    const auto aboutText = FindString(m_resources.strings, IDS_ABOUTBOX);
    if (aboutText && !aboutText->empty()) {
      systemMenu->AppendSeparator();
      systemMenu->AppendItem(IDM_ABOUTBOX,
                             QString::fromUtf8(aboutText->data(), static_cast<qsizetype>(aboutText->size())));
    }
  }
  setWindowIcon(m_icon);
  return true;
}

void CMainDialog::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutBox about(m_resources, this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(commandId);
}

void CMainDialog::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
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
  return {(client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2};
}

void PrepareApplication(const ProgramResources& resources) {
  QApplication::setApplicationName(QString::fromUtf8(resources.programName));
  QApplication::setApplicationVersion(QString::fromUtf8(BAIRO_VERSION_DOTTED));
  QApplication::setWindowIcon(ProgramIcon(resources));
}
