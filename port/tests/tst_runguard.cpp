// SPDX-License-Identifier: MIT
#include "port/runguard.h"
#include "port/simulated/simulated.h"
#include "port/testing/recordingbackend.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A default-constructed result, with no bytes and status 0, is also what InChild returns when no
// pipe can be made.
struct ChildResult {
  QByteArray written; // the bytes the port received, in order
  int status = 0;     // as waitpid gives it
};

// Runs body in a child process whose port sends each byte down a pipe, after handing it
// to beforeEachByte where one is given.
template <class Backend = RecordingBackend>
ChildResult InChild(const std::function<void(CParallelPort&)>& body,
                    const std::function<void(std::uint8_t)>& beforeEachByte = {}) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const int out = pipeEnds[1];
    // A child that hangs is ended, and seen ended by a signal.
    ::alarm(10);
    CParallelPort port(std::make_unique<Backend>([out, &beforeEachByte](std::uint8_t byte) {
      if (beforeEachByte)
        beforeEachByte(byte);
      (void)!::write(out, &byte, 1);
    }));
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

extern "C" void MarkerHandler(int) {}

// The lock of LockingBackend's write. A test may hold it on the run's thread, as a thread
// stopped inside malloc holds the heap's lock that an allocating write would take.
std::mutex g_writeLock;

// An output whose write takes a lock, as a network output's does: it cannot be written
// from a signal handler that interrupted its write.
class LockingBackend final : public IPortBackend {
public:
  explicit LockingBackend(std::function<void(std::uint8_t)> record) : m_record(std::move(record)) {}
  void WriteData(std::uint8_t byte) override {
    const std::lock_guard lock(g_writeLock);
    m_record(byte);
  }
  OutputFacts Facts() const override {
    OutputFacts facts;
    facts.writesFromSignal = false;
    return facts;
  }

private:
  std::function<void(std::uint8_t)> m_record;
};

// The dispositions of the guarded signals and SIGPIPE, and the thread's mask.
struct SignalState {
  std::vector<void (*)(int)> handlers;
  sigset_t mask;

  static SignalState Now() {
    SignalState state;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      struct sigaction action {};
      ::sigaction(signalNumber, nullptr, &action);
      state.handlers.push_back(action.sa_handler);
    }
    ::pthread_sigmask(SIG_SETMASK, nullptr, &state.mask);
    return state;
  }
  bool operator==(const SignalState& other) const {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      if (sigismember(&mask, signalNumber) != sigismember(&other.mask, signalNumber))
        return false;
    return handlers == other.handlers;
  }
};

void AddSignalRows() {
  QTest::addColumn<int>("signalNumber");
  QTest::newRow("SIGINT") << SIGINT;
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP") << SIGHUP;
  QTest::newRow("SIGQUIT") << SIGQUIT;
}

} // namespace

class tst_RunGuard : public QObject {
  Q_OBJECT

private slots:
  void aSignalDuringARunWritesZeroAndEnds_data() { AddSignalRows(); }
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

