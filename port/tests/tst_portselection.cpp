// SPDX-License-Identifier: MIT
#include "port/portselection.h"

#include <QtTest>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// Start-up against a kernel tree of the test's own: no real port is ever touched.
class tst_PortSelection : public QObject {
  Q_OBJECT

  QTemporaryDir m_root;

  std::string SysDir() const { return (m_root.path() + "/sys").toStdString(); }
  std::string DevDir() const { return (m_root.path() + "/dev").toStdString(); }

  void AddKernelPort(const char* name, const char* baseAddress) {
    const QString dir = m_root.path() + "/sys/" + name;
    QVERIFY(QDir().mkpath(dir));
    std::ofstream(dir.toStdString() + "/base-addr") << baseAddress;
  }

  PortSelection Select() {
    PortEnvironment environment{SysDir(), DevDir(), false};
    return SelectPortBackend(environment, stdout);
  }

private slots:
  void init() {
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_root.path() + "/dev"));
  }

  void findsThePortAtTheDataAddress_data() {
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
  void findsThePortAtTheDataAddress() {
    QFETCH(QStringList, ports);
    QFETCH(QString, found);
    for (const QString& port : ports) {
      const auto parts = port.split('=');
      AddKernelPort(parts[0].toUtf8().constData(), parts[1].toUtf8().constData());
    }
    const auto name = FindPortAtDataAddress(SysDir());
    QCOMPARE(QString::fromStdString(name.value_or("")), found);
  }

  void reportsWhyThePortIsSimulated_data() {
    QTest::addColumn<bool>("kernelPort");
    QTest::addColumn<bool>("deviceNode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no kernel port") << false << false << "no parallel port at 0x378 known to the kernel";
    QTest::newRow("no device node") << true << false << "parport0 is missing; load the ppdev module";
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
    const PortSelection selection = Select();
    QVERIFY(selection.backend);
    const QString report = QString::fromStdString(selection.report);
    QVERIFY2(report.startsWith("port: simulated"), qPrintable(report));
    QVERIFY2(report.contains(reason), qPrintable(report));
    QCOMPARE(report.contains("direct I/O not permitted"), kernelPort);
  }

  void namesTheGroupWhenTheDeviceIsNotPermitted() {
    if (::geteuid() == 0)
      QSKIP("root opens the device whatever its mode");
    AddKernelPort("parport0", "888\t0\n");
    const std::string device = DevDir() + "/parport0";
    std::ofstream(device) << "";
    QVERIFY(::chmod(device.c_str(), 0) == 0);
    const QString report = QString::fromStdString(Select().report);
    QVERIFY2(report.contains("no permission on " + QString::fromStdString(device) + "; join the group"),
             qPrintable(report));
  }
};

QTEST_APPLESS_MAIN(tst_PortSelection)
#include "tst_portselection.moc"
