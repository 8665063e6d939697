// SPDX-License-Identifier: MIT
#include "port/parallel/parallel.h"
#include "port/selection/outputkinds.h"
#include "port/simulated/simulated.h"
#include "programoutput/outputwords.h"
#include "programoutput/programoutput.h"
#include "settings/programsettings.h"

#include <QtTest>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parallel ports of a kernel tree of the test's own, and the simulated port: the
// table the programs use, on the test's machine.
PortEnvironment g_environment;
const OutputKind PARALLEL_IN_TREE = [] {
  OutputKind kind = ParallelOutputKind();
  kind.Open = [](std::string_view setting) { return OpenParallelOutput(g_environment, setting); };
  kind.List = [] { return ListParallelOutputs(g_environment); };
  return kind;
}();
const OutputKind* const KINDS[] = {&PARALLEL_IN_TREE, &SimulatedOutputKind()};

} // namespace

// The start-up report and the port's errors in the terminal's words, made from the facts
// the port layer returns and the settings in force.
class tst_OutputWords : public QObject {
  Q_OBJECT

  QTemporaryDir m_root;
  std::map<std::string, std::string> m_environment;

  QString Dev() const { return m_root.path() + "/dev"; }

  void AddKernelPort(const char* name, const char* baseAddress) {
    const QString dir = m_root.path() + "/sys/" + name;
    QVERIFY(QDir().mkpath(dir));
    std::ofstream(dir.toStdString() + "/base-addr") << baseAddress;
  }

  Settings Read(std::vector<std::string> arguments) {
    const auto environment = [this](const std::string& name) -> std::optional<std::string> {
      const auto found = m_environment.find(name);
      return found == m_environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    return ReadSettings(ProgramSettingDefinitions(), arguments,
                        {environment, DefaultSettingsFilePath(environment)});
  }

  // The report's line, or the error's words after "error: ".
  QString Start(const std::vector<std::string>& arguments) {
    try {
      return QString::fromStdString(SelectProgramOutput(Read(arguments), KINDS).report);
    } catch (const OutputUnusable& error) {
      return "error: " + QString::fromStdString(error.what());
    }
  }

private slots:
  void init() {
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).removeRecursively();
    QVERIFY(QDir().mkpath(Dev()));
    g_environment = {(m_root.path() + "/sys").toStdString(), Dev().toStdString(), false,
                     (m_root.path() + "/proc").toStdString()};
    m_environment = {{"HOME", (m_root.path() + "/home").toStdString()},
                     {"XDG_CONFIG_HOME", (m_root.path() + "/config").toStdString()}};
  }

