// SPDX-License-Identifier: MIT
// bairo-script with the safety envelope's settings, playing on the simulated port, whose
// log tells every byte that reached the output and when; and its trace of the same run.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One line of the simulated port's log, with its time stamp turned into milliseconds.
struct LoggedWrite {
  double ms = 0; // since the first write
  int byte = 0;
};

// Starts the real program and keeps what it said. Run blocks until the program ends; Status and
// Errors then tell of that latest run, and the next Run replaces both.
class ScriptTool {
public:
  // XDG_CONFIG_HOME and HOME point into the empty temporary folder and the BAIRO_ variables go, so
  // that settings of whoever runs the test cannot change a result.
  ScriptTool() {
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("XDG_CONFIG_HOME", m_home.path());
    m_environment.insert("HOME", m_home.path());
    // keys() returns a list of its own, so removing from the environment inside the loop does not
    // disturb the loop.
    for (const QString& name : m_environment.keys())
      if (name.startsWith("BAIRO_"))
        m_environment.remove(name);
  }

  // Each call writes the same path, so a second script replaces the first. The file is closed, and
  // its text flushed, when the function returns, before a program is started on it.
  QString Script(const QByteArray& text) {
    QFile file(m_home.filePath("script.txt"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
  }

  QByteArray Run(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(BAIRO_SCRIPT_PROGRAM, arguments);
    // While it waits, QProcess takes in what the program prints, so a long log cannot fill the
    // pipe and stall the program.
    process.waitForFinished(60000);
    m_errors = QString::fromUtf8(process.readAllStandardError());
    m_status = process.exitCode();
    return process.readAllStandardOutput();
  }
  int Status() const { return m_status; }
  const QString& Errors() const { return m_errors; }

  // The simulated port's log: "seconds.micros 0xHH bits".
  QList<LoggedWrite> Play(const QStringList& settings, const QByteArray& script) {
    const QByteArray log = Run(settings + QStringList{"--port=simulated", "play", Script(script)});
    QList<LoggedWrite> writes;
    double first = -1;
    for (const QByteArray& line : log.split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      // Skips what is not a write, such as the empty piece after the log's last newline.
      if (fields.size() != 3)
        continue;
      const double seconds = fields[0].toDouble();
      // Minus one means no write seen yet. Stamps of 12.5 and 12.7 seconds become 0 and 200 ms.
      if (first < 0)
        first = seconds;
      // With base 16, toInt takes the 0x prefix as part of the number.
      writes.append({(seconds - first) * 1000, fields[1].toInt(nullptr, 16)});
    }
    return writes;
  }

private:
  QTemporaryDir m_home;
  QProcessEnvironment m_environment;
  QString m_errors;
  int m_status = -1;
};

// The bytes in decimal, in the order written: 0x01 and then 0x00 give "1 0".
QString BytesOf(const QList<LoggedWrite>& writes) {
  QStringList bytes;
  for (const LoggedWrite& write : writes)
    bytes << QString::number(write.byte);
  return bytes.join(' ');
}

} // namespace

// Each test makes its own ScriptTool, and with it a folder and environment that no other test has
// touched.
class tst_EnvelopePlay : public QObject {
  Q_OBJECT

private slots:
  void aLineHeldASecondGoesOffAtItsMaxOn() {
    ScriptTool tool;
    // A thousand units of 1 ms hold D0 for a second, five times as long as the max-on allows.
    const QList<LoggedWrite> writes = tool.Play({"--delay-unit=1ms", "--max-on=200ms"}, "out 1,1000\r\n");
    QVERIFY2(tool.Status() == 0, qPrintable(tool.Errors()));
    // The 1, the envelope's 0, then the run's own writes after its wait: all 0.
    QVERIFY2(BytesOf(writes).startsWith("1 0 0"), qPrintable(BytesOf(writes)));
    QVERIFY2(std::abs(writes[1].ms - 200) <= 2, qPrintable(QString::number(writes[1].ms)));
    // The script's wait still runs its full second after the line was cut; 999 leaves it 1 ms of
    // tolerance.
    for (qsizetype at = 2; at < writes.size(); ++at)
      QVERIFY2(writes[at].byte == 0 && writes[at].ms >= 999, qPrintable(QString::number(writes[at].ms)));
  }

  // A random script asks for both lines of each pair time and again; the log never has
  // them on together, and each comes on at least the gap after the other went off.
  void anInterlockedPairIsNeverOnTogether() {
    // A fixed seed gives the same script on every run, so a failure can be repeated.
    QRandomGenerator random(37);
    QByteArray script = "out ";
    int bothAsked = 0;
    for (int write = 0; write < 1000; ++write) {
      const int byte = static_cast<int>(random.bounded(256));
      // Both low bits are set in about one byte of four, some 250 of the 1000. The check after the
      // loop makes sure that the script really puts the interlock to work.
      bothAsked += (byte & 3) == 3;
      // The upper bound of bounded is excluded, so the waits are 1, 2 or 3 ms, around the gap of 2
      // ms.
      script += QByteArray::number(byte) + "," + QByteArray::number(random.bounded(1, 4)) +
                (write + 1 < 1000 ? "," : "\r\n");
    }
    QVERIFY(bothAsked > 100);
    ScriptTool tool;
    const QList<LoggedWrite> writes =
        tool.Play({"--delay-unit=1ms", "--interlock=D0+D1,D2+D3", "--interlock-gap=2ms"}, script);
    QVERIFY2(tool.Status() == 0, qPrintable(tool.Errors()));
    QVERIFY(writes.size() >= 1000);
    // The masks of the two groups: 3 is D0 and D1, 12 is D2 and D3.
    for (const int pair : {3, 12}) {
      // A line that has not gone off yet counts as off long ago, so the first switching on of its
      // partner passes.
      double lastOff[2] = {-1e9, -1e9};
      int previous = 0;
      for (const LoggedWrite& write : writes) {
        QVERIFY2((write.byte & pair) != pair, qPrintable(QString("0x%1 at %2 ms").arg(write.byte, 0, 16).arg(write.ms)));
        for (int side = 0; side < 2; ++side) {
          // pair & -pair keeps the lowest set bit: for 12 that is 4, and the rest is 8.
          const int bit = side == 0 ? (pair & -pair) : pair & ~(pair & -pair);
          if ((previous & bit) && !(write.byte & bit))
            lastOff[side] = write.ms;
          // 1.9 leaves a tenth of a millisecond of tolerance below the gap of 2 ms.
          if (!(previous & bit) && (write.byte & bit))
            QVERIFY2(write.ms - lastOff[1 - side] >= 1.9,
                     qPrintable(QString("on %1 ms after the other went off").arg(write.ms - lastOff[1 - side])));
        }
        previous = write.byte;
      }
    }
  }

