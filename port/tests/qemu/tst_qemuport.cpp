// SPDX-License-Identifier: MIT
// The port code against the real Linux parallel-port drivers, in an emulated PC: boots
// Debian's own kernel under qemu-system-x86_64 (software emulation) with an initramfs
// made here, which loads parport, parport_pc and ppdev (and later lp) and runs the checks
// of guest_portcheck and bairo-script on QEMU's ISA parallel ports: one at 0x378, two (0x378
// and 0x278), one at 0x278 only, and one at a PCIe card's kind of address (0xd010); and
// those of guest_gpiocheck on a test GPIO chip module built here for that kernel.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a host command; its standard output, or a null string when it failed.
QString Run(const QString& program, const QStringList& arguments, const QString& workingDirectory = {},
            int timeoutMs = 300000) {
  QProcess process;
  process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    qWarning().noquote() << program << arguments.join(' ') << "failed:" << process.readAllStandardError();
    return QString();
  }
  // Never null on success, so that an empty output still counts as one.
  return QString::fromUtf8(process.readAllStandardOutput()) + QLatin1String("");
}

QString FindFile(const QString& root, const QString& name) {
  QDirIterator files(root, {name}, QDir::Files, QDirIterator::Subdirectories);
  return files.hasNext() ? files.next() : QString();
}

// The emulated PCs: which parallel ports each has, and the checks its init runs.
struct Scenario {
  const char* name;
  QStringList parallelPorts;
  QStringList checks;
  QString kernelArguments = {};
};

const Scenario SCENARIOS[] = {
    {"isa",
     {"-parallel", "null"},
     {"no-ppdev-device",
      "no-ppdev-user",
      "picks-ppdev",
      "ppdev-values",
      "direct-io-values",
      "not-permitted",
      "busy-root-auto",
      "busy-root-chosen",
      "busy-holder-ends-with-zero",
      "busy-user-auto",
      "busy-user-address",
      "byte-stays",
      "ppdev-reads-back",
      "play-ends-with-zero",
      "invert-option",
      "invert-variable",
      "invert-file",
      "invert-play-ends-all-off",
      "signal-during-play",
      "signal-during-play-status",
      "held-by-lp"}},
    {"both",
     {"-parallel", "null", "-parallel", "null"},
     {"both-picks-378", "both-default-at-378", "both-278-option", "both-278-variable", "both-278-file"}},
    {"lpt2",
     {"-parallel", "none", "-chardev", "null,id=lpt", "-device",
      "isa-parallel,iobase=0x278,irq=5,chardev=lpt"},
     {"lpt2-listed", "lpt2-report", "lpt2-option", "lpt2-variable", "lpt2-file"}},
    {"pcie",
     {"-parallel", "none", "-chardev", "null,id=lpt", "-device",
      "isa-parallel,iobase=0xd010,irq=5,chardev=lpt"},
     {"pcie-listed", "pcie-report", "pcie-option", "pcie-variable", "pcie-file"}},
    // No parallel port; the test GPIO chip module.
    {"gpio",
     {"-parallel", "none"},
     {"gpio-values",
      "gpio-values-named",
      "gpio-signal",
      "gpio-one-call",
      "gpio-listed",
      "gpio-busy",
      "gpio-refused",
      "gpio-play-option",
      "gpio-play-variable",
      "gpio-play-file",
      "gpio-lines-reversed",
      "gpio-invert",
      "gpio-ports",
      "gpio-ports-json",
      "gpio-busy-message",
      "gpio-refused-message",
      "gpio-killed-ends-with-zero",
      "gpio-low-bits",
      "gpio-play-low-bits",
      "gpio-removed-mid-play"}},
    // The guest's clock counts its instructions (one nanosecond each): the cost of a write
    // in instructions, the same from run to run.
    {"cost", {"-parallel", "null", "-icount", "shift=0"}, {"write-cost"}, " pnpacpi=off"},
    // No parallel port; USB HID relay boards presented through uhid.
    {"relays",
     {"-parallel", "none"},
     {"hid-values", "hid-values-variable", "hid-values-file", "hid-invert", "hid-low-bits", "hid-listed",
      "hid-ambiguous", "hid-busy", "hid-refused", "hid-gone", "hid-signal", "hid-silent", "hid-silent-signal",
      "hid-station"}}};

} // namespace

class tst_QemuPort : public QObject {
  Q_OBJECT

  QString m_vmlinuz;
  QString m_initramfs;
  QMap<QString, QString> m_consoles;