  void startUpInWords_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("ports"); // name=base-addr[=node]: node makes a device file
    QTest::addColumn<QStringList>("words"); // ROOT: the test's folder
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("no port at all")
        << QStringList{} << QStringList{}
        << QStringList{"port: simulated, writes logged on standard output (no parallel port at 0x378 known "
                       "to "
                       "the kernel; load the parport_pc module, and ppdev for access without root)"}
        << QStringList{"error"};
    QTest::newRow("a card elsewhere, and the settings file actually read")
        << QStringList{} << QStringList{"parport0=53264\t0\n"}
        << QStringList{"port: simulated",
                       "no parallel port at 0x378 known to the kernel",
                       "the machine has ROOT/dev/parport0 at 0xd010",
                       "--port 0xd010",
                       "BAIRO_PORT=0xd010",
                       "port=0xd010 in ROOT/config/bairo/bairo.conf"}
        << QStringList{"~/.config", "for a card"};
    QTest::newRow("the first port without its device")
        << QStringList{} << QStringList{"parport0=888\t0\n"}
        << QStringList{"port: simulated",
                       "ROOT/dev/parport0 is missing; load the ppdev module (modprobe ppdev))"}
        << QStringList{"the machine has"};
    QTest::newRow("the first port failing is no reason for the simulated one")
        << QStringList{} << QStringList{"parport0=888\t0\n=node"}
        << QStringList{"error: setting port 'auto' (built-in default) cannot be used: ROOT/dev/parport0: "
                       "Inappropriate ioctl for device"}
        << QStringList{"simulated"};
    QTest::newRow("simulated chosen")
        << QStringList{"--port", "simulated"} << QStringList{"parport0=888\t0\n"}
        << QStringList{"port: simulated, writes logged on standard output (chosen by the port setting)"}
        << QStringList{"invert"};
    QTest::newRow("simulated with a mask")
        << QStringList{"--port", "simulated", "--invert", "0x0f"} << QStringList{}
        << QStringList{"; invert 0x0f applies to devices, the log shows each byte as written"}
        << QStringList{};
    QTest::newRow("an address the kernel does not list")
        << QStringList{"--port", "0x278"} << QStringList{"parport0=888\t0\n"}
        << QStringList{"error: setting port '0x278' (option --port) cannot be used: no parallel port at "
                       "0x278 "
                       "known to the kernel; the machine has ROOT/dev/parport0 at 0x378; choose one with "
                       "--port "
                       "0x378",
                       "(for a card the driver does not find, load parport_pc with io=0x278 irq=none)"}
        << QStringList{};
    QTest::newRow("a device that is not there")
        << QStringList{"--port", "/nonexistent/parport9"} << QStringList{"parport0=888\t0\n"}
        << QStringList{"error: setting port '/nonexistent/parport9' (option --port) cannot be used: "
                       "/nonexistent/parport9 is missing; load the ppdev module",
                       "the machine has ROOT/dev/parport0 at 0x378"}
        << QStringList{};
  }
  void startUpInWords() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, words);
    QFETCH(QStringList, absent);
    for (const QString& port : ports) {
      const QStringList parts = port.split('=');
      AddKernelPort(parts[0].toUtf8().constData(), parts[1].toUtf8().constData());
      if (parts.size() > 2)
        std::ofstream((Dev() + "/" + parts[0]).toStdString()) << "";
    }
    std::vector<std::string> args;
    for (const QString& argument : arguments)
      args.push_back(argument.toStdString());
    const QString said = Start(args);
    for (QString word : words)
      QVERIFY2(said.contains(word.replace("ROOT", m_root.path())), qPrintable(said + "\n lacks " + word));
    for (const QString& word : absent)
      QVERIFY2(!said.contains(word), qPrintable(said + "\n has " + word));
  }

  // What the windows word in Japanese comes with the error: the facts and the setting.
  void anUnusableOutputCarriesItsFacts() {
    try {
      SelectProgramOutput(Read({"--port", "0x278"}), KINDS);
      QFAIL("an absent port was used");
    } catch (const OutputUnusable& error) {
      QCOMPARE(error.Error().reason(), OutputError::Reason::Absent);
      QCOMPARE(error.Error().device(), std::string("0x278"));
      QCOMPARE(error.Setting().origin, std::string("option --port"));
    }
  }

  void errorsInWords_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("words");
    QTest::newRow("held by the printer driver")
        << "auto" << int(OutputError::Reason::Busy) << "lp"
        << "/dev/parport0 is held by the printer driver lp; unload it (rmmod lp)";
    QTest::newRow("held by another program")
        << "/dev/parport0" << int(OutputError::Reason::Busy) << "bairo-script (pid 812)"
        << "/dev/parport0 is in use by bairo-script (pid 812); nothing was written; try again when it is "
           "free";
    QTest::newRow("held, the holder not known")
        << "0x378" << int(OutputError::Reason::Busy) << ""
        << "/dev/parport0 is in use by another program; nothing was written; try again when it is free";
    QTest::newRow("gone") << "0x378" << int(OutputError::Reason::Gone) << ""
                          << "/dev/parport0 is gone (unplugged or removed)";
    QTest::newRow("fits several") << "0x378" << int(OutputError::Reason::Ambiguous) << ""
                                  << "/dev/parport0 fits more than one device; choose one with --port A or B";
    QTest::newRow("failed") << "0x378" << int(OutputError::Reason::Failed) << ""
                            << "/dev/parport0: Input/output error";
  }
  void errorsInWords() {
    QFETCH(QString, port);
    QFETCH(int, reason);
    QFETCH(QString, holder);
    QFETCH(QString, words);
    const OutputError error =
        OutputError(OutputError::Reason(reason), EIO, "/dev/parport0", holder.toStdString())
            .WithChoices({"A", "B"});
    QCOMPARE(QString::fromStdString(OutputErrorInWords(error, Read({"--port", port.toStdString()}))), words);
  }

  // A line that stopped taking bytes is gone too, in its own words.
  void aStalledLineInWords() {
    const OutputError error(OutputError::Reason::Gone, ETIMEDOUT, "/dev/ttyUSB0");
    QCOMPARE(QString::fromStdString(OutputErrorInWords(error, Read({"--port", "serialrelay:/dev/ttyUSB0"}))),
             QString("/dev/ttyUSB0 took nothing for a second (the board stopped reading); unplug it and plug "
                     "it in again"));
  }

  void theOutputInWords_data() {
    QTest::addColumn<QString>("setting"); // the kind that opens it
    QTest::addColumn<QString>("through");
    QTest::addColumn<bool>("standsIn");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("inverted");
    QTest::addColumn<bool>("driverDefault");
    QTest::addColumn<QString>("words");
    QTest::newRow("ppdev") << "0x378" << "ppdev" << false << 8 << 0 << false << "ppdev /dev/parport0 at 0x378";
    QTest::newRow("direct I/O") << "0x378" << "direct I/O" << true << 8 << 0 << false
                                << "direct I/O at 0x378 (parport0)";
    QTest::newRow("inverted") << "0x378" << "ppdev" << false << 8 << 0x0f << false
                              << "ppdev /dev/parport0 at 0x378; invert 0x0f (those lines active low)";
    QTest::newRow("fewer outputs, lines released")
        << "gpio:gpiochip0" << "" << false << 4 << 0 << true
        << "gpio /dev/parport0 (parport0); 4 outputs, D4-D7 go nowhere; the lines may return to the "
           "driver's defaults when the program ends";
    QTest::newRow("seven outputs") << "gpio:gpiochip0" << "" << false << 7 << 0 << false
                                   << "gpio /dev/parport0 (parport0); 7 outputs, D7 goes nowhere";
  }
  void theOutputInWords() {
    QFETCH(QString, setting);
    QFETCH(QString, through);
    QFETCH(bool, standsIn);
    QFETCH(int, outputs);
    QFETCH(int, inverted);
    QFETCH(bool, driverDefault);
    QFETCH(QString, words);
    OutputFacts facts;
    facts.kind = KindOfSetting(setting.toStdString());
    QVERIFY(facts.kind);
    facts.through = through.toStdString();
    facts.standsIn = standsIn;
    facts.device = "/dev/parport0";
    facts.identity = "parport0";
    facts.outputs = unsigned(outputs);
    if (setting.startsWith("0x"))
      facts.address = 0x378;
    facts.inverted = static_cast<std::uint8_t>(inverted);
    facts.keptAtExit = driverDefault ? KeptAtExit::DriverDefault : KeptAtExit::LastByte;
    QCOMPARE(QString::fromStdString(OutputInWords(facts)), words);
  }

  // `bairo-script ports`: each output of the new kinds in words.
  void foundOutputsInWords_data() {
    QTest::addColumn<QString>("setting"); // the kind that lists it
    QTest::addColumn<QString>("identity");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("on"); // -1: not known
    QTest::addColumn<QString>("words");
    QTest::newRow("relay board") << "hidrelay" << "QWERT" << 8 << 8 << 0x81
                                 << "USB HID relay board, 8 relays, serial QWERT, on now 0x81";
    QTest::newRow("one relay") << "hidrelay" << "" << 1 << 1 << 0 << "USB HID relay board, 1 relay, on now 0x00";
    QTest::newRow("serial bridge")
        << "serialrelay:/dev/ttyUSB0" << "" << 8 << 0 << -1
        << "USB serial relay board, a CH340 bridge as on these boards (choose the relay count with :COUNT)";
    QTest::newRow("GPIO chip, line held") << "gpio:gpiochip0" << "pinctrl" << 8 << 54 << -1
                                          << "GPIO chip pinctrl, 54 lines, the byte on lines 0-7, line 3 in use "
                                             "by lampd";
    QTest::newRow("small GPIO chip") << "gpio:gpiochip0" << "" << 4 << 4 << -1 << "GPIO chip, 4 lines, line 3 in use by lampd";
  }
  void foundOutputsInWords() {
    QFETCH(QString, setting);
    QFETCH(QString, identity);
    QFETCH(int, outputs);
    QFETCH(int, lines);
    QFETCH(int, on);
    FoundOutput output;
    output.facts.kind = KindOfSetting(setting.toStdString());
    QVERIFY(output.facts.kind);
    output.facts.identity = identity.toStdString();
    output.facts.outputs = unsigned(outputs);
    output.lines = unsigned(lines);
    if (setting.startsWith("gpio"))
      output.held = {{3, "lampd"}};
    if (on >= 0)
      output.state = static_cast<std::uint8_t>(on);
    QTEST(QString::fromStdString(FoundOutputInWords(output)), "words");
  }

  // A refused device: joining its group is advised only where the group may read and
  // write it.
  void advisesWhatWouldGiveAccess_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice");
    QTest::newRow("group lp, 0660") << "auto" << 7 << 0660 << "; join the group that owns it (lp)";
    QTest::newRow("root's, 0600")
        << "auto" << 0 << 0600
        << "; its group root may not read and write it (mode 0600); have it given to "
           "group lp with mode 0660";
    QTest::newRow("group lp, 0640") << "auto" << 7 << 0640
                                    << "; its group lp may not read and write it (mode 0640)";
    QTest::newRow("relay board, root's") << "hidrelay" << 0 << 0600
                                         << "; the package's udev rule (/usr/lib/udev/rules.d/"
                                            "70-bairo-hidrelay.rules) gives the user at the desktop";
    QTest::newRow("serial board, group dialout")
        << "serialrelay:/dev/ttyUSB0" << 20 << 0660 << "; join the group that owns it (dialout)";
    QTest::newRow("GPIO chip, root's") << "gpio:gpiochip0" << 0 << 0600
                                       << "; give this GPIO chip to a group of yours with a udev rule";
  }
  void advisesWhatWouldGiveAccess() {
    QFETCH(QString, port);
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(QString, advice);
    if (::geteuid() != 0)
      QSKIP("needs root to give the device to another group");
    const std::string device = (Dev() + "/parport0").toStdString();
    std::ofstream(device) << "";
    QVERIFY(::chown(device.c_str(), 0, gid_t(group)) == 0);
    QVERIFY(::chmod(device.c_str(), mode_t(mode)) == 0);
    const OutputError error(OutputError::Reason::Refused, EACCES, device);
    const QString words =
        QString::fromStdString(OutputErrorInWords(error, Read({"--port", port.toStdString()})));
    QVERIFY2(words.startsWith("no permission on " + QString::fromStdString(device) + advice),
             qPrintable(words));
  }
};

QTEST_APPLESS_MAIN(tst_OutputWords)
#include "tst_outputwords.moc"
