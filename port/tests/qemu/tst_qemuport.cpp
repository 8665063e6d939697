// SPDX-License-Identifier: MIT
// The port code against the real Linux parallel-port drivers, in an emulated PC: boots
// Debian's own kernel under qemu-system-x86_64 (software emulation) with an initramfs
// made here, which loads parport, parport_pc and ppdev (and later lp) and runs the checks
// of guest_portcheck and bairo-script on QEMU's ISA parallel port at 0x378.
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

} // namespace

class tst_QemuPort : public QObject {
  Q_OBJECT

  QString m_console;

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

private slots:
  void initTestCase() {
    for (const char* tool : {"qemu-system-x86_64", "cpio", "dpkg-deb", "apt-get"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(QString(tool) + " is not installed (scripts/setup.sh test installs it)"));
    if (!QFile::exists("/bin/busybox"))
      QSKIP("busybox-static is not installed (scripts/setup.sh test installs it)");

    const QString kernel = UnpackKernel();
    QVERIFY2(!kernel.isEmpty(), "could not fetch and unpack Debian's kernel package");
    const QString vmlinuz = FindFile(kernel + "/boot", "vmlinuz-*");
    QVERIFY(!vmlinuz.isEmpty());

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
    copy(BAIRO_SCRIPT_STATIC, "bin/bairo-script");
    copy(GUEST_INIT, "init");
    for (const char* module : {"parport.ko", "parport_pc.ko", "ppdev.ko", "lp.ko"})
      copy(FindFile(kernel + "/lib/modules", module), QString("modules/") + module);

    const QString initramfs = QString(QEMU_WORK_DIR) + "/initramfs.cpio";
    QVERIFY(
        !Run("sh", {"-c", "find . | cpio -o -H newc --quiet > '" + initramfs + "'"}, tree.path()).isNull());

    QProcess qemu;
    qemu.setProcessChannelMode(QProcess::MergedChannels);
    qemu.start("qemu-system-x86_64",
               {"-accel", "tcg", "-m", "256", "-kernel", vmlinuz, "-initrd", initramfs, "-append",
                "console=ttyS0 panic=-1 loglevel=3", "-display", "none", "-serial", "stdio", "-monitor",
                "none", "-parallel", "null", "-no-reboot"});
    QVERIFY(qemu.waitForStarted());
    if (!qemu.waitForFinished(150000)) {
      qemu.kill();
      qemu.waitForFinished();
    }
    m_console = QString::fromUtf8(qemu.readAll()).remove('\r');
    QVERIFY2(m_console.contains("GUEST-DONE"), qPrintable("the guest did not finish:\n" + m_console));
  }

  void guestCheck_data() {
    QTest::addColumn<QString>("check");
    for (const char* check :
         {"no-ppdev-device", "no-ppdev-user", "picks-ppdev", "ppdev-values", "direct-io-values",
          "not-permitted", "byte-stays", "play-ends-with-zero", "held-by-lp"})
      QTest::newRow(check) << QString(check);
  }
  void guestCheck() {
    QFETCH(QString, check);
    const auto line =
        QRegularExpression("^CHECK " + check + " (PASS|FAIL)\\b.*$", QRegularExpression::MultilineOption)
            .match(m_console);
    QVERIFY2(line.hasMatch(), qPrintable("no result for " + check + " in:\n" + m_console));
    QVERIFY2(line.captured(1) == "PASS", qPrintable(line.captured(0) + "\n" + m_console));
  }
};

QTEST_GUILESS_MAIN(tst_QemuPort)
#include "tst_qemuport.moc"
