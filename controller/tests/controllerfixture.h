// SPDX-License-Identifier: MIT
#pragma once

// Test support for the controller's suites: a controller (or a class derived from it) on
// a port that notes its writes, with a delay that notes its waits in the same list, and
// a folder of its own for each test's files.

#include "controller/controllerdialog.h"
#include "port/testing/recordingbackend.h"
#include "timing/testing/recordingdelay.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <memory>

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

template <class Dialog> class ControllerFixture {
protected:
  std::unique_ptr<QTemporaryDir> m_dir;
  QStringList m_events; // port writes and the spins between them, in order
  int m_goneAfter = -1; // writes that reach the port before it is unplugged; -1: it stays
  RecordingDelay m_delay{m_events};
  std::unique_ptr<CParallelPort> m_port;
  std::unique_ptr<Dialog> m_dialog;

  // For each test's init() and cleanup().
  void MakeFolder() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }
  void CloseDialog() {
    m_dialog.reset();
    m_port.reset();
  }

  Dialog& Open(ControllerEdition edition = ControllerEdition::Full) {
    m_events.clear();
    m_port = std::make_unique<CParallelPort>(std::make_unique<RecordingBackend>([this](std::uint8_t b) {
      if (m_goneAfter == 0)
        throw OutputError(OutputError::Reason::Gone, ENODEV, "/dev/hidraw3");
      m_goneAfter -= m_goneAfter > 0 ? 1 : 0;
      m_events << QString::number(b);
    }));
    m_dialog = std::make_unique<Dialog>(edition, *m_port, m_delay);
    m_dialog->Create();
    m_dialog->show();
    // Checked here: the helper returns the dialog, so it cannot use QVERIFY.
    QTest::qVerify(QTest::qWaitForWindowExposed(m_dialog.get()), "qWaitForWindowExposed",
                   "the dialog is on the screen", __FILE__, __LINE__);
    return *m_dialog;
  }

  QLineEdit* PathBox() { return qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(IDC_PATH)); }
  QPlainTextEdit* ScriptBox() { return qobject_cast<QPlainTextEdit*>(m_dialog->GetDlgItem(IDC_SCRIPT)); }
  void Click(int id) { QTest::mouseClick(m_dialog->GetDlgItem(id), Qt::LeftButton); }
  QString FilePath(const char* name) const { return m_dir->path() + "/" + name; }

  void WriteFile(const char* name, const QByteArray& bytes) {
    QFile file(FilePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
};