  // The run writes on a thread of its own without pause, as a script without waits does;
  // the signal reaches another thread at a random moment. Whatever the run wrote before,
  // the 0 comes last. So it does when another thread ends the program with exit(), as a
  // window's toolkit does when its display goes away; the program then ends with 1.
  void theZeroIsLastWhicheverThreadTheSignalReaches_data() {
    QTest::addColumn<int>("signalNumber"); // 0: exit(3)
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT") << SIGINT << 128 + SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM << 128 + SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP << 128 + SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT << 128 + SIGQUIT;
    QTest::newRow("exit() on another thread") << 0 << 1;
  }
  void theZeroIsLastWhicheverThreadTheSignalReaches() {
    QFETCH(int, signalNumber);
    QFETCH(int, status);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator moments(seed);
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int waitMicroseconds = moments.bounded(2000);
      const ChildResult result = InChild([signalNumber, waitMicroseconds](CParallelPort& port) {
        std::atomic<bool> running{false};
        std::thread run([&] {
          const CRunGuard guard(port);
          running = true;
          for (std::uint8_t value = 1;; value = value == 255 ? 1 : value + 1)
            port.Write(value);
        });
        while (!running)
          std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(waitMicroseconds));
        if (signalNumber == 0)
          std::exit(3);
        ::pthread_kill(::pthread_self(), signalNumber);
        run.join(); // never returns: the run ends the program
      });
      const QString where = QString("attempt %1 of seed %2, %3 bytes written, %4 of them 0")
                                .arg(attempt)
                                .arg(seed)
                                .arg(result.written.size())
                                .arg(result.written.count('\0'));
      QVERIFY2(result.written.endsWith('\0') && result.written.count('\0') == 1, qPrintable(where));
      QVERIFY2(WIFEXITED(result.status) && WEXITSTATUS(result.status) == status, qPrintable(where));
    }
  }

  // exit() on the run's own thread during a run writes the 0 first, and goes on. (Its
  // status is not checked: a leak checker's own at the end of exit() may replace it.)
  void anExitDuringARunWritesZero() {
    const ChildResult result = InChild([](CParallelPort& port) {
      const CRunGuard guard(port);
      port.Write(9);
      std::exit(4);
    });
    QCOMPARE(result.written, QByteArray("\x09\x00", 2));
    QVERIFY(WIFEXITED(result.status));
  }

  // A thread started with the signals blocked still takes them during its run.
  void theRunThreadTakesTheSignalsThoughStartedWithThemBlocked() {
    const ChildResult result = InChild([](CParallelPort& port) {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGTERM);
      ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
      const CRunGuard guard(port);
      port.Write(1);
      ::raise(SIGTERM);
      port.Write(7); // never reached
    });
    QCOMPARE(result.written, QByteArray("\x01\x00", 2));
    QVERIFY(WIFEXITED(result.status));
    QCOMPARE(WEXITSTATUS(result.status), 128 + SIGTERM);
  }

  // A second signal while the first one's 0 is written waits: one 0, and the first
  // signal's status.
  void aSecondSignalWaitsWhileTheZeroIsWritten() {
    const ChildResult result = InChild(
        [](CParallelPort& port) {
          const CRunGuard guard(port);
          port.Write(1);
          ::raise(SIGINT);
        },
        [](std::uint8_t byte) {
          if (byte == 0)
            ::raise(SIGTERM);
        });
    QCOMPARE(result.written, QByteArray("\x01\x00", 2));
    QVERIFY(WIFEXITED(result.status));
    QCOMPARE(WEXITSTATUS(result.status), 128 + SIGINT);
  }

  // A signal in the middle of a write to an output that cannot be written from a handler
  // ends the run once that write is over: the handler writing into it would wait on the
  // output's own lock for ever. A second signal waits while the 0 is written.
  void aSignalDuringAWriteThatCannotBeInterruptedEndsAfterIt_data() {
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("one signal") << false;
    QTest::newRow("another during the 0") << true;
  }
  void aSignalDuringAWriteThatCannotBeInterruptedEndsAfterIt() {
    QFETCH(bool, secondSignal);
    const ChildResult result = InChild<LockingBackend>(
        [](CParallelPort& port) {
          const CRunGuard guard(port);
          port.Write(1);
          port.Write(2); // never reached
        },
        [secondSignal](std::uint8_t byte) {
          if (byte == 1)
            ::raise(SIGTERM);
          if (byte == 0 && secondSignal)
            ::raise(SIGINT);
        });
    QVERIFY2(WIFEXITED(result.status), "the run did not end");
    QCOMPARE(WEXITSTATUS(result.status), 128 + SIGTERM);
    QCOMPARE(result.written, QByteArray("\x01\x00", 2));
  }

  // The same output, the signal landing outside its write while the run's thread holds
  // the lock that write needs (as a thread stopped inside malloc does): the 0 still comes
  // and the program ends, and nothing the run writes afterwards reaches the output.
  void aSignalOutsideAWriteThatCannotBeInterruptedEndsTheRun_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("runWritesAfterwards"); // else the run ends at once
    QTest::newRow("SIGTERM, then a write") << SIGTERM << true;
    QTest::newRow("SIGINT, then a write") << SIGINT << true;
    QTest::newRow("SIGTERM, then the run's end") << SIGTERM << false;
  }
  void aSignalOutsideAWriteThatCannotBeInterruptedEndsTheRun() {
    QFETCH(int, signalNumber);
    QFETCH(bool, runWritesAfterwards);
    const ChildResult result = InChild<LockingBackend>([=](CParallelPort& port) {
      {
        const CRunGuard guard(port);
        port.Write(1);
        {
          const std::lock_guard heldByTheRun(g_writeLock);
          ::raise(signalNumber);
        }
        if (runWritesAfterwards)
          port.Write(2);
      }
      port.Write(3);
    });
    QVERIFY2(WIFEXITED(result.status), "the run did not end");
    QCOMPARE(WEXITSTATUS(result.status), 128 + signalNumber);
    QCOMPARE(result.written, QByteArray("\x01\x00", 2));
  }

  // So with exit() on another thread, as a window's toolkit calls it when its display goes
  // away: the program ends with 1.
  void anExitOutsideAWriteThatCannotBeInterruptedEndsTheRun() {
    const ChildResult result = InChild<LockingBackend>([](CParallelPort& port) {
      const CRunGuard guard(port);
      port.Write(1);
      {
        const std::lock_guard heldByTheRun(g_writeLock);
        std::thread([] { std::exit(3); }).detach();
        // The exit() reaches this thread as a signal, which ends the sleep.
        const timespec longerThanTheChildLives{60, 0};
        ::nanosleep(&longerThanTheChildLives, nullptr);
      }
      port.Write(2);
    });
    QVERIFY2(WIFEXITED(result.status), "the run did not end");
    QCOMPARE(WEXITSTATUS(result.status), 1);
    QCOMPARE(result.written, QByteArray("\x01\x00", 2));
  }

  // Under nohup: the signal ignored before the run is ignored during it and after it.
  void anIgnoredSignalStaysIgnored_data() { AddSignalRows(); }
  void anIgnoredSignalStaysIgnored() {
    QFETCH(int, signalNumber);
    const ChildResult result = InChild([signalNumber](CParallelPort& port) {
      ::signal(signalNumber, SIG_IGN);
      {
        const CRunGuard guard(port);
        port.Write(1);
        ::raise(signalNumber);
        port.Write(2);
      }
      ::raise(signalNumber);
      port.Write(3);
    });
    QCOMPARE(result.written, QByteArray("\x01\x02\x03", 3));
    QVERIFY(WIFEXITED(result.status));
    QCOMPARE(WEXITSTATUS(result.status), 0);
  }

  // The guard's process-wide changes last as long as the guard: after it, each signal's
  // handler and the thread's mask are as they were, whatever they were.
  void theGuardPutsBackWhatWasThere() {
    struct sigaction termBefore {
    }, hangupBefore{};
    ::sigaction(SIGTERM, nullptr, &termBefore);
    ::sigaction(SIGHUP, nullptr, &hangupBefore);
    ::signal(SIGTERM, MarkerHandler);
    ::signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGQUIT);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    const SignalState before = SignalState::Now();
    {
      CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
      const CRunGuard guard(port);
      QVERIFY(!(SignalState::Now() == before));
    }
    const SignalState after = SignalState::Now();
    ::sigaction(SIGTERM, &termBefore, nullptr);
    ::sigaction(SIGHUP, &hangupBefore, nullptr);
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    QVERIFY(after == before);
  }

  // One guard at a time: a second one is refused and leaves the first one's handlers in
  // force, and once the first ends nothing of either is left behind.
  void aSecondGuardIsRefused() {
    const SignalState before = SignalState::Now();
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    {
      const CRunGuard guard(port);
      const SignalState during = SignalState::Now();
      QVERIFY_THROWS_EXCEPTION(std::logic_error, CRunGuard{port});
      QVERIFY(SignalState::Now() == during);
    }
    QVERIFY(SignalState::Now() == before);
    const ChildResult result = InChild([](CParallelPort& childPort) {
      { const CRunGuard first(childPort); }
      const CRunGuard second(childPort);
      childPort.Write(5);
      ::raise(SIGINT);
    });
    QCOMPARE(result.written, QByteArray("\x05\x00", 2));
    QCOMPARE(WEXITSTATUS(result.status), 128 + SIGINT);
  }

  void outsideARunTheSignalLeavesTheLastByte() {
    const ChildResult result = InChild([](CParallelPort& port) {
      ::signal(SIGTERM, SIG_DFL); // as in the programs, which have no handler of the test's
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
    // The read end is closed before the fork, so no process holds it and the child's first log
    // write raises SIGPIPE.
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
      // One line goes through the normal path and two through the signal path; all three must
      // reach the pipe.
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
    // The times may differ, so lines are compared from the first space on.
    QCOMPARE(lines[0].mid(lines[0].indexOf(' ')), lines[1].mid(lines[1].indexOf(' ')));
    for (const QString& line : lines)
      QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(lines[2].mid(lines[2].indexOf(' ')), QString(" 0x00 00000000"));
  }
};

QTEST_APPLESS_MAIN(tst_RunGuard)
#include "tst_runguard.moc"
