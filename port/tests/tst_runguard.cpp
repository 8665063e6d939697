// SPDX-License-Identifier: MIT
#include "backends.h"
#include "port/runguard.h"
#include "port/testing/recordingbackend.h"

#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildResult {
  QByteArray written; // the bytes the port received, in order
  int status = 0;     // as waitpid gives it
};

// Runs body in a child process whose port sends each byte down a pipe.
ChildResult InChild(const std::function<void(CParallelPort&)>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const int out = pipeEnds[1];
    CParallelPort port(
        std::make_unique<RecordingBackend>([out](std::uint8_t byte) { (void)!::write(out, &byte, 1); }));
    body(port);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  ChildResult result;
  char buffer[64];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    result.written.append(buffer, static_cast<int>(got));
  ::close(pipeEnds[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

} // namespace

class tst_RunGuard : public QObject {
  Q_OBJECT

private slots:
  void aSignalDuringARunWritesZeroAndEnds_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
  }
  void aSignalDuringARunWritesZeroAndEnds() {
    QFETCH(int, signalNumber);
    const ChildResult result = InChild([signalNumber](CParallelPort& port) {
      port.Write(5);
      const CRunGuard guard(port);
      port.Write(128);
      ::raise(signalNumber);
      port.Write(7); // never reached
    });
    QCOMPARE(result.written, QByteArray("\x05\x80\x00", 3));
    QVERIFY(WIFEXITED(result.status));
    QCOMPARE(WEXITSTATUS(result.status), 128 + signalNumber);
  }

  void outsideARunTheSignalLeavesTheLastByte() {
    const ChildResult result = InChild([](CParallelPort& port) {
      { const CRunGuard guard(port); }
      port.Write(128);
      ::raise(SIGTERM);
    });
    QCOMPARE(result.written, QByteArray("\x80", 1));
    QVERIFY(WIFSIGNALED(result.status));
    QCOMPARE(WTERMSIG(result.status), SIGTERM);
  }

  // The simulated port's log into a pipe nobody reads any more ends the run.
  void aBrokenLogEndsTheRun() {
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const pid_t child = ::fork();
    if (child == 0) {
      std::FILE* log = ::fdopen(pipeEnds[1], "w");
      CParallelPort port(std::make_unique<SimulatedBackend>(log));
      const CRunGuard guard(port);
      port.Write(1);
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 128 + SIGPIPE);
  }

  // The line the simulated port writes from a signal handler is the log's own line.
  void theSimulatedPortLogsFromASignalAsAlways() {
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeEnds[0]);
      std::FILE* log = ::fdopen(pipeEnds[1], "w");
      SimulatedBackend backend(log);
      backend.WriteData(0xA5);
      backend.WriteDataFromSignal(0xA5);
      backend.WriteDataFromSignal(0x00);
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray output;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      output.append(buffer, static_cast<int>(got));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    const QStringList lines = QString::fromLatin1(output).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QRegularExpression shape("^\\d+\\.\\d{6} 0x([0-9a-f]{2}) ([01]{8})$");
    QCOMPARE(lines[0].mid(lines[0].indexOf(' ')), lines[1].mid(lines[1].indexOf(' ')));
    for (const QString& line : lines)
      QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(lines[2].mid(lines[2].indexOf(' ')), QString(" 0x00 00000000"));
  }
};

QTEST_APPLESS_MAIN(tst_RunGuard)
#include "tst_runguard.moc"
