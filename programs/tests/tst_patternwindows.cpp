// SPDX-License-Identifier: MIT
// The step editor in real windows on a private X server, as a person drives it with keys
// and clicks: its edits reach the script box (seen in the file 「保存」 writes), a range
// played in a loop ends with 0 at 「停止」, the test buttons' presses are recorded with
// their gaps as waits, and an undo gives back the exact text. BAIRO_WINDOW_MANAGER
// chooses the window manager; with BAIRO_SCREENSHOT_DIR set the window is saved there.
#include "dialogpixels.h"
#include "pattern/patterntext.h"
#include "resources/programresources.h"
#include "xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString ProgramPath(const QString& program) {
  return qEnvironmentVariable("BAIRO_PROGRAM_DIR", BAIRO_PROGRAM_DIR) + "/" + program;
}

const QString PATTERN_CAPTION = QString::fromUtf8("ﾊﾟﾀｰﾝ編集");

} // namespace

class tst_PatternWindows : public QObject {
  Q_OBJECT

  std::unique_ptr<XSession> m_session;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<RunningProgram> m_bairo;
  DialogPixels m_pixels;
  QString m_main;
  QString m_pattern;

  QString Path(const char* name) const { return m_dir->path() + "/" + name; }

  QByteArray ReadFile(const char* name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // bairo on script, with the step editor opened by Ctrl+P; false after saying why not.
  bool OpenEditor(const char* script, const QByteArray& text, const QString& delayUnit = "10ms",
                  const QString& program = "bairo") {
    QFile file(Path(script));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      return false;
    file.close();
    m_bairo =
        std::make_unique<RunningProgram>(*m_session, ProgramPath(program), m_dir->path(),
                                         QStringList{"--delay-unit=" + delayUnit, script}, Path("port.log"));
    m_main = m_bairo->WaitForWindow(QString::fromUtf8(BairoResources().mainDialog.caption));
    if (m_main.isEmpty()) {
      qWarning().noquote() << m_bairo->NoWindow();
      return false;
    }
    if (!m_session->Key(m_main, "ctrl+p"))
      return false;
    m_pattern = m_bairo->WaitForWindow(PATTERN_CAPTION);
    if (m_pattern.isEmpty()) {
      qWarning().noquote() << m_bairo->NoWindow();
      return false;
    }
    // The editor goes where it leaves the main window's row of buttons at its foot in view;
    // a window manager that places it over them anyway (it has the last word) is overruled.
    const QString client = m_session->Run("xwininfo", {"-id", m_main}).value_or("");
    const int clientTop =
        QRegularExpression("Absolute upper-left Y: +(-?\\d+)").match(client).captured(1).toInt();
    const int buttonsTop = clientTop + m_pixels.RectOf(BairoResources().mainDialog, IDC_RESET).top();
    const auto coversTheFoot = [&] {
      const QRect main = m_session->Frame(m_main);
      return m_session->Frame(m_pattern).intersects(
          QRect(main.left(), buttonsTop, main.width(), main.bottom() - buttonsTop));
    };
    for (int attempt = 0; attempt < 20 && coversTheFoot(); ++attempt) {
      m_session->Run("xdotool", {"windowmove", "--sync", m_pattern, "0", "0"}, true);
      QThread::msleep(100);
    }
    if (coversTheFoot()) {
      qWarning() << "the step editor" << m_session->Frame(m_pattern) << "covers the foot of the main window"
                 << m_session->Frame(m_main);
      return false;
    }
    return true;
  }

  bool Keys(const QString& window, const QStringList& keys) {
    for (const QString& key : keys)
      if (!m_session->Key(window, key))
        return false;
    return true;
  }

  // 「保存」 by Ctrl+S in the main window, and the file it wrote.
  QByteArray Saved(const char* script) {
    QFile(Path(script)).remove();
    if (!m_session->Key(m_main, "ctrl+s"))
      return "<no keys>";
    for (int attempt = 0; attempt < 100 && !QFile::exists(Path(script)); ++attempt)
      QThread::msleep(50);
    QThread::msleep(100);
    return ReadFile(script);
  }

  bool WaitForBytes(const std::function<bool(const QStringList&)>& enough) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (enough(m_bairo->PortBytes()))
        return true;
      QThread::msleep(50);
    }
    qWarning().noquote() << "port bytes" << m_bairo->PortBytes().join(' ') << "-"
                         << m_bairo->WaitedFor("more port bytes");
    return false;
  }

  void Screenshot(const QString& name) {
    const QString dir = qEnvironmentVariable("BAIRO_SCREENSHOT_DIR");
    if (dir.isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
      return;
    QDir().mkpath(dir);
    QThread::msleep(300);
    if (!m_session->Run("import", {"-window", m_pattern, dir + "/" + name + ".png"}))
      qWarning() << "no screenshot of" << name;
  }

private slots:
  // One X session for all the tests: each starts its own program in a folder of its own.
  void initTestCase() {
    const WindowManager* windowManager = ChosenWindowManager();
    QVERIFY2(windowManager, "BAIRO_WINDOW_MANAGER names no window manager this suite knows");
    if (const QString missing = XSession::MissingTool(*windowManager); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
    m_session = std::make_unique<XSession>(*windowManager);
    const QString problem = m_session->Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }
  void cleanupTestCase() { m_session.reset(); }
  void init() { m_dir = std::make_unique<QTemporaryDir>(); }
  void cleanup() {
    m_bairo.reset();
    // The program's windows are gone before the next test looks for its own.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const auto found =
          m_session->Run("xdotool", {"search", "--onlyvisible", "--name", PATTERN_CAPTION}, true);
      if (!found || found->trimmed().isEmpty())
        break;
      QThread::msleep(20);
    }
  }

  // Space toggles the cell under the cursor, Insert adds a step: the box holds the
  // pattern's plain form, and 「保存」 writes it.
  void togglingCellsAndAddingAStepChangeTheScript() {
    QVERIFY(OpenEditor("lamps.txt", "out 1,25,2,25,4,25,8,25,16,25,32,25,64,25,128,25\r\n"));
    QVERIFY(Keys(m_pattern, {"space", "Down", "Down", "space", "Right", "Down", "space", "Insert"}));
    QCOMPARE(Saved("lamps.txt"), QByteArray("out 4,25,10,25,0,25,4,25,8,25,16,25,32,25,64,25,128,25\r\n"));
    Screenshot("pattern-editor");
  }

  // A range played in a loop goes on until 「停止」, which ends it with 0.
  void aLoopEndsWithZeroAtTheStop() {
    QVERIFY(OpenEditor("loop.txt", "out 1,5,2,5,4,5\r\n"));
    QVERIFY(Keys(m_pattern, {"Right", "shift+Right", "ctrl+F5"}));
    QVERIFY(WaitForBytes([](const QStringList& bytes) { return bytes.count("0x04") >= 3; }));
    QVERIFY(Keys(m_pattern, {"Escape"}));
    QVERIFY(
        WaitForBytes([](const QStringList& bytes) { return !bytes.isEmpty() && bytes.last() == "0x00"; }));
    QThread::msleep(300);
    const QStringList bytes = m_bairo->PortBytes();
    QCOMPARE(bytes.last(), QString("0x00"));
    QVERIFY2(!bytes.contains("0x01"), qPrintable(bytes.join(' ')));
    QCOMPARE(bytes.count("0x00"), 1);
  }

  // Three presses of test buttons while recording give three steps, each waiting as long
  // as the gap to the next press (the last, to the end of the recording), within a unit.
  void recordingThreePressesGivesThreeSteps() {
    QVERIFY(OpenEditor("record.txt", "", "100ms"));
    QVERIFY(Keys(m_pattern, {"ctrl+e"}));
    const DialogTemplate& dialog = BairoResources().mainDialog;
    // Each press happens while its command runs: between when it starts and when it ends.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<qint64, qint64>> presses;
    const int buttons[] = {IDC_TEST_1, IDC_TEST_4, IDC_TEST_128};
    const int pauses[] = {500, 800, 300};
    for (std::size_t at = 0; at < std::size(buttons); ++at) {
      const qint64 start = clock.elapsed();
      QVERIFY(m_session->Click(m_main, m_pixels.CentreOf(dialog, buttons[at])));
      presses.emplace_back(start, clock.elapsed());
      QThread::msleep(static_cast<unsigned long>(pauses[at]));
    }
    const qint64 start = clock.elapsed();
    QVERIFY(Keys(m_pattern, {"ctrl+e"}));
    presses.emplace_back(start, clock.elapsed());
    const PatternReading reading = ReadPattern(Saved("record.txt").toStdString());
    QVERIFY(reading.Editable());
    QCOMPARE(reading.steps.size(), std::size_t(3));
    const std::uint8_t lamps[] = {1, 4, 128};
    for (std::size_t at = 0; at < 3; ++at) {
      QCOMPARE(reading.steps[at].lamps, lamps[at]);
      const qint64 shortest = presses[at + 1].first - presses[at].second;
      const qint64 longest = presses[at + 1].second - presses[at].first;
      const qint64 recorded = reading.steps[at].wait * 100;
      QVERIFY2(recorded >= shortest - 100 && recorded <= longest + 100,
               qPrintable(QString("wait %1 for a gap of %2 to %3 ms")
                              .arg(reading.steps[at].wait)
                              .arg(shortest)
                              .arg(longest)));
    }
  }

  // bairo1 has no test buttons: while recording, the keys 0 to 7 put the lines on and off
  // on the port, each press a step.
  void bairo1RecordsTheLinesKeys() {
    QVERIFY(OpenEditor("keys.txt", "", "10ms", "bairo1"));
    QVERIFY(Keys(m_pattern, {"ctrl+e", "1", "2", "1", "ctrl+e"}));
    QVERIFY(WaitForBytes([](const QStringList& bytes) { return bytes.size() >= 3; }));
    QCOMPARE(m_bairo->PortBytes(), (QStringList{"0x02", "0x06", "0x04"}));
    const PatternReading reading = ReadPattern(Saved("keys.txt").toStdString());
    QVERIFY(reading.Editable());
    QCOMPARE(reading.steps.size(), std::size_t(3));
    QCOMPARE(reading.steps[2].lamps, std::uint8_t(4));
  }

  // An edit and its undo: the text comes back exactly as it was typed.
  void undoGivesBackTheExactText() {
    const QByteArray typed = "out 1,100\r\n2,100\r\n";
    QVERIFY(OpenEditor("undo.txt", typed));
    QVERIFY(Keys(m_pattern, {"space"}));
    QCOMPARE(Saved("undo.txt"), QByteArray("out 0,100,2,100\r\n"));
    QVERIFY(Keys(m_pattern, {"ctrl+z"}));
    QCOMPARE(Saved("undo.txt"), typed);
  }
};

QTEST_MAIN(tst_PatternWindows)
#include "tst_patternwindows.moc"