  QString Boot(const Scenario& scenario) {
    QProcess qemu;
    qemu.setProcessChannelMode(QProcess::MergedChannels);
    qemu.start("qemu-system-x86_64",
               QStringList{"-accel", "tcg", "-m", "256", "-kernel", m_vmlinuz, "-initrd", m_initramfs,
                           "-append",
                           QString("console=ttyS0 panic=-1 loglevel=3 bairo.scenario=") + scenario.name +
                               scenario.kernelArguments,
                           "-display", "none", "-serial", "stdio", "-monitor", "none", "-no-reboot"} +
                   scenario.parallelPorts);
    if (!qemu.waitForStarted())
      return "qemu did not start";
    // Software emulation on a machine that runs other tests beside it: the relay boards'
    // guest, which starts the dynamic bairo-script again and again, took two minutes
    // alone and more than two and a half beside a full test run.
    if (!qemu.waitForFinished(420000)) {
      qemu.kill();
      qemu.waitForFinished();
    }
    return QString::fromUtf8(qemu.readAll()).remove('\r');
  }

  // Debian's kernel package, unpacked once into the build folder.
  QString UnpackKernel() {
    const QString root = QString(QEMU_WORK_DIR) + "/kernel";
    if (!FindFile(root, "vmlinuz-*").isEmpty())
      return root;
    const QString depends = Run("apt-cache", {"depends", "linux-image-amd64"});
    const auto match = QRegularExpression("Depends: (linux-image-[0-9][^\\s]*-amd64)").match(depends);
    if (!match.hasMatch())
      return {};
    QDir().mkpath(QEMU_WORK_DIR);
    if (Run("apt-get", {"download", "-q", match.captured(1)}, QEMU_WORK_DIR).isNull())
      return {};
    const QString package = FindFile(QEMU_WORK_DIR, match.captured(1) + "_*.deb");
    if (package.isEmpty() || Run("dpkg-deb", {"-x", package, root}).isNull())
      return {};
    QFile::remove(package);
    return root;
  }

