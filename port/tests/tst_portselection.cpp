// SPDX-License-Identifier: MIT
#include "port/portselection.h"
#include "port/testing/opendescriptors.h"
#include "port/testing/unprivileged.h"

#include <QtTest>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Start-up against a kernel tree of the test's own: no real port is ever touched.
class tst_PortSelection : public QObject {
  Q_OBJECT

  QTemporaryDir m_root;

  // The two directories stand in for the kernel's port tree and for the device folder; both lie
  // under m_root, so init() clears them together.
  std::string SysDir() const { return (m_root.path() + "/sys").toStdString(); }
  std::string DevDir() const { return (m_root.path() + "/dev").toStdString(); }

  // The content goes into base-addr exactly as given, so callers supply the tab and newline
  // themselves. A failed QVERIFY in here returns from this helper only; the calling test runs on,
  // although it is marked as failed.
  void AddKernelPort(const char* name, const char* baseAddress) {
    const QString dir = m_root.path() + "/sys/" + name;
    QVERIFY(QDir().mkpath(dir));
    std::ofstream(dir.toStdString() + "/base-addr") << baseAddress;
  }

  // The third member is false in each environment these tests build, and the reports for a known
  // port are then expected to say that direct I/O is not permitted.
  PortEnvironment Environment() const { return {SysDir(), DevDir(), false}; }

  // Without an argument this is the automatic choice. A simulated port gets stdout as its log, so
  // selecting one needs no new descriptor.
  PortSelection Select(const PortChoice& choice = {}) {
    return SelectPortBackend(Environment(), choice, stdout);
  }

