// SPDX-License-Identifier: MIT
// The programs on a Wayland compositor driven as a person drives them: keys and clicks
// reach them as a seat's input (westonsession.h). The system menu by its keys and by a
// right-click, the settings window's delay unit and the length of the run after it, the
// lamp panel from the menu.
#include "dialogpixels.h"
#include "resources/programresources.h"
#include "resources/testing/resourcesbyname.h"
#include "westonsession.h"

#include <QtTest>
#include <memory>

namespace {

QString ProgramPath(const QString& program) { return QString(BAIRO_PROGRAM_DIR) + "/" + program; }

QString Caption(const DialogTemplate& dialog) { return QString::fromUtf8(dialog.caption); }

// Where the compositor put the one window of ours on the output: what changed since the
// bare desktop. Its size is the dialog's, which the caller checks. The compositor fades
// a new window in: two shots alike, and it is still.
QRect WindowOnOutputOf(const WestonSession& session, const QImage& desktop) {
  session.ParkPointer();
  QImage shot = session.Screenshot();
  for (int attempt = 0; attempt < 30; ++attempt) {
    QThread::msleep(100);
    QImage next = session.Screenshot();
    if (next == shot)
      break;
    shot = std::move(next);
  }
  return WestonSession::Changed(desktop, shot);
}

} // namespace

class tst_WaylandInput : public QObject {
  Q_OBJECT

  std::unique_ptr<WestonSession> m_session;
  std::unique_ptr<QTemporaryDir> m_dir;
  DialogPixels m_pixels;
  QImage m_desktop; // the output with no window of ours

  QRect WindowOnOutput() const { return WindowOnOutputOf(*m_session, m_desktop); }

private slots:
  void initTestCase() {
    if (const QString missing = WestonSession::Missing(WestonBackend::OnXServer); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
    m_session = std::make_unique<WestonSession>(WestonBackend::OnXServer);
    const QString problem = m_session->Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_desktop = m_session->Screenshot();
    QVERIFY(!m_desktop.isNull());
  }
  void cleanupTestCase() { m_session.reset(); }
  // The pointer off every window: one that appears under it gets the pointer's enter,
  // whose serial Qt's wayland client then gives the menu's grab in place of the key's, and
  // the compositor refuses the grab.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_session->ParkPointer();
  }

