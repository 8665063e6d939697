// SPDX-License-Identifier: MIT
// bairo-script on a serial relay board, the board being a pseudo-terminal pair: the
// setting chosen by option, variable and settings file, every byte, the low bits of a
// smaller board, a board in use, and one unplugged mid-play.
#include "serialrelaybackend.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

struct FakeBoard {
  FileDescriptor leader{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
  std::string device;
  std::uint8_t relaysOn = 0;
  int frames = 0;
  // The relays after each frame, with when its bytes arrived (ms since the board was made).
  QList<QPair<qint64, int>> history;

  FakeBoard() {
    m_clock.start();
    if (leader.IsOpen() && ::grantpt(leader.Get()) == 0 && ::unlockpt(leader.Get()) == 0)
      device = ::ptsname(leader.Get());
  }

  // Reads what arrived and applies each whole frame.
  void Take() {
    std::uint8_t buffer[256];
    pollfd ready{leader.Get(), POLLIN, 0};
    while (::poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN)) {
      const ssize_t length = ::read(leader.Get(), buffer, sizeof buffer);
      if (length <= 0)
        return;
      m_pending.append(reinterpret_cast<const char*>(buffer), static_cast<int>(length));
      m_lastRead = m_clock.elapsed();
    }
    while (m_pending.size() >= 4) {
      const auto* frame = reinterpret_cast<const std::uint8_t*>(m_pending.constData());
      if (frame[0] == 0xA0 && frame[1] >= 1 && frame[1] <= 8 &&
          frame[3] == static_cast<std::uint8_t>(frame[0] + frame[1] + frame[2])) {
        const auto bit = static_cast<std::uint8_t>(1u << (frame[1] - 1));
        relaysOn = static_cast<std::uint8_t>(frame[2] ? relaysOn | bit : relaysOn & ~bit);
        ++frames;
        history.append({m_lastRead, relaysOn});
      }
      m_pending.remove(0, 4);
    }
  }

private:
  QByteArray m_pending;
  QElapsedTimer m_clock;
  qint64 m_lastRead = 0;
};

struct Outcome {
  int status = -1;
  QString errors;
};

class ScriptTool {
public:
  ScriptTool() {
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("XDG_CONFIG_HOME", m_config.path());
    m_environment.insert("HOME", m_config.path());
    m_environment.remove("BAIRO_PORT");
  }
  QProcessEnvironment& Environment() { return m_environment; }
  QString ConfigPath() const { return m_config.path(); }

  void Start(QProcess& process, const QStringList& arguments) {
    process.setProcessEnvironment(m_environment);
    process.start(BAIRO_SCRIPT, arguments);
    process.waitForStarted();
  }
  // Runs it to its end, taking the board's frames as they come.
  Outcome Run(const QStringList& arguments, FakeBoard& board) {
    QProcess process;
    Start(process, arguments);
    while (!process.waitForFinished(10))
      board.Take();
    board.Take();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
  }

private:
  QTemporaryDir m_config;
  QProcessEnvironment m_environment;
};

} // namespace

class tst_SerialRelayScript : public QObject {
  Q_OBJECT

private slots:
  void everyByteReachesTheBoard() {
    FakeBoard board;
    ScriptTool tool;
    const QString setting = QString::fromStdString("serialrelay:" + board.device);
    QString misses;
    for (int value = 0; value < 256; ++value) {
      const auto byte = static_cast<std::uint8_t>(value * 37 + 11);
      const Outcome outcome = tool.Run({"--port", setting, "write", QString::number(byte)}, board);
      if (outcome.status != 0 || board.relaysOn != byte)
        misses += QString("%1->%2 (%3) ").arg(byte).arg(board.relaysOn).arg(outcome.errors);
    }
    QVERIFY2(misses.isEmpty(), qPrintable(misses));
  }

