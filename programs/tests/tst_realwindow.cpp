// SPDX-License-Identifier: MIT
// The programs as built, in real windows on a private X server, driven with real key
// presses and clicks; what they put on the port is read from the simulated port's log.
#include "framework/dialogunits.h"
#include "resources/programresources.h"
#include "xsession.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const ControlTemplate& ControlWithId(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls)
    if (control.id == id)
      return control;
  qFatal("no control %d", id);
}

}  // namespace

class tst_RealWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<XSession> m_session;
  std::unique_ptr<QTemporaryDir> m_dir;
  DialogBaseUnits m_units;

  QPoint CentreOf(const DialogTemplate& dialog, int id) const {
    const ControlTemplate& control = ControlWithId(dialog, id);
    return m_units.ToPixels(control.x, control.y, control.cx, control.cy).center();
  }

  QSize SizeOf(const DialogTemplate& dialog) const {
    return {m_units.ToPixelsX(dialog.cx), m_units.ToPixelsY(dialog.cy)};
  }

  bool WaitForBytes(RunningProgram& program, const QStringList& expected) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (program.PortBytes() == expected)
        return true;
      program.WaitForOutput(50);
    }
    qWarning() << "port bytes" << program.PortBytes() << "expected" << expected;
    return false;
  }

  QString WriteScript(const char* name, const QByteArray& bytes) {
    QFile file(m_dir->path() + "/" + name);
    if (!file.open(QIODevice::WriteOnly))
      return {};
    file.write(bytes);
    return file.fileName();
  }

private slots:
  void initTestCase() {
    if (const QString missing = XSession::MissingTool(); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
    m_session = std::make_unique<XSession>();
    QVERIFY2(m_session->Start(), "Xvfb did not start");
    m_units = DialogBaseUnits::ForFont(DialogFont());
  }
  void cleanupTestCase() { m_session.reset(); }
  void init() { m_dir = std::make_unique<QTemporaryDir>(); }

  void bairoPlaysATypedScriptAndKeepsTheLastByte() {
    const DialogTemplate& dialog = BairoResources().mainDialog;
    WriteScript("play.txt", "out 1,100,2,100,4,100\r\n");
    RunningProgram bairo(*m_session, BAIRO_PROGRAM, m_dir->path());
    const QString window = m_session->WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY2(!window.isEmpty(), qPrintable(bairo.Errors()));
    QCOMPARE(m_session->ClientSize(window), SizeOf(dialog));

    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("play.txt"));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QVERIFY(WaitForBytes(bairo, {"0x01", "0x02", "0x04", "0x00"}));

    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_TEST_128)));
    QVERIFY(WaitForBytes(bairo, {"0x01", "0x02", "0x04", "0x00", "0x80"}));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDOK)));
    QVERIFY(bairo.WaitForExit());
    QCOMPARE(bairo.ExitCode(), 0);
    QCOMPARE(bairo.PortBytes().last(), QString("0x80"));
  }

  void bairoOpensItsAboutBoxFromTheSystemMenu() {
    const ProgramResources& resources = BairoResources();
    RunningProgram bairo(*m_session, BAIRO_PROGRAM, m_dir->path());
    const QString window = m_session->WaitForWindow(QString::fromUtf8(resources.mainDialog.caption));
    QVERIFY(!window.isEmpty());
    // Window managers keep Alt+Space for their own menu; a right click on the dialog's
    // free area opens the program's.
    const QSize size = SizeOf(resources.mainDialog);
    QVERIFY(m_session->Click(window, QPoint(size.width() - 4, size.height() - 4), 3));
    QThread::msleep(300);
    QVERIFY(m_session->Run("xdotool", {"key", "a"}));
    const QString about = m_session->WaitForWindow(QString::fromUtf8(resources.aboutBox.caption));
    QVERIFY(!about.isEmpty());
    QCOMPARE(m_session->ClientSize(about), SizeOf(resources.aboutBox));
    QVERIFY(m_session->Key(about, "Return"));
    QTRY_VERIFY(!m_session->Run("xdotool", {"search", "--onlyvisible", "--name", "ﾊﾞｰｼﾞｮﾝ情報"}, true));
    QVERIFY(bairo.Running());
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(bairo.WaitForExit());
    QCOMPARE(bairo.PortBytes(), QStringList());
  }

  void bairo1SavesTheScriptBox() {
    const DialogTemplate& dialog = Bairo1Resources().mainDialog;
    RunningProgram bairo1(*m_session, BAIRO1_PROGRAM, m_dir->path());
    const QString window = m_session->WaitForWindow(QString::fromUtf8(dialog.caption));
    QVERIFY(!window.isEmpty());
    QCOMPARE(m_session->ClientSize(window), SizeOf(dialog));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("saved.txt"));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_SCRIPT)));
    QVERIFY(m_session->Type("out 2,10"));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_SAVE)));
    QTRY_COMPARE(QFile(m_dir->path() + "/saved.txt").size(), qint64(8));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_RESET)));
    QVERIFY(WaitForBytes(bairo1, {"0x00"}));
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(bairo1.WaitForExit());
  }

  void zelkoCancelsInEveryWayAndEndsOnOk() {
    const DialogTemplate& dialog = ZelkoResources().mainDialog;
    RunningProgram zelko(*m_session, ZELKO_PROGRAM, m_dir->path());
    const QString title = QString::fromUtf8(dialog.caption);
    const QString window = m_session->WaitForWindow(title);
    QVERIFY(!window.isEmpty());
    QCOMPARE(m_session->ClientSize(window), SizeOf(dialog));

    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_CHECK_16)));
    QVERIFY(WaitForBytes(zelko, {"0x10"}));
    QVERIFY(m_session->Key(window, "Escape"));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00"}));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_CHECK_32)));
    // A close request as the window manager sends it (WM_DELETE_WINDOW).
    QVERIFY(m_session->Run("wmctrl", {"-c", title}));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00", "0x20", "0x00"}));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDCANCEL)));
    QVERIFY(WaitForBytes(zelko, {"0x10", "0x00", "0x20", "0x00", "0x00"}));
    QVERIFY(zelko.Running());

    QVERIFY(m_session->Click(window, CentreOf(dialog, IDC_CHECK_128)));
    QVERIFY(m_session->Click(window, CentreOf(dialog, IDOK)));
    QVERIFY(zelko.WaitForExit());
    QCOMPARE(zelko.PortBytes().last(), QString("0x80"));
  }
};

QTEST_MAIN(tst_RealWindow)
#include "tst_realwindow.moc"
