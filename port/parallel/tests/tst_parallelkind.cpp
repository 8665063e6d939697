// SPDX-License-Identifier: MIT
#include "backends.h"
#include "port/deviceholder.h"
#include "port/parallel/parallel.h"
#include "port/testing/opendescriptors.h"

#include <QtTest>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// The parallel ports against a kernel tree of the test's own: no real port is ever touched.
class tst_ParallelKind : public QObject {
  Q_OBJECT

  QTemporaryDir m_root;

  std::string SysDir() const { return (m_root.path() + "/sys").toStdString(); }
  std::string DevDir() const { return (m_root.path() + "/dev").toStdString(); }

  void AddKernelPort(const char* name, const char* baseAddress) {
    const QString dir = m_root.path() + "/sys/" + name;
    QVERIFY(QDir().mkpath(dir));
    std::ofstream(dir.toStdString() + "/base-addr") << baseAddress;
  }

  PortEnvironment Environment() const {
    return {SysDir(), DevDir(), false, (m_root.path() + "/proc").toStdString()};
  }

  // The failure of opening a setting, or nothing when it opened.
  std::optional<OutputError> OpenFailure(const std::string& setting) {
    try {
      OpenParallelOutput(Environment(), setting);
    } catch (const OutputError& error) {
      return error;
    }
    return std::nullopt;
  }

private slots:
  void init() {
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_root.path() + "/dev"));
  }

  void findsThePortAtTheFirstAddress_data() {
    QTest::addColumn<QStringList>("ports"); // name=base-addr
    QTest::addColumn<QString>("found");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one at 0x378") << QStringList{"parport0=888\t0\n"} << "parport0";
    QTest::newRow("only at 0x278") << QStringList{"parport0=632\t0\n"} << "";
    QTest::newRow("second at 0x378") << QStringList{"parport0=632\t0\n", "parport1=888\t1912\n"}
                                     << "parport1";
    QTest::newRow("default dir ignored") << QStringList{"default=888\t0\n"} << "";
    QTest::newRow("unreadable number") << QStringList{"parport0=junk\n"} << "";
  }
  void findsThePortAtTheFirstAddress() {
    QFETCH(QStringList, ports);
    QFETCH(QString, found);
    for (const QString& port : ports) {
      const auto parts = port.split('=');
      AddKernelPort(parts[0].toUtf8().constData(), parts[1].toUtf8().constData());
    }
    const auto port = ChosenKernelPort(ListKernelPorts(Environment()), {{}, FIRST_PORT_ADDRESS});
    QCOMPARE(QString::fromStdString(port ? port->name : ""), found);
  }

  void listsWhatTheKernelSaysOfEachPort() {
    AddKernelPort("parport10", "53264\t53248\n");
    AddKernelPort("parport2", "632\t0\n");
    QVERIFY(QDir().mkpath(m_root.path() + "/sys/parport2/devices/lp"));
    std::ofstream(SysDir() + "/parport2/devices/active") << "none\n";
    std::ofstream(SysDir() + "/parport2/modes") << "PCSPP,TRISTATE\n";
    const std::vector<KernelPort> ports = ListKernelPorts(Environment());
    QCOMPARE(ports.size(), std::size_t(2));
    QCOMPARE(ports[0].name, std::string("parport2"));
    QCOMPARE(ports[0].device, DevDir() + "/parport2");
    QCOMPARE(ports[0].baseAddresses, std::vector<unsigned long>{0x278});
    QCOMPARE(ports[0].modes, std::string("PCSPP,TRISTATE"));
    QCOMPARE(ports[0].holders, std::vector<std::string>{"lp"});
    QCOMPARE(ports[1].name, std::string("parport10"));
    QCOMPARE(ports[1].baseAddresses, (std::vector<unsigned long>{0xd010, 0xd000}));
    QVERIFY(ports[1].holders.empty());

    // Each with the setting that chooses it; nothing is opened.
    const std::vector<FoundOutput> found = ListParallelOutputs(Environment());
    QCOMPARE(found.size(), std::size_t(2));
    QCOMPARE(found[0].setting, std::string("0x278"));
    QCOMPARE(found[0].facts.device, DevDir() + "/parport2");
    QCOMPARE(found[0].facts.address, std::optional<unsigned long>(0x278));
    QCOMPARE(found[1].setting, std::string("0xd010"));
    QVERIFY(!found[1].mayOpen);
    QCOMPARE(found[1].refusal, ENOENT);
  }

  void parsesPortSettings_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::newRow("device") << "/dev/parport1" << true << "/dev/parport1" << 0;
    QTest::newRow("a udev link") << "/dev/lp-card" << true << "/dev/lp-card" << 0;
    QTest::newRow("ISA address") << "0x278" << true << "" << 0x278;
    QTest::newRow("PCIe address") << "0xd010" << true << "" << 0xd010;
    QTest::newRow("upper-case digits") << "0XE0A0" << true << "" << 0xe0a0;
    QTest::newRow("highest") << "0xffff" << true << "" << 0xffff;
    for (const char* bad : {"", "0x", "0x0", "0x10000", "0xzz", "888", "dev/parport0", "/", "auto",
                            "simulated", "gpio:gpiochip0"})
      QTest::newRow(bad) << bad << false << "" << 0;
  }
  void parsesPortSettings() {
    QFETCH(QString, setting);
    QFETCH(bool, accepted);
    QFETCH(QString, device);
    QFETCH(int, address);
    const auto parsed = ParseParallelSetting(setting.toStdString());
    QCOMPARE(parsed.has_value(), accepted);
    QCOMPARE(ParallelOutputKind().Parses(setting.toStdString()), accepted);
    if (!parsed)
      return;
    QCOMPARE(QString::fromStdString(parsed->device), device);
    QCOMPARE(int(parsed->address), address);
  }

  void aSettingNamesItsKernelPortWithoutOpeningIt() {
    AddKernelPort("parport0", "888\t0\n");
    AddKernelPort("parport1", "632\t0\n");
    const auto ports = ListKernelPorts(Environment());
    QCOMPARE(ChosenKernelPort(ports, *ParseParallelSetting("0x378"))->name, std::string("parport0"));
    QCOMPARE(ChosenKernelPort(ports, *ParseParallelSetting("0x278"))->name, std::string("parport1"));
    QCOMPARE(ChosenKernelPort(ports, *ParseParallelSetting(DevDir() + "/parport1"))->name,
             std::string("parport1"));
    QVERIFY(!ChosenKernelPort(ports, *ParseParallelSetting("0x3bc")));
  }

  // What the port layer returns is facts: the reason and the device, no advice.
  void whyAPortCannotBeOpened_data() {
    QTest::addColumn<QString>("setting"); // DEV/: the test's device folder
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("device");
    QTest::newRow("address the kernel does not list")
        << "0x278" << int(OutputError::Reason::Absent) << "0x278";
    QTest::newRow("address listed, no device node")
        << "0xd010" << int(OutputError::Reason::Absent) << "DEV/parport1";
    QTest::newRow("device that is not there")
        << "/nonexistent/parport9" << int(OutputError::Reason::Absent) << "/nonexistent/parport9";
    QTest::newRow("a device that is no port")
        << "0x378" << int(OutputError::Reason::Failed) << "DEV/parport0";
  }
  void whyAPortCannotBeOpened() {
    QFETCH(QString, setting);
    QFETCH(int, reason);
    QFETCH(QString, device);
    AddKernelPort("parport0", "888\t0\n");
    std::ofstream(DevDir() + "/parport0") << "";
    AddKernelPort("parport1", "53264\t0\n");
    const long descriptors = OpenDescriptorCount();
    const auto failure =
        OpenFailure(setting.replace("DEV/", QString::fromStdString(DevDir() + "/")).toStdString());
    QVERIFY2(failure, "a port that cannot be used was opened");
    QCOMPARE(OpenDescriptorCount(), descriptors);
    QCOMPARE(int(failure->reason()), reason);
    QCOMPARE(QString::fromStdString(failure->device()),
             device.replace("DEV/", QString::fromStdString(DevDir() + "/")));
    QVERIFY(failure->holder().empty());
  }

  // A device that cannot be opened or claimed leaves no descriptor open.
  void ppdevErrorsCloseWhatTheyOpened_data() {
    QTest::addColumn<QString>("device"); // FILE: a regular file made here
    QTest::addColumn<bool>("opened");
    QTest::newRow("missing") << "/nonexistent/parport9" << false;
    QTest::newRow("a folder") << "/" << false;
    QTest::newRow("not a port") << "/dev/null" << true;
    QTest::newRow("a regular file") << "FILE" << true;
  }
  void ppdevErrorsCloseWhatTheyOpened() {
    QFETCH(QString, device);
    QFETCH(bool, opened);
    QTemporaryFile file;
    QVERIFY(file.open());
    const std::string path = device == "FILE" ? file.fileName().toStdString() : device.toStdString();
    const long before = OpenDescriptorCount();
    try {
      PpdevBackend backend(path);
      QFAIL("claimed a device that is no port");
    } catch (const PpdevBackend::Error& error) {
      QCOMPARE(error.stage, opened ? PpdevBackend::Stage::Claim : PpdevBackend::Stage::Open);
    }
    QCOMPARE(OpenDescriptorCount(), before);
  }

  // The program holding a device is named by what the kernel shows of each process: its
  // open descriptors and its name.
  void namesTheProcessesHoldingADevice() {
    const QString proc = m_root.path() + "/proc";
    const auto addProcess = [&](const char* pid, const char* name, const char* target) {
      QVERIFY(QDir().mkpath(proc + "/" + pid + "/fd"));
      std::ofstream((proc + "/" + pid + "/comm").toStdString()) << name << "\n";
      QVERIFY(::symlink(target, (proc + "/" + pid + "/fd/3").toLocal8Bit().constData()) == 0);
    };
    addProcess("812", "bairo-script", "/dev/null");
    addProcess("900", "zelko", "/dev/zero");
    addProcess(std::to_string(::getpid()).c_str(), "self", "/dev/null");
    QVERIFY(QDir().mkpath(proc + "/self/fd"));
    struct stat null {};
    struct stat random {};
    QVERIFY(::stat("/dev/null", &null) == 0 && ::stat("/dev/random", &random) == 0);
    QCOMPARE(HolderOfDevice(null.st_rdev, proc.toStdString()), std::string("bairo-script (pid 812)"));
    QVERIFY(HolderOfDevice(random.st_rdev, proc.toStdString()).empty());
  }
};

QTEST_APPLESS_MAIN(tst_ParallelKind)
#include "tst_parallelkind.moc"
