// SPDX-License-Identifier: MIT
#include "port/parallel/parallel.h"
#include "port/selection/outputkinds.h"
#include "port/simulated/simulated.h"
#include "port/testing/recordingbackend.h"
#include "script/scriptfile.h"
#include "scripttool/scripttool.h"
#include "timing/testing/recordingdelay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parallel ports of a kernel tree of the test's own.
PortEnvironment g_environment;
// The program's parallel kind with its listing turned to g_environment. The lambda reads the
// global when it is called, so the folders that Run sets just before the command are the ones
// listed.
const OutputKind PARALLEL_IN_TREE = [] {
  OutputKind kind = ParallelOutputKind();
  kind.Listing = [](std::string_view setting) { return ListParallelPorts(g_environment, setting); };
  return kind;
}();

// A kind the table might gain: reached elsewhere, so that nothing lists it.
const OutputKind ADDRESSED_ELSEWHERE{
    .scheme = "beacon",
    .syntax = "beacon:HOST",
    .Parses = [](std::string_view setting) { return setting.starts_with("beacon:"); },
    .List = [] { return std::vector<FoundOutput>{}; },
    .advice = {.name = "beacon node"},
    .addressing = "beacon:HOST: to the beacon at HOST",
};

} // namespace

// Most tests call RunScriptTool in this process through Run, with a port and a delay that just
// record. Those that need signals, a real standard output or the program's own choice of port
// start BAIRO_SCRIPT_PROGRAM instead.
class tst_ScriptTool : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  // Rebuilt by each Run and still filled after it, so a test can compare the output with the kinds
  // the command was given.
  std::vector<const OutputKind*> m_kinds;
  std::vector<const OutputKind*> m_extraKinds; // after the program's own
  // Bytes written, in decimal, and the delay's entries such as "spin 10000" share this one list,
  // so that a comparison checks their order too.
  QStringList m_events;
  // Counts the calls that open a port; 0 after a Run shows that the command left the output alone.
  int m_portsOpened = 0;
  int m_goneAfter = -1; // writes before the output goes away; -1: it stays
  int m_writes = 0;
  std::string m_out, m_err;
  QHash<QString, QString> m_variables; // the environment the settings see

  // Lays out one port as the kernel does: sys/NAME with base-addr, modes and devices, and on
  // request a node in dev, here a plain empty file. A QVERIFY that fails here marks the test as
  // failed but returns from this helper alone.
  void AddKernelPort(const QString& name, const QByteArray& baseAddress, bool deviceNode) {
    QVERIFY(QDir().mkpath(m_dir->path() + "/sys/" + name + "/devices"));
    QVERIFY(QDir().mkpath(m_dir->path() + "/dev"));
    QFile base(m_dir->path() + "/sys/" + name + "/base-addr");
    QVERIFY(base.open(QIODevice::WriteOnly));
    base.write(baseAddress);
    QFile modes(m_dir->path() + "/sys/" + name + "/modes");
    QVERIFY(modes.open(QIODevice::WriteOnly));
    modes.write("PCSPP,TRISTATE\n");
    if (deviceNode) {
      QFile device(m_dir->path() + "/dev/" + name);
      QVERIFY(device.open(QIODevice::WriteOnly));
    }
  }

  // Each call writes the same path, so a test has one script at a time. An empty name comes back
  // when the file cannot be opened.
  QString Script(const QByteArray& bytes) {
    QFile file(m_dir->path() + "/script.txt");
    if (!file.open(QIODevice::WriteOnly))
      return {};
    file.write(bytes);
    return file.fileName();
  }

  // Starts a play of script on the simulated port with a delay unit of 10 ms and reads
  // its log into output until the first write, 1, is there; false when it never comes.
  bool PlayUntilTheFirstWrite(QProcess& play, const QByteArray& script, QByteArray& output) {
    play.start(BAIRO_SCRIPT_PROGRAM, {"play", "--port=simulated", "--delay-unit=10ms", Script(script)});
    if (!play.waitForStarted())
      return false;
    // The log may come in pieces, so it is gathered until the write shows. Five silent seconds, or
    // the end of the program, make waitForReadyRead false and end the loop.
    while (!output.contains("0x01") && play.waitForReadyRead(5000))
      output += play.readAllStandardOutput();
    return output.contains("0x01");
  }

  // Clears what the last run recorded, but not m_goneAfter, m_variables or m_extraKinds: a test
  // sets those before the call, and init puts them back for the next test.
  int Run(const QStringList& arguments) {
    m_events.clear();
    m_portsOpened = 0;
    m_writes = 0;
    std::ostringstream out, err;
    // The delay records into the list the port writes to, which gives writes and waits one common
    // order.
    RecordingDelay delay(m_events);
    ScriptToolContext context{out, err,
                              [this](const Settings&) {
                                ++m_portsOpened;
                                return CParallelPort(
                                    std::make_unique<RecordingBackend>([this](std::uint8_t b) {
                                      // The check comes before the count and the record, so the
                                      // write that fails leaves no event. With m_goneAfter at 1,
                                      // the first write is recorded and the second throws.
                                      if (m_goneAfter >= 0 && m_writes >= m_goneAfter)
                                        throw OutputError(OutputError::Reason::Gone, ENODEV, "/dev/hidraw3");
                                      ++m_writes;
                                      m_events << QString::number(b);
                                    }));
                              },
                              delay};
    // The parallel ports of the test's own tree, beside the machine's other kinds.
    g_environment = {(m_dir->path() + "/sys").toStdString(), (m_dir->path() + "/dev").toStdString(), false};
    // The table is built anew each time: the parallel kind is found by its address and replaced by
    // the one for the test's tree, the others stay as they are, and the extra kinds follow.
    m_kinds.clear();
    for (const OutputKind* kind : AllOutputKinds())
      m_kinds.push_back(kind == &ParallelOutputKind() ? &PARALLEL_IN_TREE : kind);
    m_kinds.insert(m_kinds.end(), m_extraKinds.begin(), m_extraKinds.end());
    context.kinds = m_kinds;
    // Settings come from m_variables and from bairo.conf in the test's folder, not from the real
    // environment or the user's file.
    context.settingsSources = {[this](const std::string& name) -> std::optional<std::string> {
                                 const QString value = m_variables.value(QString::fromStdString(name));
                                 // An empty value counts as not set, so a data row can leave a
                                 // variable out by giving an empty string.
                                 return value.isEmpty() ? std::nullopt
                                                        : std::optional<std::string>(value.toStdString());
                               },
                               (m_dir->path() + "/bairo.conf").toStdString()};
    // The arguments start at the command or its options; the program's name is not among them.
    std::vector<std::string> args;
    for (const QString& argument : arguments)
      args.push_back(argument.toStdString());
    const int status = RunScriptTool(args, context);
    m_out = out.str();
    m_err = err.str();
    return status;
  }

  QString Out() const { return QString::fromStdString(m_out); }
  QString Err() const { return QString::fromStdString(m_err); }