  // The error of a chosen port, or an empty string when it was used.
  QString ChoiceError(const QString& setting) {
    // A setting that does not parse yields a text that is not empty, so a mistyped test row fails
    // on its expected words and is not taken for a port that was used.
    const auto choice = ParsePortChoice(setting.toStdString());
    if (!choice)
      return "(not a port setting)";
    try {
      Select(*choice);
    } catch (const PortChoiceError& error) {
      return QString::fromStdString(error.what());
    }
    return {};
  }

private slots:
  // Runs before each test function and each data row. All of them share m_root, so ports left by
  // one row would be found by the next. The sys folder is not made here; AddKernelPort creates it,
  // and a row without ports therefore runs with no such folder at all.
  void init() {
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_root.path() + "/dev"));
  }

  void findsThePortAtTheDataAddress_data() {
    QTest::addColumn<QStringList>("ports"); // name=base-addr
    QTest::addColumn<QString>("found");
    QTest::newRow("none") << QStringList{} << "";
    // base-addr holds decimal numbers: 888 is 0x378, the address searched for by default, and 632
    // is 0x278.
    QTest::newRow("one at 0x378") << QStringList{"parport0=888\t0\n"} << "parport0";
    QTest::newRow("only at 0x278") << QStringList{"parport0=632\t0\n"} << "";
    // The search must go past the first port, and the second number on a line (1912) must not
    // disturb the match.
    QTest::newRow("second at 0x378") << QStringList{"parport0=632\t0\n", "parport1=888\t1912\n"}
                                     << "parport1";
    // The address would match, but a folder named default is not a port.
    QTest::newRow("default dir ignored") << QStringList{"default=888\t0\n"} << "";
    // A number that cannot be read counts as no match; it must not raise an error.
    QTest::newRow("unreadable number") << QStringList{"parport0=junk\n"} << "";
  }
  void findsThePortAtTheDataAddress() {
    QFETCH(QStringList, ports);
    QFETCH(QString, found);
    for (const QString& port : ports) {
      // Each row has one equals sign: the port's name stands before it and the content of
      // base-addr after it.
      const auto parts = port.split('=');
      AddKernelPort(parts[0].toUtf8().constData(), parts[1].toUtf8().constData());
    }
    const auto port = ChosenKernelPort(ListKernelPorts({SysDir(), DevDir(), false}), PortChoice{});
    QCOMPARE(QString::fromStdString(port ? port->name : ""), found);
  }

  void reportsWhyThePortIsSimulated_data() {
    QTest::addColumn<bool>("kernelPort");
    QTest::addColumn<bool>("deviceNode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no kernel port") << false << false << "no parallel port at 0x378 known to the kernel";
    QTest::newRow("no device node") << true << false << "parport0 is missing; load the ppdev module";
    // The node is an empty ordinary file, so it can be opened but does not accept the claim.
    QTest::newRow("not a ppdev device") << true << true << "unable to claim";
  }
  void reportsWhyThePortIsSimulated() {
    QFETCH(bool, kernelPort);
    QFETCH(bool, deviceNode);
    QFETCH(QString, reason);
    if (kernelPort)
      AddKernelPort("parport0", "888\t0\n");
    if (deviceNode)
      std::ofstream(DevDir() + "/parport0") << "";
    // Taken before the selection, so that a device opened and then given up would show as a higher
    // count.
    const long descriptors = OpenDescriptorCount();
    const PortSelection selection = Select();
    QVERIFY(selection.backend);
    QCOMPARE(OpenDescriptorCount(), descriptors); // the simulated port writes to a stream it was given
    const QString report = QString::fromStdString(selection.report);
    QVERIFY2(report.startsWith("port: simulated"), qPrintable(report));
    QVERIFY2(report.contains(reason), qPrintable(report));
    // The system's reason is given once.
    for (const QString& reasonText : {QString("Inappropriate ioctl for device"), QString("No such file")})
      QVERIFY2(report.count(reasonText) <= 1, qPrintable(report));
    // Checked in both directions: direct I/O is mentioned when the kernel knows a port at the
    // address, and must be absent when it knows none.
    QCOMPARE(report.contains("direct I/O not permitted"), kernelPort);
  }

  void listsWhatTheKernelSaysOfEachPort() {
    // parport10 is made first and also sorts before parport2 as text, so the order expected below
    // holds only if ports are sorted by number.
    AddKernelPort("parport10", "53264\t53248\n");
    AddKernelPort("parport2", "632\t0\n");
    // A folder under devices names a driver that holds the port. The file active lies beside it
    // and must not be listed as a holder.
    QVERIFY(QDir().mkpath(m_root.path() + "/sys/parport2/devices/lp"));
    std::ofstream(SysDir() + "/parport2/devices/active") << "none\n";
    std::ofstream(SysDir() + "/parport2/modes") << "PCSPP,TRISTATE\n";
    const std::vector<KernelPort> ports = ListKernelPorts(Environment());
    QCOMPARE(ports.size(), std::size_t(2));
    QCOMPARE(ports[0].name, std::string("parport2"));
    QCOMPARE(ports[0].device, DevDir() + "/parport2");
    // The 0 after the tab means no second address, so 632 and 0 give a single entry, 0x278.
    QCOMPARE(ports[0].baseAddresses, std::vector<unsigned long>{0x278});
    // The file ends in a newline, which must be stripped.
    QCOMPARE(ports[0].modes, std::string("PCSPP,TRISTATE"));
    QCOMPARE(ports[0].holders, std::vector<std::string>{"lp"});
    QCOMPARE(ports[1].name, std::string("parport10"));
    // Both numbers are kept, in file order: 53264 is 0xd010 and 53248 is 0xd000.
    QCOMPARE(ports[1].baseAddresses, (std::vector<unsigned long>{0xd010, 0xd000}));
    QVERIFY(ports[1].holders.empty());
  }

  void parsesPortSettings_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    // Settings that name no address leave it at 0x378, as this row and the next two show.
    QTest::newRow("auto") << "auto" << int(PortChoice::Kind::Automatic) << "" << 0x378;
    QTest::newRow("simulated") << "simulated" << int(PortChoice::Kind::Simulated) << "" << 0x378;
    QTest::newRow("device") << "/dev/parport1" << int(PortChoice::Kind::Device) << "/dev/parport1" << 0x378;
    QTest::newRow("ISA address") << "0x278" << int(PortChoice::Kind::Address) << "" << 0x278;
    QTest::newRow("PCIe address") << "0xd010" << int(PortChoice::Kind::Address) << "" << 0xd010;
    // The prefix and the digits may both be upper case.
    QTest::newRow("upper-case digits") << "0XE0A0" << int(PortChoice::Kind::Address) << "" << 0xe0a0;
  }
  void parsesPortSettings() {
    QFETCH(QString, setting);
    QFETCH(int, kind);
    QFETCH(QString, device);
    QFETCH(int, address);
    const auto choice = ParsePortChoice(setting.toStdString());
    QVERIFY(choice);
    QCOMPARE(int(choice->kind), kind);
    QCOMPARE(QString::fromStdString(choice->device), device);
    QCOMPARE(int(choice->address), address);
  }

  void namesOtherPortsWhenNoneIsAtTheDataAddress() {
    // 53264 is 0xd010, the address that the report has to give in hexadecimal.
    AddKernelPort("parport0", "53264\t0\n");
    const QString report = QString::fromStdString(Select().report);
    QVERIFY2(report.startsWith("port: simulated"), qPrintable(report));
    // The report must name the port that does exist and show how to choose it in each of three
    // ways: option, environment variable and settings entry.
    for (const QString& words :
         {QString("no parallel port at 0x378"),
          "the kernel knows " + QString::fromStdString(DevDir()) + "/parport0 at 0xd010",
          QString("--port 0xd010"), QString("BAIRO_PORT=0xd010"), QString("port=0xd010")})
      QVERIFY2(report.contains(words), qPrintable(report + " lacks " + words));
  }

  // A port chosen by name or address must fail with an error when it cannot be used. The tree
  // below has a port at 0x378, so a fallback to that port or to simulation would show up as an
  // empty error.
  void theChosenPortIsNeverReplaced_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("address the kernel does not list")
        << "0x278"
        << QStringList{"no parallel port at 0x278 known to the kernel", "the kernel knows", "at 0x378",
                       "parport_pc with io=0x278 irq=none"};
    QTest::newRow("address listed, no device node")
        << "0xd010" << QStringList{"parport1 is missing; load the ppdev module", "direct I/O not permitted"};
    QTest::newRow("device that is not there")
        << "/nonexistent/parport9" << QStringList{"/nonexistent/parport9 is missing", "the kernel knows"};
    QTest::newRow("0x378 chosen but not ppdev")
        << "0x378" << QStringList{"unable to claim", "direct I/O not permitted"};
  }
  void theChosenPortIsNeverReplaced() {
    QFETCH(QString, setting);
    QFETCH(QStringList, words);
    // parport0 at 0x378 has a node that cannot be claimed; parport1 at 0xd010 has none. The rows
    // thus reach different failures from one tree.
    AddKernelPort("parport0", "888\t0\n");
    std::ofstream(DevDir() + "/parport0") << "";
    AddKernelPort("parport1", "53264\t0\n");
    const long descriptors = OpenDescriptorCount();
    const QString error = ChoiceError(setting);
    QVERIFY2(!error.isEmpty(), "the chosen port was replaced");
    QCOMPARE(OpenDescriptorCount(), descriptors);
    for (const QString& word : words)
      QVERIFY2(error.contains(word), qPrintable(error + " lacks " + word));
  }

  void theSimulatedPortCanBeChosen() {
    AddKernelPort("parport0", "888\t0\n");
    const PortSelection selection = Select(*ParsePortChoice("simulated"));
    QVERIFY(selection.backend);
    // The whole report is compared: although a port exists at 0x378, choosing simulation must not
    // add a word about it.
    QCOMPARE(QString::fromStdString(selection.report),
             QString("port: simulated, writes logged on standard output (chosen by the port setting)"));
  }

  // Works on the list alone. There are no device nodes in this test, so a lookup that had to open
  // one could not succeed.
  void aChoiceNamesItsKernelPortWithoutOpeningIt() {
    AddKernelPort("parport0", "888\t0\n");
    AddKernelPort("parport1", "632\t0\n");
    const auto ports = ListKernelPorts(Environment());
    QCOMPARE(ChosenKernelPort(ports, *ParsePortChoice("auto"))->name, std::string("parport0"));
    QCOMPARE(ChosenKernelPort(ports, *ParsePortChoice("0x278"))->name, std::string("parport1"));
    // A device path is matched against the path that ListKernelPorts built from the device folder
    // and the port's name.
    QCOMPARE(ChosenKernelPort(ports, *ParsePortChoice(DevDir() + "/parport1"))->name,
             std::string("parport1"));
    // An address that is not in the list gives no port, and so does the simulated setting, which
    // stands for no kernel port.
    QVERIFY(!ChosenKernelPort(ports, *ParsePortChoice("0x3bc")));
    QVERIFY(!ChosenKernelPort(ports, *ParsePortChoice("simulated")));
  }

  // As a user who may not open the device: joining its group is advised only where the
  // group may read and write it.
  void advisesWhatWouldGiveAccess_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice");
    // The group is passed by number; the expected text relies on group 7 being called lp on the
    // system that runs the test.
    QTest::newRow("group lp, 0660") << 7 << 0660 << "; join the group that owns it (lp)";
    QTest::newRow("root's, 0600")
        << 0 << 0600
        << "; its group root may not read and write it (mode 0600); have it given to "
           "group lp with mode 0660";
    // Mode 0640 lets the group read but not write. Joining it would not help, so the advice must
    // not suggest that.
    QTest::newRow("group lp, 0640") << 7 << 0640 << "; its group lp may not read and write it (mode 0640)";
  }
  void advisesWhatWouldGiveAccess() {
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(QString, advice);
    // Changing the owner of the node and becoming another user both need root, so the test is
    // skipped for anyone else.
    if (::geteuid() != 0)
      QSKIP("needs root to become another user");
    // QTemporaryDir makes its folder accessible to the owner only. Without this the other user
    // could not reach the node, and the report would give a different reason.
    QVERIFY(::chmod(m_root.path().toLocal8Bit().constData(), 0755) == 0);
    AddKernelPort("parport0", "888\t0\n");
    const std::string device = DevDir() + "/parport0";
    std::ofstream(device) << "";
    QVERIFY(::chown(device.c_str(), 0, gid_t(group)) == 0);
    QVERIFY(::chmod(device.c_str(), mode_t(mode)) == 0);
    // The selection runs as the other user, and its report comes back through output, since that
    // user's access rights are what is being tested.
    const UnprivilegedRun run = RunAsUnprivilegedUser([&](std::string& output) {
      output = Select().report;
      return 0;
    });
    QCOMPARE(run.status, 0);
    const QByteArray report = QByteArray::fromStdString(run.output);
    QVERIFY2(report.contains(("no permission on " + QString::fromStdString(device) + advice).toUtf8()),
             report.constData());
  }
};

QTEST_APPLESS_MAIN(tst_PortSelection)
#include "tst_portselection.moc"