  // What trace --json says reaches the lines is what the run's log shows, byte for byte
  // and within 25 ms (a busy machine, or a sanitizer build, wakes the layer's timer late);
  // its spots are the run's.
  void theTraceMarksTheSpotsTheRunShows() {
    const QStringList settings{"--delay-unit=1ms", "--max-on=200ms", "--interlock=D0+D1", "--interlock-gap=30ms",
                               "--min-off=D0=150ms"};
    // At 100 ms the 3 asks for D1 beside D0: D0 goes off, and D1 waits out the 30 ms gap and comes
    // on at 130. Its 200 ms end at 330, although the script asks for it until 700.
    const QByteArray script = "out 1,100,3,100,2,500,0,100,1,100\r\n";
    ScriptTool tool;
    const QList<LoggedWrite> played = tool.Play(settings, script);
    QVERIFY2(tool.Status() == 0, qPrintable(tool.Errors()));
    const QJsonObject trace = QJsonDocument::fromJson(tool.Run(settings + QStringList{"trace", "--json", tool.Script(script)})).object();
    QStringList traced;
    const QJsonArray lines = trace["lines"].toArray();
    for (const QJsonValue& line : lines)
      traced << QString::number(line["byte"].toInt());
    // Equal bytes also mean equal counts, so the loop below can index played by the trace's
    // positions.
    QCOMPARE(traced.join(' '), BytesOf(played));
    for (qsizetype at = 0; at < lines.size(); ++at)
      QVERIFY2(std::abs(lines[at]["at_ms"].toDouble() - played[at].ms) <= 25,
               qPrintable(QString("write %1: traced %2 ms, played %3 ms").arg(at).arg(lines[at]["at_ms"].toDouble()).arg(played[at].ms)));
    QStringList spots;
    for (const QJsonValue& spot : trace["envelope"].toArray())
      spots << QString("%1 D%2 %3 %4").arg(spot["at_ms"].toDouble()).arg(spot["line"].toInt()).arg(spot["rule"].toString(), spot["act"].toString());
    // The trace's own times are compared exactly; the tolerance above is for the played run.
    QCOMPARE(spots.join(", "), QString("100 D0 interlock off, 100 D1 interlock held, 130 D1 interlock on, 330 D1 max-on off"));
  }

  // write ends only once the max-on has switched its line off.
  void aWriteWaitsForItsMaxOn() {
    ScriptTool tool;
    QElapsedTimer took;
    took.start();
    // 5 is D0 and D2, and just D0 has a limit, so the second write is 4: D2 stays on.
    const QByteArray log = tool.Run({"--max-on=D0=300ms", "--port=simulated", "write", "5"});
    QVERIFY2(tool.Status() == 0, qPrintable(tool.Errors()));
    // The program's start counts in this time too, so it is just a lower bound; the log's stamps
    // below give the close check.
    QVERIFY2(took.elapsed() >= 300, qPrintable(QString::number(took.elapsed())));
    const QList<QByteArray> lines = log.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains("0x05") && lines[1].contains("0x04"), log.constData());
    const double onFor = (lines[1].split(' ')[0].toDouble() - lines[0].split(' ')[0].toDouble()) * 1000;
    QVERIFY2(std::abs(onFor - 300) <= 2, qPrintable(QString::number(onFor)));
  }

  void aBadRuleIsRefusedNamingItsSettingAndNothingIsWritten_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("named");
    QTest::newRow("a line out of 0-7") << "--max-on=D8=1s" << "max-on";
    QTest::newRow("a group of one") << "--interlock=D0" << "interlock";
    QTest::newRow("a line in two groups") << "--interlock=D0+D1,D1+D2" << "interlock";
    QTest::newRow("a duration out of range") << "--min-off=25h" << "min-off";
    QTest::newRow("a gap out of range") << "--interlock-gap=2min" << "interlock-gap";
  }
  void aBadRuleIsRefusedNamingItsSettingAndNothingIsWritten() {
    QFETCH(QString, setting);
    QFETCH(QString, named);
    ScriptTool tool;
    // The simulated port would log a write, so an empty log shows that the rule was refused before
    // the 1 went out.
    const QByteArray log = tool.Run({setting, "--port=simulated", "write", "1"});
    QCOMPARE(tool.Status(), 2);
    // The space after the name keeps a message about interlock-gap from passing for one about
    // interlock.
    QVERIFY2(tool.Errors().startsWith("bairo-script: setting " + named + " "), qPrintable(tool.Errors()));
    QVERIFY2(log.isEmpty(), log.constData());
  }
};

QTEST_GUILESS_MAIN(tst_EnvelopePlay)
#include "tst_envelopeplay.moc"
