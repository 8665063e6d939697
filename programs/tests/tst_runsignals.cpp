// SPDX-License-Identifier: MIT
// Signals at random moments of a run in the real controller window. The window's run
// writes on a thread of its own while the user-interface thread keeps the window alive;
// whichever of them a signal reaches, 0 must be the last byte on the port. Each try
// starts bairo on a private X server, plays a script from the path box and sends one of
// the four signals a random time after the run's first write; the simulated port's log
// goes into a file, where no write of it can be cut short. The random moments come from
// a seed that a failure names.
#include "dialogpixels.h"
#include "resources/programresources.h"
#include "xsession.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

constexpr int kTriesPerRow = 40;

// "out v,d,v,d,..." on one line, with values that are never 0: a 0 in the log is the
// run's last write.
QByteArray Script(int items, const char* delay) {
  QByteArray script = "out ";
  for (int item = 0; item < items; ++item)
    script += QByteArray::number(item % 255 + 1) + "," + delay + (item + 1 < items ? "," : "\r\n");
  return script;
}

} // namespace

class tst_RunSignals : public QObject {
  Q_OBJECT

  std::unique_ptr<XSession> m_session;
  QTemporaryDir m_dir;
  DialogPixels m_pixels;


  bool WriteFile(const QString& name, const QByteArray& bytes) {
    QFile file(m_dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }

private slots:
  void initTestCase() {
    const WindowManager& openbox = WindowManagers().front();
    if (const QString missing = XSession::MissingTool(openbox); !missing.isEmpty())
      QSKIP(qPrintable(missing + " is not installed (scripts/setup.sh test installs it)"));
    QVERIFY(m_dir.isValid());
    // Runs of about 0.15 s of writes without waits here, and 0.6 s with waits of 1 ms:
    // longer than the latest moment of their signals.
    QVERIFY(WriteFile("f", Script(120000, "0")));
    QVERIFY(WriteFile("s", Script(600, "1")));
    m_session = std::make_unique<XSession>(openbox);
    const QString problem = m_session->Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }
  void cleanupTestCase() { m_session.reset(); }

  void theZeroIsTheLastWrite_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("latestMs"); // the signal comes this long after the first write at most
    QTest::addColumn<int>("signalNumber");
    const QList<QPair<const char*, int>> signalNumbers{
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const auto& [name, number] : signalNumbers) {
      QTest::addRow("no waits, %s", name) << "f" << QStringList() << 50 << number;
      QTest::addRow("1 ms waits, %s", name) << "s" << QStringList{"--delay-unit=1ms"} << 400 << number;
    }
  }
  void theZeroIsTheLastWrite() {
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(int, latestMs);
    QFETCH(int, signalNumber);
    const DialogTemplate& dialog = BairoResources().mainDialog;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator moments(seed);
    const QString log = m_dir.filePath("log");
    for (int attempt = 0; attempt < kTriesPerRow; ++attempt) {
      const int momentMs = moments.bounded(latestMs + 1);
      const QString where = QString("attempt %1 of seed %2, signal %3 ms after the first write")
                                .arg(attempt)
                                .arg(seed)
                                .arg(momentMs);
      QFile::remove(log);
      RunningProgram bairo(*m_session, BAIRO_PROGRAM_DIR "/bairo", m_dir.path(), arguments, log);
      const QString window = bairo.WaitForWindow(QString::fromUtf8(dialog.caption));
      QVERIFY2(!window.isEmpty(), qPrintable(bairo.NoWindow()));
      QVERIFY(m_session->Click(window, m_pixels.CentreOf(BairoResources().mainDialog, IDC_PATH)));
      QVERIFY(m_session->Type(script));
      QVERIFY(m_session->Click(window, m_pixels.CentreOf(BairoResources().mainDialog, IDC_OPEN_AND_RUN)));
      QElapsedTimer waited;
      waited.start();
      while (QFileInfo(log).size() == 0 && waited.elapsed() < 10000)
        QThread::usleep(200);
      QVERIFY2(QFileInfo(log).size() > 0, qPrintable(bairo.WaitedFor("first write")));
      QThread::msleep(static_cast<unsigned long>(momentMs));
      QCOMPARE(::kill(static_cast<pid_t>(bairo.Pid()), signalNumber), 0);
      QVERIFY2(bairo.WaitForExit(), qPrintable(where));
      // Ended by the run's own handling of the signal: the signal came during the run.
      QVERIFY2(bairo.ExitedNormally() && bairo.ExitCode() == 128 + signalNumber,
               qPrintable(where + "; " + bairo.WaitedFor("end by the signal")));
      const QStringList bytes = bairo.PortBytes();
      QVERIFY2(bytes.size() > 1 && bytes.last() == "0x00" && bytes.count("0x00") == 1,
               qPrintable(QString("%1: %2 writes, the last %3, %4 of them 0")
                              .arg(where)
                              .arg(bytes.size())
                              .arg(bytes.isEmpty() ? QString("none") : bytes.last())
                              .arg(bytes.count("0x00"))));
    }
  }
};

QTEST_MAIN(tst_RunSignals)
#include "tst_runsignals.moc"