private slots:
  // QtTest calls this before each test and before each row of a test's data, so no row sees the
  // files, variables or extra kinds of another.
  void init() {
    m_goneAfter = -1;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_variables.clear();
    m_extraKinds.clear();
  }

  void portsListsTheKernelsPortsAndTheOneInUse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usedLine");
    QTest::addColumn<QString>("summary");
    // The tree built below has ports at 0x278 and 0xd010, so the default finds none at 0x378 and
    // no line is marked as used.
    QTest::newRow("no setting") << QStringList{"ports"} << ""
                                << "auto (built-in default); no port at 0x378";
    // 0xd010 is 53264, the base address given to parport1 below, so the address alone picks that
    // port.
    QTest::newRow("option") << QStringList{"ports", "--port", "0xd010"} << "parport1"
                            << "0xd010 (option --port); the programs use";
    // The data function runs before init has made the row's folder, so DEV holds its place until
    // the test puts the path in.
    QTest::newRow("device") << QStringList{"--port=DEV/parport0", "ports"} << "parport0"
                            << "(option --port); the programs use";
    QTest::newRow("simulated") << QStringList{"ports", "--port=simulated"} << ""
                               << "the simulated port is used";
    QTest::newRow("another kind") << QStringList{"ports", "--port=serialrelay:/dev/ttyUSB0"} << ""
                                  << "the programs use serialrelay:/dev/ttyUSB0";
  }
  void portsListsTheKernelsPortsAndTheOneInUse() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, usedLine);
    QFETCH(QString, summary);
    // base-addr holds decimal numbers: 632 and 1656 are the 0x278 and 0x678 expected in the
    // listing.
    AddKernelPort("parport0", "632\t1656\n", true);
    // 53264 is 0xd010. The second address is 0 and is not listed, and without a node in dev the
    // line must end by saying so.
    AddKernelPort("parport1", "53264\t0\n", false);
    // A folder below devices stands for a driver that has the port; its name is what "held by"
    // shows.
    QVERIFY(QDir().mkpath(m_dir->path() + "/sys/parport0/devices/lp"));
    arguments.replaceInStrings("DEV", m_dir->path() + "/dev");
    QCOMPARE(Run(arguments), 0);
    QCOMPARE(m_portsOpened, 0);
    const QStringList lines = Out().split('\n', Qt::SkipEmptyParts);
    // After the parallel ports, how each kind that no listing finds is addressed.
    QStringList addressing;
    // m_kinds still holds the table of the Run above, so the expected lines follow the program's
    // kinds when one is added.
    for (const OutputKind* kind : m_kinds)
      if (!kind->addressing.empty())
        addressing << QString::fromUtf8(kind->addressing.data(), qsizetype(kind->addressing.size()));
    // Two ports, a line for each kind with an addressing text, and the port setting at the end.
    QCOMPARE(lines.size(), 2 + addressing.size() + 1);
    QVERIFY2(
        lines[0].startsWith(m_dir->path() + "/dev/parport0  0x278,0x678  modes PCSPP,TRISTATE  held by lp"),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].contains("/dev/parport1  0xd010  modes PCSPP,TRISTATE  held by none  no device node"),
             qPrintable(lines[1]));
    // contains is true for an empty string, so an empty usedLine is ruled out first; with it
    // neither port may be marked.
    for (int at = 0; at < 2; ++at)
      QCOMPARE(lines[at].endsWith("<- used"), !usedLine.isEmpty() && lines[at].contains(usedLine));
    QCOMPARE(lines.mid(2, addressing.size()), addressing);
    QVERIFY2(addressing.filter(QRegularExpression("^sacn:.*multicast")).size() == 1, qPrintable(addressing.join('\n')));
    QVERIFY2(lines.last().startsWith("port setting: ") && lines.last().contains(summary), qPrintable(lines.last()));
  }

  void portsAsJson() {
    // 888 is 0x378, the address set below. The port has no device node, so the JSON has it as used
    // and yet not accessible.
    AddKernelPort("parport0", "888\t0\n", false);
    m_variables["BAIRO_PORT"] = "0x378";
    QCOMPARE(Run({"ports", "--json"}), 0);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(Out().toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject port = root["ports"].toArray()[0].toObject();
    QCOMPARE(port["device"].toString(), m_dir->path() + "/dev/parport0");
    QCOMPARE(port["addresses"].toArray(), QJsonArray{"0x378"});
    QCOMPARE(port["accessible"].toBool(), false);
    QCOMPARE(port["used"].toBool(), true);
    QCOMPARE(root["setting"].toObject()["origin"].toString(), QString("environment BAIRO_PORT"));
  }

  // The user's line names, after the port's line and in the JSON; none, no line.
  void portsNamesTheLines() {
    // Eight names, D0 first; a "-" leaves its line without a name. The text output shows the dash,
    // while the JSON puts D1 to D6 in its place.
    QCOMPARE(Run({"ports", "--port=simulated", "--line-names", "pump,-,-,-,-,-,-,看板"}), 0);
    QVERIFY2(Out().endsWith(QString::fromUtf8("line names:  D0 pump  D1 -  D2 -  D3 -  D4 -  D5 -  D6 -  D7 看板\n")),
             qPrintable(Out()));
    QCOMPARE(Run({"ports", "--json", "--line-names", "pump,-,-,-,-,-,-,看板"}), 0);
    const QJsonObject root = QJsonDocument::fromJson(Out().toUtf8()).object();
    QCOMPARE(root["lineNames"].toArray(), (QJsonArray{"pump", "D1", "D2", "D3", "D4", "D5", "D6",
                                                      QString::fromUtf8("看板")}));
    QCOMPARE(Run({"ports", "--port=simulated"}), 0);
    QVERIFY(!Out().contains("line names"));
    // Two names where eight lines need one: the setting is refused with status 2.
    QCOMPARE(Run({"ports", "--line-names", "pump,valve"}), 2);
    QVERIFY2(Err().contains("line-names"), qPrintable(Err()));
  }

  // The sources are added from weakest to strongest and the earlier ones stay in place, so each
  // step shows that the variable beats the file and the option beats both.
  void settingsSaysWhereEachValueCameFrom() {
    QFile file(m_dir->path() + "/bairo.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nport=simulated\n");
    // Closing flushes the text to disk; the Run below opens the file by its name.
    file.close();
    QCOMPARE(Run({"settings"}), 0);
    QVERIFY2(Out().contains("port = simulated  (" + m_dir->path() + "/bairo.conf line 2)"),
             qPrintable(Out()));
    m_variables["BAIRO_PORT"] = "0x278";
    QCOMPARE(Run({"settings"}), 0);
    QVERIFY2(Out().contains("port = 0x278  (environment BAIRO_PORT)"), qPrintable(Out()));
    QCOMPARE(Run({"settings", "--port", "auto"}), 0);
    QVERIFY2(Out().contains("port = auto  (option --port)"), qPrintable(Out()));
  }

  // A line of the settings file that cannot be read stops every command, and the message
  // says how to open the file in a window to mend it; a bad option does not point there.
  void aBadSettingsFileLineSaysHowToMendIt() {
    QFile file(m_dir->path() + "/bairo.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\ncolour=blue\n");
    file.close();
    QCOMPARE(Run({"settings"}), 2);
    QVERIFY2(Err().contains(m_dir->path() + "/bairo.conf line 2: unknown setting 'colour'"),
             qPrintable(Err()));
    QVERIFY2(
        Err().contains("\nbairo-script: to mend the settings file, open it in the settings window: bairo "
                       "--settings\n"),
        qPrintable(Err()));
    // With the bad file gone, the option is the one thing left to complain of, so the second
    // message is about it alone.
    QVERIFY(file.remove());
    QCOMPARE(Run({"settings", "--port", "lpt1"}), 2);
    QVERIFY2(!Err().contains("--settings"), qPrintable(Err()));
  }

  void aBadPortSettingStopsEveryCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a port") << QStringList{"write", "--port", "lpt1", "5"}
                                << "setting port 'lpt1' (option --port) is not accepted; use a device";
    // 0x has no digits after the prefix. A trace opens no port, and still the setting is checked
    // and refused.
    QTest::newRow("bad in trace too") << QStringList{"--port=0x", "trace", "x"} << "is not accepted";
  }
  void aBadPortSettingStopsEveryCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QCOMPARE(Run(arguments), 2);
    QVERIFY2(Err().contains(message), qPrintable(Err()));
    QCOMPARE(m_portsOpened, 0);
  }

  void versionAndDoubleDash() {
    QCOMPARE(Run({"--version"}), 0);
    QCOMPARE(Out(), QString("bairo-script 1.0.0.1\n"));
    // After --, a name that looks like an option is a file's.
    QFile dashed(m_dir->path() + "/-x.txt");
    QVERIFY(dashed.open(QIODevice::WriteOnly));
    dashed.write("out 3,1\r\n");
    dashed.close();
    // The name must begin with a dash to test the double dash, and a full path begins with a
    // slash. So the test moves into the folder and gives the bare name.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QCOMPARE(Run({"play", "--", "-x.txt"}), 0);
    // A wait of 1 is 10000 turns of the spin, and the run closes with a 0.
    QCOMPARE(m_events, (QStringList{"3", "spin 10000", "0"}));
  }

  // The program itself: output that cannot be written is an error.
  void aFullDiskIsAnError() {
    QProcess trace;
    // Each write to /dev/full fails with "No space left on device". This needs the real program,
    // since Run gives the command string streams.
    trace.setStandardOutputFile("/dev/full");
    trace.start(BAIRO_SCRIPT_PROGRAM, {"trace", Script("out 1,100\r\n")});
    QVERIFY(trace.waitForFinished(10000));
    QCOMPARE(trace.exitCode(), 1);
    QVERIFY(trace.readAllStandardError().contains("cannot write the output: No space left on device"));
  }

  void helpNamesTheSettings() {
    QCOMPARE(Run({"--help"}), 0);
    for (const char* words : {"--port VALUE, BAIRO_PORT, port=", "ports [--json]", "bairo.conf", "PCIe"})
      QVERIFY2(Out().contains(words), words);
    // Every setting is named, the output kinds' own too: none taken before its kind was made.
    QVERIFY2(!Out().contains("  -- VALUE"), qPrintable(Out()));
    // Looks at the settings themselves, so that a failure names the scheme of the kind whose key
    // is empty.
    for (const OutputKind* kind : AllOutputKinds())
      for (const KindSetting& setting : kind->settings)
        QVERIFY2(!setting.key.empty(), std::string(kind->scheme).c_str());
    // The station's own settings, for serve, with their paragraph.
    for (const char* key : {"broker", "name", "user", "password-file", "ca-file", "scripts", "lost"}) {
      // For password-file the help must hold "--mqtt-password-file VALUE,
      // BAIRO_MQTT_PASSWORD_FILE, mqtt-password-file=".
      const QString name = QString("mqtt-") + key;
      const QString said =
          "--" + name + " VALUE, BAIRO_" + name.toUpper().replace('-', '_') + ", " + name + "=";
      QVERIFY2(Out().contains(said), qPrintable(said));
    }
    QVERIFY2(Out().contains("The mqtt settings: where serve finds its broker"), qPrintable(Out()));
  }

  // Both helps name every kind of output the programs drive.
  void helpNamesEveryKind_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("bairo-script") << QStringList{"--help"};
    QTest::newRow("ports") << QStringList{"ports", "--help"};
  }
  void helpNamesEveryKind() {
    QFETCH(QStringList, command);
    QCOMPARE(Run(command), 0);
    // simplified turns line breaks and runs of spaces into single spaces, so a name that the help
    // wraps over two lines is still found.
    const QString help = Out().simplified();
    for (const OutputKind* kind : AllOutputKinds()) {
      const QString name = QString::fromUtf8(kind->advice.name.data(), qsizetype(kind->advice.name.size()));
      // The help of ports may leave out the simulated port, which is told from the others by its
      // List function; the general help must name it too.
      if (command.first() != "ports" || kind->List != SimulatedOutputKind().List)
        QVERIFY2(help.contains(name, Qt::CaseInsensitive), qPrintable(name + " not in:\n" + help));
    }
  }

  // A kind added to the table is named in the ports command's help and listed, with no
  // word of the command changed.
  void portsTellsOfAKindAddedToTheTable() {
    // Set before Run, which appends these to the program's own kinds.
    m_extraKinds = {&ADDRESSED_ELSEWHERE};
    QCOMPARE(Run({"ports", "--help"}), 0);
    QVERIFY2(Out().simplified().contains("beacon node"), qPrintable(Out()));
    QCOMPARE(Run({"ports"}), 0);
    // The newlines on both sides make sure that the addressing text stands on a line of its own.
    QVERIFY2(Out().contains("\nbeacon:HOST: to the beacon at HOST\n"), qPrintable(Out()));
  }

  void portsHelpSaysHowToFindACard() {
    QCOMPARE(Run({"ports", "--help"}), 0);
    for (const char* words : {"lspci -v", "/proc/ioports", "modprobe parport_pc io=0xd010",
                              "/etc/modprobe.d/", "/etc/modules-load.d/"})
      QVERIFY2(Out().contains(words), words);
  }

  // The program with a real, unusable choice: nothing is written and the status says so.
  void anUnusablePortEndsTheProgram() {
    QProcess write;
    write.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // The path lies in the test's fresh folder, where there is no parport9. Run would not do here,
    // since its recording port opens whatever the setting says.
    write.start(BAIRO_SCRIPT_PROGRAM, {"write", "--port", m_dir->path() + "/parport9", "5"});
    QVERIFY(write.waitForFinished(10000));
    QCOMPARE(write.exitCode(), 2);
    QCOMPARE(write.readAllStandardOutput(), QByteArray());
    QVERIFY(write.readAllStandardError().contains("cannot be used"));
  }

  void traceListsStepsWithoutTouchingThePort() {
    QCOMPARE(Run({"trace", Script("out 1,100,2,100,4,100\r\n")}), 0);
    QCOMPARE(m_portsOpened, 0);
    QCOMPARE(m_events, QStringList());
    const QStringList lines = Out().split('\n', Qt::SkipEmptyParts);
    // Three writes, a wait after each, and the 0 that ends the run.
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines[0].startsWith("1:5") && lines[0].contains("write 1") && lines[0].endsWith("-> 0x01"),
             qPrintable(lines[0]));
    // 100 units of 10000 iterations each make 1000000.
    QVERIFY2(lines[1].contains("wait  100") && lines[1].endsWith("1000000 iterations"), qPrintable(lines[1]));
    QVERIFY2(lines[6].contains("write 0") && lines[6].endsWith("(end of run)"), qPrintable(lines[6]));
    QVERIFY(!Out().contains("warning"));
  }

  void traceWarnsBesideTheSlip() {
    QCOMPARE(Run({"trace", Script("out 1,50\r\n16,100\r\n")}), 0);
    const QStringList lines = Out().split('\n', Qt::SkipEmptyParts);
    // Write 1, its wait, the warning, write 6, its wait and the closing 0. The warning stands just
    // before the step it is about.
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[2].startsWith("warning: line 2, column 1: value 16 written here is read as 6"),
             qPrintable(Out()));
    QVERIFY2(lines[3].contains("write 6") && lines[3].endsWith("-> 0x06"), qPrintable(lines[3]));
  }

  void traceJson() {
    QCOMPARE(Run({"trace", "--json", Script("out 300,1\r\n")}), 0);
    // The value is kept as written and the byte is its low eight bits: 300 - 256 = 44.
    QCOMPARE(Out(), QString("{\"steps\": [{\"op\": \"write\", \"value\": 300, \"byte\": 44}, "
                            "{\"op\": \"wait\", \"delay\": 1, \"iterations\": 10000}, "
                            "{\"op\": \"write\", \"value\": 0, \"byte\": 0}], \"warnings\": []}\n"));
  }

  void traceJsonCarriesWarnings() {
    QCOMPARE(Run({"trace", "--json", Script("1,100\r\n")}), 0);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(Out().toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray steps = root["steps"].toArray();
    QCOMPARE(steps.size(), 3);
    // Without "out " at the start the script still gives a write, a wait and the closing 0, but
    // the wait takes no iterations.
    QCOMPARE(steps[1].toObject()["iterations"].toInt(), 0);
    const QJsonArray warnings = root["warnings"].toArray();
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings[0].toObject()["line"].toInt(), 1);
    QCOMPARE(warnings[0].toObject()["column"].toInt(), 1);
    QVERIFY(warnings[0].toObject()["message"].toString().contains("start the script with \"out \""));
  }

  void timeGivesEachWaitAndTheTotal() {
    QCOMPARE(Run({"time", Script("out 1,100,2,100\r\n")}), 0);
    // One line for each wait. The line of the total has more text after its ms, so it does not
    // count here.
    QCOMPARE(Out().count(" ms\n"), 2);
    QVERIFY2(Out().contains("total "), qPrintable(Out()));
    QCOMPARE(m_portsOpened, 0);
  }

  // Plays the same script twice, through the command and straight through CScriptRunner, and
  // compares the recorded events. The command must add and drop nothing.
  void playWritesWhatTheControllersRunWrites() {
    const QString path = Script("out 1,100\r\n2,100\r\nout 4,5\r\n");
    QCOMPARE(Run({"play", path}), 0);
    const QStringList played = m_events;
    QStringList ran;
    CParallelPort port(
        std::make_unique<RecordingBackend>([&](std::uint8_t b) { ran << QString::number(b); }));
    // As in Run, port and delay record into one list, so the order of writes and waits is compared
    // as well.
    RecordingDelay delay(ran);
    CScriptRunner(port, delay).Run(LoadScriptText(path.toStdString()));
    QCOMPARE(played, ran);
    QCOMPARE(played.last(), QString("0"));
  }

  // A device unplugged mid-play: the play stops at once, says so and ends with status 2;
  // a single write the same.
  void anOutputGoneInUseEndsWithStatus2_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("written");
    // The output goes after one write: the 1 and its wait of 100 units are recorded, and the write
    // of 2 is the one that fails. No closing 0 can follow.
    QTest::newRow("play") << QStringList{"play", "SCRIPT"} << QStringList{"1", "spin 1000000"};
    QTest::newRow("write") << QStringList{"write", "5"} << QStringList{};
  }
  void anOutputGoneInUseEndsWithStatus2() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, written);
    // A play loses its output after one write; the single write loses it before anything has gone
    // out.
    m_goneAfter = arguments[0] == "play" ? 1 : 0;
    arguments.replaceInStrings("SCRIPT", Script("out 1,100,2,100,4,100\r\n"));
    QCOMPARE(Run(arguments), 2);
    m_goneAfter = -1;
    QCOMPARE(m_events, written);
    QCOMPARE(
        Err(),
        QString("bairo-script: /dev/hidraw3 is gone (unplugged or removed); nothing more was written\n"));
  }

  void playRepeats_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QByteArray>("settingsFile");
    QTest::addColumn<QStringList>("events");
    // The wait of 0 after the 2 waits for nothing: the delay is not called.
    const QStringList once{"1", "spin 10000", "2"};
    // No 0 comes between the passes, just one after the last.
    const QStringList thrice = once + once + once + QStringList{"0"};
    QTest::newRow("once") << QStringList{"play"} << "" << QByteArray() << once + QStringList{"0"};
    QTest::newRow("three times, one final 0")
        << QStringList{"play", "--repeat", "3"} << "" << QByteArray() << thrice;
    QTest::newRow("from the environment") << QStringList{"play"} << "3" << QByteArray() << thrice;
    QTest::newRow("from the settings file")
        << QStringList{"play"} << "" << QByteArray("[General]\nrepeat=3\n") << thrice;
    QTest::newRow("the option before the variable")
        << QStringList{"play", "--repeat=1"} << "3" << QByteArray() << once + QStringList{"0"};
  }
  void playRepeats() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QByteArray, settingsFile);
    QFETCH(QStringList, events);
    // Rows without a variable set an empty string here, which Run's settings source reports as not
    // set.
    m_variables["BAIRO_REPEAT"] = variable;
    if (!settingsFile.isEmpty()) {
      // The inner block ends the life of this file object, so the settings are flushed to disk
      // before Run reads them.
      QFile file(m_dir->path() + "/bairo.conf");
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(settingsFile);
    }
    QCOMPARE(Run(arguments << Script("out 1,1,2,0\r\n")), 0);
    QCOMPARE(m_events, events);
  }

  // After the run, on standard error: how late the writes after its waits came.
  void playReportsLateness_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("report"); // a pattern; empty: no report
    // Two writes follow a wait in this script: the 2, and the 0 that closes the run. The times
    // vary from machine to machine, so just their form is checked.
    const QString measured = "^lateness of 2 writes after their waits: median \\d+\\.\\d{3} ms, 99th "
                             "percentile \\d+\\.\\d{3} ms, worst \\d+\\.\\d{3} ms; \\d+ over 1 ms\n$";
    QTest::newRow("a unit length") << QStringList{"play", "--report", "--delay-unit", "1ms"}
                                   << QByteArray("out 1,2,2,3\r\n") << measured;
    QTest::newRow("the busy spin") << QStringList{"play", "--report"} << QByteArray("out 1,2,2,3\r\n")
                                   << "^lateness: none measured; the busy spin has no deadlines";
    // Here a unit length is set but the script has no wait, so there is nothing to measure and the
    // report says so.
    QTest::newRow("no waits") << QStringList{"play", "--report", "--delay-unit", "1ms"}
                              << QByteArray("out 1\r\n") << "^lateness: no write came after a wait\n$";
    QTest::newRow("not asked for") << QStringList{"play", "--delay-unit", "1ms"}
                                   << QByteArray("out 1,2,2,3\r\n") << "";
  }
  void playReportsLateness() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, script);
    QFETCH(QString, report);
    QCOMPARE(Run(arguments << Script(script)), 0);
    QCOMPARE(m_events.last(), "0");
    // An empty pattern would match any text, so a row without a report asks for an empty standard
    // error instead.
    if (report.isEmpty())
      QCOMPARE(Err(), QString());
    else
      QVERIFY2(QRegularExpression(report).match(Err()).hasMatch(), qPrintable(Err()));
  }

  void timeWithAFixedUnitIsExact() {
    // With a fixed unit the times are worked out, not measured: 100 and 5 units of 10 ms make 1000
    // and 50, the -1 adds nothing, and the total is 1050.
    QCOMPARE(Run({"time", "--delay-unit", "10ms", Script("out 1,100,2,5,3,-1\r\n")}), 0);
    QVERIFY2(Out().contains("wait  100            1000.000 ms\n"), qPrintable(Out()));
    QVERIFY2(Out().contains("wait  5              50.000 ms\n"), qPrintable(Out()));
    QVERIFY2(Out().contains("wait  -1             0.000 ms\n"), qPrintable(Out()));
    QVERIFY2(Out().contains("total 1050.000 ms (delay unit 10ms, option --delay-unit)"), qPrintable(Out()));
  }

  void timeWithTheSpinGivesARange() {
    // The measured length of the spin's unit differs between machines, so the test stops at the
    // words before it.
    QCOMPARE(Run({"time", Script("out 1,100\r\n")}), 0);
    QVERIFY2(Out().contains("delay unit: the busy spin, built-in default; one unit measured here at "),
             qPrintable(Out()));
  }

  void writeAndReset_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("written");
    // The low eight bits go out: 300 - 256 = 44, and -1 is 255 in two's complement.
    QTest::newRow("write 300") << QStringList{"write", "300"} << QStringList{"44"};
    QTest::newRow("write -1") << QStringList{"write", "-1"} << QStringList{"255"};
    QTest::newRow("write +7") << QStringList{"write", "+7"} << QStringList{"7"};
    QTest::newRow("hex") << QStringList{"write", "0x10"} << QStringList{"16"};
    QTest::newRow("hex, capital letters") << QStringList{"write", "0XFF"} << QStringList{"255"};
    // 0x1ab loses its upper digit and leaves 0xab, which is 171.
    QTest::newRow("hex, low byte") << QStringList{"write", "0x1ab"} << QStringList{"171"};
    QTest::newRow("binary") << QStringList{"write", "0b00010000"} << QStringList{"16"};
    QTest::newRow("binary, negative") << QStringList{"write", "-0b1"} << QStringList{"255"};
    QTest::newRow("leading zero is decimal") << QStringList{"write", "010"} << QStringList{"10"};
    // The two ends of the 32-bit range are accepted: the smallest has a low byte of 0, the largest
    // one of 255.
    QTest::newRow("smallest") << QStringList{"write", "-2147483648"} << QStringList{"0"};
    QTest::newRow("largest hex") << QStringList{"write", "0x7fffffff"} << QStringList{"255"};
    QTest::newRow("reset") << QStringList{"reset"} << QStringList{"0"};
  }
  void writeAndReset() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, written);
    QCOMPARE(Run(arguments), 0);
    // The whole list is compared: a write puts out its one byte and no closing 0, unlike a play.
    QCOMPARE(m_events, written);
  }

  // Status 1 is for a file that cannot be read, status 2 for a command line or setting that is not
  // accepted.
  void errorsTouchNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QStringList{"play", "/no/such/file"} << 1
                                  << "/no/such/file: no such file";
    QTest::newRow("trace missing file") << QStringList{"trace", "/no/such"} << 1 << "no such file";
    QTest::newRow("a folder") << QStringList{"play", "/"} << 1 << "/: is a directory";
    QTest::newRow("not a number") << QStringList{"write", "abc"} << 2 << "not a whole number";
    QTest::newRow("number and junk") << QStringList{"write", "12x"} << 2 << "not a whole number";
    QTest::newRow("too large") << QStringList{"write", "99999999999"} << 2 << "not a whole number";
    QTest::newRow("two signs") << QStringList{"write", "+-5"} << 2 << "not a whole number";
    QTest::newRow("two plus signs") << QStringList{"write", "++5"} << 2 << "not a whole number";
    QTest::newRow("hex without digits") << QStringList{"write", "0x"} << 2 << "not a whole number";
    QTest::newRow("not a hex digit") << QStringList{"write", "0x1g"} << 2 << "(decimal, 0x hex or 0b binary)";
    QTest::newRow("not a binary digit") << QStringList{"write", "0b102"} << 2 << "not a whole number";
    QTest::newRow("sign after the prefix") << QStringList{"write", "0x-5"} << 2 << "not a whole number";
    // 0x80000000 is 2147483648, one above the largest value taken; the next row is one below the
    // smallest.
    QTest::newRow("hex beyond 32 bits") << QStringList{"write", "0x80000000"} << 2 << "not a whole number";
    QTest::newRow("below the smallest") << QStringList{"write", "-2147483649"} << 2 << "not a whole number";
    QTest::newRow("no value") << QStringList{"write"} << 2 << "usage: bairo-script write";
    QTest::newRow("unknown command") << QStringList{"blink"} << 2 << "unknown command 'blink'";
    QTest::newRow("unknown option") << QStringList{"play", "--fast", "x"} << 2 << "unknown option '--fast'";
    QTest::newRow("no command") << QStringList{} << 2 << "usage: bairo-script COMMAND";
    QTest::newRow("empty chart output") << QStringList{"chart", "x", "-o", ""} << 2
                                        << "chart needs the name of its output, OUT.svg or OUT.png, after -o";
    // The -1 after --repeat is taken as its value and refused as such, not read as another option.
    QTest::newRow("bad repeat")
        << QStringList{"play", "--repeat", "-1", "x"} << 2
        << "setting repeat '-1' (option --repeat) is not accepted; use a whole number";
    QTest::newRow("bad delay unit")
        << QStringList{"play", "--delay-unit", "fast", "x"} << 2
        << "setting delay-unit 'fast' (option --delay-unit) is not accepted; use spin";
  }
  void errorsTouchNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QCOMPARE(Run(arguments), status);
    QVERIFY2(Err().contains(message), qPrintable(Err()));
    // Refused before a port was opened, which says more than that nothing was written.
    QCOMPARE(m_portsOpened, 0);
    QCOMPARE(m_events, QStringList());
  }

  // The terminal's words for a link another user planted in a shared folder: the link,
  // its owner, and nothing read, written or played.
  void aLinkPlantedInASharedFolderIsNotFollowed_data() {
    QTest::addColumn<QString>("command");
    for (const char* command : {"play", "trace", "chart"})
      QTest::newRow(command) << command;
  }
  void aLinkPlantedInASharedFolderIsNotFollowed() {
    QFETCH(QString, command);
    if (::geteuid() != 0)
      QSKIP("needs root to give a link another owner");
    // The link's target is the script itself, so a command that followed the link would have a
    // readable file to play or trace.
    const QString target = Script("out 1,1\r\n");
    const QString shared = m_dir->path() + "/shared";
    QVERIFY(QDir().mkdir(shared));
    // 01777 is writable by everyone with the sticky bit set, the mode that /tmp commonly has.
    QVERIFY(::chmod(shared.toLocal8Bit().constData(), 01777) == 0);
    const QString link = shared + "/link.svg";
    QVERIFY(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0);
    // lchown changes the owner of the link itself; chown would follow it and change the target.
    QVERIFY(::lchown(link.toLocal8Bit().constData(), 4242, 4242) == 0);
    // For chart the link is the output, for the others it is the script. The second call of Script
    // writes the same text to the target, so the check at the end holds for each row.
    const QStringList arguments = command == "chart" ? QStringList{"chart", Script("out 1,1\r\n"), "-o", link}
                                                     : QStringList{command, link};
    QCOMPARE(Run(arguments), 1);
    QVERIFY2(Err().contains(link + ": the link " + link + " is not followed: it belongs to user 4242"),
             qPrintable(Err()));
    QCOMPARE(m_portsOpened, 0);
    // A chart drawn through the link would have replaced this text.
    QFile script(target);
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(script.readAll(), QByteArray("out 1,1\r\n"));
  }

  void everyCommandHasHelp_data() {
    QTest::addColumn<QString>("command");
    for (const char* command : {"trace", "time", "play", "write", "reset", "ports", "settings"})
      QTest::newRow(command) << QString(command);
  }
  void everyCommandHasHelp() {
    QFETCH(QString, command);
    QCOMPARE(Run({command, "--help"}), 0);
    QVERIFY2(Out().startsWith("usage: bairo-script " + command), qPrintable(Out()));
    QCOMPARE(m_portsOpened, 0);
  }

  // The program itself: a signal in the middle of a long wait puts 0 on the port at
  // once and ends the play with 128 + its number.
  void aSignalDuringPlayWritesZero_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
  }
  void aSignalDuringPlayWritesZero() {
    QFETCH(int, signalNumber);
    QProcess play;
    QByteArray output;
    // 9999 units of 10 ms are about 100 seconds, so a play that ends within the 10 seconds below
    // was cut short by the signal.
    QVERIFY2(PlayUntilTheFirstWrite(play, "out 1,9999\r\n", output), output.constData());
    ::kill(static_cast<pid_t>(play.processId()), signalNumber);
    QVERIFY(play.waitForFinished(10000));
    output += play.readAllStandardOutput();
    // A normal exit means that the program caught the signal and ended by itself; its code is then
    // 128 plus the number, 130 for SIGINT.
    QCOMPARE(play.exitStatus(), QProcess::NormalExit);
    QCOMPARE(play.exitCode(), 128 + signalNumber);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // The 1 and the 0, with nothing between them or after.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].endsWith(" 0x00 00000000"), output.constData());
  }

  // Started under nohup: the hangup stays ignored during the play and after it.
  void underNohupAHangupLeavesThePlayGoing() {
    QProcess play;
    // Runs in the child before the program is loaded. An ignored signal stays ignored across exec,
    // which is how nohup works too.
    play.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    QByteArray output;
    // Each wait lasts half a second, so the hangup sent after the first write comes while the play
    // still has work to do.
    QVERIFY2(PlayUntilTheFirstWrite(play, "out 1,50,2,50\r\n", output), output.constData());
    ::kill(static_cast<pid_t>(play.processId()), SIGHUP);
    QVERIFY(play.waitForFinished(10000));
    output += play.readAllStandardOutput();
    QCOMPARE(play.exitStatus(), QProcess::NormalExit);
    QCOMPARE(play.exitCode(), 0);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // All three writes of the script are there, the closing 0 among them, so the hangup cut
    // nothing short.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[1].endsWith(" 0x02 00000010") && lines[2].endsWith(" 0x00 00000000"), output.constData());
  }

  // Every command, not only play: a trace that reads from a pipe that nobody writes to
  // would wait, so the signal comes while the program waits in a system call.
  void aSignalEndsEveryCommand_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void aSignalEndsEveryCommand() {
    QFETCH(int, signalNumber);
    QByteArray script = "out ";
    // 90000 lines make at least twice as many steps, whose listing is far more than a pipe holds.
    for (int item = 0; item < 90000; ++item)
      script += "1,5\r\nout ";
    QProcess trace;
    trace.start(BAIRO_SCRIPT_PROGRAM, {"trace", Script(script)});
    QVERIFY(trace.waitForStarted());
    // Not reading its output: the program soon blocks writing to the full pipe.
    QThread::msleep(300);
    ::kill(static_cast<pid_t>(trace.processId()), signalNumber);
    QVERIFY(trace.waitForFinished(10000));
    // The program must leave its blocked write and exit by itself; being killed outright by the
    // signal would count as a crash here.
    QCOMPARE(trace.exitStatus(), QProcess::NormalExit);
    QCOMPARE(trace.exitCode(), 128 + signalNumber);
  }

  // The simulated port's log into a pipe that was closed: the run ends as for a signal.
  void playIntoAClosedPipeEnds() {
    // head takes one byte and closes the pipe, while the waits keep the play going for some 400
    // ms, so its later log lines meet a closed pipe.
    const QString command =
        QString("'%1' play --port=simulated --delay-unit=1ms '%2' | head -c 1 >/dev/null; "
                "echo \"${PIPESTATUS[0]}\"")
            .arg(BAIRO_SCRIPT_PROGRAM, Script("out 1,100,2,100,4,100,8,100\r\n"));
    QProcess shell;
    // PIPESTATUS belongs to bash, so a plain sh would not do; its first entry is the status of the
    // play and not of head.
    shell.start("bash", {"-c", command});
    QVERIFY(shell.waitForFinished(20000));
    // 141 is 128 + 13, the number of SIGPIPE.
    QCOMPARE(shell.readAllStandardOutput().trimmed(), QByteArray("141"));
  }
};

// Makes a QCoreApplication without a GUI, so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(tst_ScriptTool)
#include "tst_scripttool.moc"