  void theSettingComesFromEachSource() {
    FakeBoard board;
    ScriptTool tool;
    const QString setting = QString::fromStdString("serialrelay:" + board.device);
    tool.Environment().insert("BAIRO_PORT", setting);
    QCOMPARE(tool.Run({"write", "5"}, board).status, 0);
    QCOMPARE(board.relaysOn, std::uint8_t(5));
    tool.Environment().remove("BAIRO_PORT");

    QVERIFY(QDir().mkpath(tool.ConfigPath() + "/bairo"));
    QFile file(tool.ConfigPath() + "/bairo/bairo.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[General]\nport=" + setting + "\n").toUtf8());
    file.close();
    QCOMPARE(tool.Run({"write", "160"}, board).status, 0);
    QCOMPARE(board.relaysOn, std::uint8_t(160));
  }

  void aTwoRelayBoardTakesTheLowBits() {
    FakeBoard board;
    ScriptTool tool;
    QCOMPARE(tool.Run({"--port", QString::fromStdString("serialrelay:" + board.device + ":2"), "write", "255"}, board)
                 .status,
             0);
    QCOMPARE(board.relaysOn, std::uint8_t(3));
    QCOMPARE(board.frames, 2);
  }

  // A second program on a board in use is refused, status 2, and sends nothing.
  void aBoardInUseRefusesASecondProgram() {
    FakeBoard board;
    ScriptTool tool;
    const QString setting = QString::fromStdString("serialrelay:" + board.device);
    QTemporaryDir folder;
    const QString script = folder.filePath("long.txt");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("out 1,30000\r\n");
    file.close();
    QProcess play;
    tool.Start(play, {"--port", setting, "--delay-unit", "1ms", "play", script});
    while (board.relaysOn != 1 && play.state() == QProcess::Running)
      board.Take();
    QCOMPARE(board.relaysOn, std::uint8_t(1));
    const int framesBefore = board.frames;
    const Outcome second = tool.Run({"--port", setting, "write", "2"}, board);
    QCOMPARE(second.status, 2);
    QVERIFY2(second.errors.contains(QString::fromStdString(board.device)), qPrintable(second.errors));
    QCOMPARE(board.frames, framesBefore);
    play.kill();
    play.waitForFinished();
  }

  // The safety envelope's own timer switches the relay off at its max-on, mid-wait.
  void aRelayHeldASecondGoesOffAtItsMaxOn() {
    FakeBoard board;
    ScriptTool tool;
    QTemporaryDir folder;
    QFile file(folder.filePath("hold.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("out 1,1000\r\n");
    file.close();
    QProcess play;
    tool.Start(play, {"--port", QString::fromStdString("serialrelay:" + board.device), "--delay-unit", "1ms",
                      "--max-on", "200ms", "play", file.fileName()});
    while (!play.waitForFinished(0))
      board.Take();
    board.Take();
    QCOMPARE(play.exitCode(), 0);
    // The first write sends every relay's frame, the board's state being unknown at open.
    qsizetype on = 0;
    while (on < board.history.size() && board.history[on].second != 1)
      ++on;
    qsizetype off = on;
    while (off < board.history.size() && board.history[off].second != 0)
      ++off;
    QVERIFY2(off < board.history.size(), qPrintable(QString::number(board.history.size())));
    for (qsizetype at = off; at < board.history.size(); ++at)
      QCOMPARE(board.history[at].second, 0);
    const qint64 onFor = board.history[off].first - board.history[on].first;
    QVERIFY2(std::abs(onFor - 200) <= 2, qPrintable(QString::number(onFor)));
  }

  // Unplugged mid-play: the run ends at its next write with status 2, saying so once.
  void aBoardUnpluggedMidPlayEndsTheRun() {
    auto board = std::make_unique<FakeBoard>();
    ScriptTool tool;
    QTemporaryDir folder;
    const QString script = folder.filePath("steps.txt");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 16 s of writes 200 ms apart: a run that went on would show.
    for (int pass = 0; pass < 10; ++pass)
      file.write("out 1,20,2,20,4,20,8,20,16,20,32,20,64,20,128,20\r\n");
    file.close();
    QProcess play;
    tool.Start(play, {"--port", QString::fromStdString("serialrelay:" + board->device), "--delay-unit", "10ms",
                      "play", script});
    while (board->relaysOn != 1 && play.state() == QProcess::Running)
      board->Take();
    const std::string device = board->device;
    QElapsedTimer sinceUnplug;
    sinceUnplug.start();
    board.reset();
    QVERIFY(play.waitForFinished(5000));
    QVERIFY2(sinceUnplug.elapsed() < 1000, qPrintable(QString::number(sinceUnplug.elapsed())));
    const QString errors = QString::fromUtf8(play.readAllStandardError());
    QVERIFY2(play.exitCode() == 2, qPrintable(errors));
    // The start-up report's line, then the one message.
    const QStringList lines = errors.trimmed().split('\n');
    QVERIFY2(lines.size() == 2 && lines[0].startsWith("port: ") && lines[1].contains(QString::fromStdString(device)),
             qPrintable(errors));
  }

  // A board that stops reading mid-play: the line's queue fills, the run ends with status
  // 2 and one message naming the board, and does not wait for ever.
  void aStalledLineEndsThePlay() {
    FakeBoard board; // never read
    ScriptTool tool;
    QTemporaryDir folder;
    QProcess play;
    StartBusyPlay(tool, board, folder, play);
    QVERIFY2(EndsWithin(play, 10000), "the play on a stalled line did not end in 10 s");
    const QString errors = QString::fromUtf8(play.readAllStandardError());
    QVERIFY2(play.exitStatus() == QProcess::NormalExit && play.exitCode() == 2, qPrintable(errors));
    const QStringList lines = errors.trimmed().split('\n');
    QVERIFY2(lines.size() == 2 && lines[0].startsWith("port: ") &&
                 lines[1].contains(QString::fromStdString(board.device)) && lines[1].contains("stopped reading"),
             qPrintable(errors));
  }

  // SIGTERM while a write waits on a stalled line ends the program at once, as a signal
  // does during any run.
  void sigtermEndsAPlayOnAStalledLine() {
    // The signal is meant for the second the line may take nothing: on a machine so busy
    // that the second ran out first (status 2), it is sent again on a new play.
    for (int attempt = 0; attempt < 3; ++attempt) {
      FakeBoard board;
      ScriptTool tool;
      QTemporaryDir folder;
      QProcess play;
      StartBusyPlay(tool, board, folder, play);
      // The start-up report comes before the first write; the queue fills in milliseconds.
      play.setReadChannel(QProcess::StandardError);
      QElapsedTimer waited;
      waited.start();
      while (!play.canReadLine() && play.state() == QProcess::Running && waited.elapsed() < 5000)
        play.waitForReadyRead(50);
      QTest::qWait(150);
      if (play.state() != QProcess::Running)
        continue;
      play.terminate();
      QVERIFY2(EndsWithin(play, 3000), "SIGTERM did not end a play waiting on a stalled line");
      QCOMPARE(play.exitStatus(), QProcess::NormalExit);
      if (play.exitCode() == 2)
        continue;
      QCOMPARE(play.exitCode(), 128 + SIGTERM);
      return;
    }
    QFAIL("each play's stall ran out before its signal came");
  }

private:
  // Plays a script that switches every relay at every step, with no wait: far more than a
  // line's queue holds.
  static void StartBusyPlay(ScriptTool& tool, const FakeBoard& board, const QTemporaryDir& folder,
                            QProcess& play) {
    const QString script = folder.filePath("busy.txt");
    QFile file(script);
    if (file.open(QIODevice::WriteOnly)) {
      file.write("out 255,0,0,0");
      for (int step = 0; step < 1000; ++step)
        file.write(",255,0,0,0");
      file.write("\r\n");
    }
    file.close();
    tool.Start(play, {"--port", QString::fromStdString("serialrelay:" + board.device), "--delay-unit", "1ms",
                      "play", script});
  }
  // Whether it ended in time; killed when not.
  static bool EndsWithin(QProcess& process, int milliseconds) {
    if (process.waitForFinished(milliseconds))
      return true;
    process.kill();
    process.waitForFinished();
    return false;
  }
};

QTEST_GUILESS_MAIN(tst_SerialRelayScript)
#include "tst_serialrelayscript.moc"