  // Each way into the system menu opens it as a popup of the main window; its about item
  // (mnemonic A) opens the about box, which Return closes, and the program goes on.
  void theSystemMenuOpens_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("how");
    for (const char* program : {"bairo", "bairo1", "zelko"})
      for (const char* how : {"shift+F10", "Menu", "free area"})
        QTest::addRow("%s, %s", program, how) << program << how;
  }
  void theSystemMenuOpens() {
    QFETCH(QString, program);
    QFETCH(QString, how);
    const ProgramResources& resources = *ResourcesOfProgram(program.toStdString());
    // The compositor places the window, and the menu where it fits: now and then over the
    // pointer, whose release then chooses the item under it. A right-click is tried again
    // in a new program then; the menu must have opened each time.
    const int attempts = how == "free area" ? 3 : 1;
    QStringList missed;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      WaylandProgram running(*m_session, ProgramPath(program), m_dir->path());
      QVERIFY2(running.WaitForWindow(Caption(resources.mainDialog)), qPrintable(running.Trace()));
      const auto menuOpened = [&] { return running.WaitForPopup(); };
      if (how == "free area") {
        const QRect window = WindowOnOutput();
        QCOMPARE(window.size(), m_pixels.SizeOf(resources.mainDialog));
        QVERIFY2(m_session->HoldButton(window.bottomRight() - QPoint(3, 3), 3, menuOpened),
                 qPrintable("no menu after the right-click:\n" + running.TraceTail()));
      } else {
        QVERIFY2(m_session->HoldKeys(how, menuOpened), qPrintable("no menu after " + how + ":\n" + running.TraceTail()));
      }
      QVERIFY(m_session->Key("a"));
      if (!running.WaitForWindow(Caption(resources.aboutBox))) {
        missed << running.TraceTail(12);
        continue;
      }
      QVERIFY(m_session->Key("Return"));
      QVERIFY2(running.WaitForWindowGone(Caption(resources.aboutBox)), "the about box stayed");
      QVERIFY(running.Running());
      QVERIFY(running.End());
      return;
    }
    QFAIL(qPrintable("no about box from the menu:\n" + missed.join("\n--\n")));
  }

  // A delay unit typed in the settings window lands in the settings file, and the next
  // run's 1 lasts its second.
  void theSettingsWindowGivesTheDelayUnitALength() {
    QFile script(m_dir->path() + "/second.txt");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("out 1,100\r\n");
    script.close();
    WaylandProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path(), {"--settings"});
    QVERIFY2(bairo.WaitForWindow(QString::fromUtf8("設定")), qPrintable(bairo.Trace()));
    QVERIFY(m_session->Key("alt+d"));
    QVERIFY(m_session->Key("ctrl+a"));
    QVERIFY(m_session->Type("10ms"));
    QVERIFY(m_session->Key("Return"));
    const auto settings = [&] {
      QFile file(m_dir->path() + "/bairo/bairo.conf");
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    QTRY_COMPARE(settings(), QByteArray("[General]\ndelay-unit=10ms\n"));
    QVERIFY2(bairo.WaitForWindowGone(QString::fromUtf8("設定")), "the settings window stayed");

    const DialogTemplate& dialog = BairoResources().mainDialog;
    const QRect window = WindowOnOutput();
    QCOMPARE(window.size(), m_pixels.SizeOf(dialog));
    QVERIFY(m_session->Click(window.topLeft() + m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(m_session->Type("second.txt"));
    QVERIFY(m_session->Click(window.topLeft() + m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QTRY_COMPARE_WITH_TIMEOUT(bairo.PortLines().size(), qsizetype(2), 10000);
    const QList<QByteArray> lines = bairo.PortLines();
    QVERIFY2(lines[0].contains(" 0x01 ") && lines[1].contains(" 0x00 "), lines.join('\n').constData());
    const double lasted = lines[1].split(' ')[0].toDouble() - lines[0].split(' ')[0].toDouble();
    // A wait of a set length never ends early; the spin round would have taken microseconds.
    QVERIFY2(lasted >= 0.999, qPrintable(QString("the 1 lasted %1 s").arg(lasted)));
    QVERIFY(bairo.End());
  }

  // The lamp panel from the menu (mnemonic L) is a window of the main window's own. Where
  // it goes is the compositor's choice: a Wayland client cannot place its windows.
  void theLampPanelOpensFromTheMenu() {
    WaylandProgram bairo(*m_session, ProgramPath("bairo"), m_dir->path());
    const QString caption = Caption(BairoResources().mainDialog);
    QVERIFY2(bairo.WaitForWindow(caption), qPrintable(bairo.Trace()));
    QVERIFY(m_session->HoldKeys("shift+F10", [&] { return bairo.WaitForPopup(); }));
    QVERIFY(m_session->Key("l"));
    QVERIFY2(bairo.WaitForWindow(QString::fromUtf8("ﾗﾝﾌﾟ表示")), "no lamp panel from the menu");
    const QString panel = ToplevelInTrace(bairo.Trace(), QString::fromUtf8("ﾗﾝﾌﾟ表示"));
    const QString main = ToplevelInTrace(bairo.Trace(), caption);
    QVERIFY2(bairo.Trace().contains("xdg_toplevel@" + panel + ".set_parent(xdg_toplevel@" + main + ")"),
             "the lamp panel is not the main window's");
    QVERIFY(bairo.End());
  }

  // A compositor that goes away during a run (a desktop session ending under it) ends the
  // program as an X server's going away does: the run's 0 first, then status 1.
  void theCompositorGoingAwayDuringARunWritesZero() {
    QFile script(m_dir->path() + "/long.txt");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("out 1,9999\r\n");
    script.close();
    WestonSession session(WestonBackend::OnXServer);
    const QString problem = session.Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QImage desktop = session.Screenshot();
    WaylandProgram bairo(session, ProgramPath("bairo"), m_dir->path(), {"--delay-unit=10ms"});
    const DialogTemplate& dialog = BairoResources().mainDialog;
    QVERIFY2(bairo.WaitForWindow(Caption(dialog)), qPrintable(bairo.Trace()));
    const QRect window = WindowOnOutputOf(session, desktop);
    QCOMPARE(window.size(), m_pixels.SizeOf(dialog));
    QVERIFY(session.Click(window.topLeft() + m_pixels.CentreOf(dialog, IDC_PATH)));
    QVERIFY(session.Type("long.txt"));
    QVERIFY(session.Click(window.topLeft() + m_pixels.CentreOf(dialog, IDC_OPEN_AND_RUN)));
    QTRY_COMPARE_WITH_TIMEOUT(bairo.PortLines().size(), qsizetype(1), 10000);
    QVERIFY(session.EndCompositor());
    QVERIFY(bairo.WaitForExit());
    QVERIFY2(bairo.ExitedNormally() && bairo.ExitCode() == 1,
             qPrintable(QString("ended %1 with %2:\n").arg(bairo.ExitedNormally() ? "normally" : "by a signal").arg(bairo.ExitCode()) +
                        bairo.TraceTail(8)));
    const QList<QByteArray> lines = bairo.PortLines();
    QCOMPARE(lines.size(), qsizetype(2));
    QVERIFY2(lines[0].contains(" 0x01 ") && lines[1].contains(" 0x00 "), lines.join('\n').constData());
  }
};

QTEST_MAIN(tst_WaylandInput)
#include "tst_waylandinput.moc"