  // The test GPIO chip, built against the headers of the guest's kernel.
  QString BuildTestGpioModule(const QString& kernel) {
    const QStringList versions = QDir(kernel + "/lib/modules").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString headers = "/usr/src/linux-headers-" + versions.value(0);
    if (versions.size() != 1 || !QFile::exists(headers + "/Makefile")) {
      qWarning().noquote() << headers
                           << "is not installed (scripts/setup.sh test installs linux-headers-amd64)";
      return {};
    }
    const QString build = QString(QEMU_WORK_DIR) + "/testgpio";
    QDir().mkpath(build);
    for (const char* file : {"bairo_testgpio.c", "Kbuild"}) {
      QFile::remove(build + "/" + file);
      if (!QFile::copy(QString(TEST_GPIO_MODULE_SOURCE) + "/" + file, build + "/" + file))
        return {};
    }
    if (Run("make", {"-s", "-C", headers, "M=" + build, "modules"}).isNull())
      return {};
    return build + "/bairo_testgpio.ko";
  }

private slots:
  void initTestCase() {
    for (const char* tool : {"qemu-system-x86_64", "cpio", "dpkg-deb", "apt-get"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(QString(tool) + " is not installed (scripts/setup.sh test installs it)"));
    if (!QFile::exists("/bin/busybox"))
      QSKIP("busybox-static is not installed (scripts/setup.sh test installs it)");

    const QString kernel = UnpackKernel();
    QVERIFY2(!kernel.isEmpty(), "could not fetch and unpack Debian's kernel package");
    m_vmlinuz = FindFile(kernel + "/boot", "vmlinuz-*");
    QVERIFY(!m_vmlinuz.isEmpty());

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // The guest's root must be open to its unprivileged user, as any root is.
    QVERIFY(QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                   QFile::ExeOther));
    for (const char* dir : {"bin", "modules", "proc", "sys", "dev", "tmp"})
      QVERIFY(QDir(tree.path()).mkpath(dir));
    const auto copy = [&](const QString& from, const QString& to) {
      QVERIFY2(!from.isEmpty() && QFile::copy(from, tree.path() + "/" + to), qPrintable(from + " -> " + to));
      QFile::setPermissions(tree.path() + "/" + to, QFile::permissions(from) | QFile::ExeOwner);
    };
    copy("/bin/busybox", "bin/busybox");
    copy(GUEST_PORTCHECK, "bin/guest_portcheck");
    copy(GUEST_GPIOCHECK, "bin/guest_gpiocheck");
    copy(BuildTestGpioModule(kernel), "modules/bairo_testgpio.ko");
    // The GPIO benchmark runs in the guest where it has been built; its results are in
    // the cost guest's console file (its clock counts instructions).
    if (QFile::exists(BENCH_GPIO_WRITE))
      copy(BENCH_GPIO_WRITE, "bin/bench_gpio_write");
    copy(BAIRO_SCRIPT_STATIC, "bin/bairo-script");
    copy(GUEST_RELAYCHECK, "bin/guest_relaycheck");
    for (const char* module : {"hid.ko", "hid-generic.ko", "uhid.ko"})
      copy(FindFile(kernel + "/lib/modules", module), QString("modules/") + module);
#ifdef BAIRO_SCRIPT
    // The program as installed, with the libraries it loads at start and hidapi's, which it
    // opens when a relay board is wanted, at their own paths.
    // The relay boards' benchmark, where it has been built, runs there the same way; its
    // results are in the relays guest's console file.
    QVERIFY(QDir(tree.path()).mkpath("opt/bairo"));
    // A station's broker and its clients, with libmosquitto, which serve opens.
    QStringList programs{BAIRO_SCRIPT, "/usr/sbin/mosquitto", "/usr/bin/mosquitto_sub", "/usr/bin/mosquitto_pub"};
    if (QFile::exists(BENCH_HIDRELAY_WRITE))
      programs << BENCH_HIDRELAY_WRITE;
    QStringList libraries;
    for (const QString& program : programs)
      copy(program, "opt/bairo/" + QFileInfo(program).fileName());
    for (const QString& binary : programs + QStringList{"/lib/x86_64-linux-gnu/libhidapi-hidraw.so.0",
                                                        "/lib/x86_64-linux-gnu/libmosquitto.so.1"}) {
      libraries << binary;
      const QString loaded = Run("ldd", {binary});
      for (const auto& match : QRegularExpression("(/[^\\s]+\\.so[^\\s]*)").globalMatch(loaded))
        libraries << match.captured(1);
    }
    for (const QString& program : programs)
      libraries.removeAll(program);
    libraries.removeDuplicates();
    for (const QString& library : libraries) {
      const QString inGuest = library.mid(1);
      QVERIFY(QDir(tree.path()).mkpath(QFileInfo(inGuest).path()));
      copy(QFileInfo(library).canonicalFilePath(), inGuest);
    }
#endif
    copy(GUEST_INIT, "init");
    for (const char* module : {"parport.ko", "parport_pc.ko", "ppdev.ko", "lp.ko"})
      copy(FindFile(kernel + "/lib/modules", module), QString("modules/") + module);

    m_initramfs = QString(QEMU_WORK_DIR) + "/initramfs.cpio";
    QVERIFY(
        !Run("sh", {"-c", "find . | cpio -o -H newc --quiet > '" + m_initramfs + "'"}, tree.path()).isNull());

    for (const Scenario& scenario : SCENARIOS) {
      const QString console = Boot(scenario);
      QVERIFY2(console.contains("GUEST-DONE"),
               qPrintable(QString("the guest of ") + scenario.name + " did not finish:\n" + console));
      m_consoles[scenario.name] = console;
      QFile consoleFile(QString(QEMU_WORK_DIR) + "/" + scenario.name + "-console.txt");
      if (consoleFile.open(QIODevice::WriteOnly))
        consoleFile.write(console.toUtf8());
    }
  }

  void guestCheck_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("check");
    for (const Scenario& scenario : SCENARIOS)
      for (const QString& check : scenario.checks)
        QTest::newRow(qPrintable(check)) << QString(scenario.name) << check;
  }
  void guestCheck() {
    QFETCH(QString, scenario);
    QFETCH(QString, check);
    const QString console = m_consoles.value(scenario);
    const auto line =
        QRegularExpression("^CHECK " + check + " (PASS|FAIL)\\b.*$", QRegularExpression::MultilineOption)
            .match(console);
    QVERIFY2(line.hasMatch(), qPrintable("no result for " + check + " in:\n" + console));
    QVERIFY2(line.captured(1) == "PASS", qPrintable(line.captured(0) + "\n" + console));
    qInfo().noquote() << line.captured(0);
  }
};

QTEST_GUILESS_MAIN(tst_QemuPort)
#include "tst_qemuport.moc"
