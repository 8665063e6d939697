// SPDX-License-Identifier: MIT
#include "port/selection/accessstep.h"
#include "port/selection/outputkinds.h"

#include <QtTest>
#include <cerrno>

// Checks AccessStepFor against a table of failures, without touching a device. A row's port
// setting is turned into a kind by KindOpenedBy, its access value into a DeviceAccess by AccessOf,
// and its reason, code and holder into an OutputError; the step that comes back is compared with
// the row's last columns. The real kinds' advice is used, so a change to a kind's group, rule or
// module names can change a result here. Two smaller tests cover ports named by address and ports
// the machine lists. The metatype lets an AccessAction be a column of the table.
Q_DECLARE_METATYPE(AccessAction)

// The step a user is given follows from the kind's facts and the failure alone: each row a
// kind, a failure and who may use the device.
class tst_AccessStep : public QObject {
  Q_OBJECT

  enum Device { NotThere, GroupMayUse, GroupMayNot, RootsOnly };

  // NotThere still carries group "lp" and mode "0600", so the rows for a missing device also show
  // that these are not passed on when exists is false.
  static DeviceAccess AccessOf(Device device) {
    DeviceAccess access;
    access.exists = device != NotThere;
    access.group = device == RootsOnly ? "root" : "lp";
    access.mode = device == GroupMayUse ? "0660" : device == GroupMayNot ? "0640" : "0600";
    access.groupMayReadWrite = device == GroupMayUse;
    return access;
  }

  // The device is the part AccessStepFor compares, to tell whether the failing device is itself
  // among those found.
  static FoundOutput Found(const char* setting, const char* device) {
    FoundOutput output;
    output.setting = setting;
    output.facts.device = device;
    return output;
  }

private slots:
  // Reason and access travel as int and are cast back in the test. An empty group or deviceGroup
  // means that the step must leave it empty.
  void theStepFollowsTheKindAndTheFailure_data() {
    QTest::addColumn<QString>("port");   // the setting whose kind it is
    QTest::addColumn<QString>("device"); // as the error names it
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("access");
    QTest::addColumn<bool>("othersFound"); // the machine has another output
    QTest::addColumn<AccessAction>("action");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("deviceGroup");
    using R = OutputError::Reason;
    using A = AccessAction;
    QTest::newRow("relay board missing")
        << "hidrelay"
        << "hidrelay" << int(R::Absent) << ENODEV << "" << int(NotThere) << false << A::PlugIn << ""
        << "";
    // A USB kind keeps PlugIn even with others there; only othersFound changes.
    QTest::newRow("relay board missing, others there")
        << "hidrelay"
        << "hidrelay" << int(R::Absent) << ENODEV << "" << int(NotThere) << true << A::PlugIn << ""
        << "";
    // With neither a USB id nor an address module in the advice, nothing can be plugged in or
    // loaded.
    QTest::newRow("GPIO chip missing") << "gpio:gpiochip7"
                                       << "/dev/gpiochip7" << int(R::Absent) << ENOENT << "" << int(NotThere)
                                       << false << A::NoneOfTheKind << ""
                                       << "";
    QTest::newRow("GPIO chip missing, others there")
        << "gpio:gpiochip7"
        << "/dev/gpiochip7" << int(R::Absent) << ENOENT << "" << int(NotThere) << true << A::ChooseFound << ""
        << "";
    // Named by node, not by address, and nothing found: the node module is passed over, and the
    // drivers that make a port appear come first.
    QTest::newRow("parallel port missing")
        << "/dev/parport7"
        << "/dev/parport7" << int(R::Absent) << ENOENT << "" << int(NotThere) << false << A::LoadDrivers << ""
        << "";
    // The found output is /dev/parport3, not this one, so the step is the node module and
    // othersFound stays true.
    QTest::newRow("parallel port missing, others there") << "/dev/parport7"
                                                         << "/dev/parport7" << int(R::Absent) << ENOENT << ""
                                                         << int(NotThere) << true << A::LoadNodeModule << ""
                                                         << "";
    // The leading "0x" takes the branch for addresses, which comes to the same action as the
    // missing node above.
    QTest::newRow("no port at an address")
        << "0x278"
        << "0x278" << int(R::Absent) << ENODEV << "" << int(NotThere) << false << A::LoadDrivers << ""
        << "";
    // A kind with a program is answered before the found outputs are looked at.
    QTest::newRow("OLA's daemon not running") << "ola:1"
                                              << "olad (127.0.0.1:9010)" << int(R::Absent) << ECONNREFUSED
                                              << "" << int(NotThere) << false << A::StartProgram << ""
                                              << "";
    // For a kind with a program the error code does not matter: EPIPE leads to the same step as a
    // refused connection.
    QTest::newRow("OLA's daemon stopped") << "ola:1"
                                          << "olad (127.0.0.1:9010)" << int(R::Gone) << EPIPE << ""
                                          << int(NotThere) << false << A::StartProgram << ""
                                          << "";
    // ETIMEDOUT is the one code of Gone that asks for plugging in again; the next row, with
    // ENODEV, gets no step.
    QTest::newRow("serial board stalled") << "serialrelay:/dev/ttyUSB0"
                                          << "/dev/ttyUSB0" << int(R::Gone) << ETIMEDOUT << ""
                                          << int(GroupMayUse) << false << A::PlugInAgain << ""
                                          << "";
    QTest::newRow("serial board unplugged")
        << "serialrelay:/dev/ttyUSB0"
        << "/dev/ttyUSB0" << int(R::Gone) << ENODEV << "" << int(NotThere) << false << A::None << ""
        << "";
    // The holder must equal the kind's rival exactly for the driver to be unloaded.
    QTest::newRow("port held by the printer driver") << "/dev/parport0"
                                                     << "/dev/parport0" << int(R::Busy) << EBUSY << "lp"
                                                     << int(GroupMayUse) << false << A::UnloadRival << ""
                                                     << "";
    QTest::newRow("port held by a program") << "/dev/parport0"
                                            << "/dev/parport0" << int(R::Busy) << EBUSY << "lampd (pid 4)"
                                            << int(GroupMayUse) << false << A::WaitUntilFree << ""
                                            << "";
    // The same holder name as the printer driver's, but this kind does not have it as its rival,
    // so it counts as a program.
    QTest::newRow("relay board held by a program called lp")
        << "hidrelay"
        << "/dev/hidraw3" << int(R::Busy) << EBUSY << "lp" << int(GroupMayUse) << false << A::WaitUntilFree
        << ""
        << "";
    // The group comes from the device itself here, as its mode already lets the group read and
    // write.
    QTest::newRow("port refused, its group may use it") << "/dev/parport0"
                                                        << "/dev/parport0" << int(R::Refused) << EACCES << ""
                                                        << int(GroupMayUse) << false << A::JoinGroup << "lp"
                                                        << "";
    // Mode 0640 lets the group only read, so joining it would not be enough. The group to join
    // comes from the advice, deviceGroup from the device; here both are "lp".
    QTest::newRow("port refused, its group may not") << "/dev/parport0"
                                                     << "/dev/parport0" << int(R::Refused) << EACCES << ""
                                                     << int(GroupMayNot) << false << A::HaveGroupGiven << "lp"
                                                     << "lp";
    // Here the two differ: "lp" is the group wanted, "root" the one the device has now.
    QTest::newRow("port refused, root's only") << "/dev/parport0"
                                               << "/dev/parport0" << int(R::Refused) << EACCES << ""
                                               << int(RootsOnly) << false << A::HaveGroupGiven << "lp"
                                               << "root";
    // With no device to read a group from, the kind's usual group is named.
    QTest::newRow("port refused, not there") << "/dev/parport0"
                                             << "/dev/parport0" << int(R::Refused) << EACCES << ""
                                             << int(NotThere) << false << A::JoinGroup << "lp"
                                             << "";
    QTest::newRow("relay board refused") << "hidrelay"
                                         << "/dev/hidraw3" << int(R::Refused) << EACCES << ""
                                         << int(RootsOnly) << false << A::InstallUdevRule << ""
                                         << "";
    // Group access is checked before the udev rule: when the group may already use the board,
    // installing a rule is not asked for.
    QTest::newRow("relay board refused, its group may use it")
        << "hidrelay"
        << "/dev/hidraw3" << int(R::Refused) << EACCES << "" << int(GroupMayUse) << false << A::JoinGroup
        << "lp"
        << "";
    // The kind has no packaged rule but has help for writing one, which comes before any group.
    QTest::newRow("GPIO chip refused") << "gpio:gpiochip0"
                                       << "/dev/gpiochip0" << int(R::Refused) << EACCES << ""
                                       << int(RootsOnly) << false << A::OwnUdevRule << ""
                                       << "";
    QTest::newRow("serial board refused, root's") << "serialrelay:/dev/ttyUSB0"
                                                  << "/dev/ttyUSB0" << int(R::Refused) << EACCES << ""
                                                  << int(RootsOnly) << false << A::HaveGroupGiven << "dialout"
                                                  << "root";
    // No kind takes the setting "none", so KindOpenedBy gives null and the step is chosen from
    // empty advice: no rule and no group to name, only the group the device has now.
    QTest::newRow("no kind, refused and there") << "none"
                                                << "/dev/thing" << int(R::Refused) << EACCES << ""
                                                << int(RootsOnly) << false << A::GiveToOwnGroup << ""
                                                << "root";
    QTest::newRow("no kind, refused and not there") << "none"
                                                    << "/dev/thing" << int(R::Refused) << EACCES << ""
                                                    << int(NotThere) << false << A::GiveToOwnGroup << ""
                                                    << "";
    // Failed gets no step, even though the group may use the device.
    QTest::newRow("failed") << "/dev/parport0"
                            << "/dev/parport0" << int(R::Failed) << EIO << "" << int(GroupMayUse) << false
                            << A::None << ""
                            << "";
  }
  void theStepFollowsTheKindAndTheFailure() {
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(int, reason);
    QFETCH(int, code);
    QFETCH(QString, holder);
    QFETCH(int, access);
    QFETCH(bool, othersFound);
    const OutputError error(OutputError::Reason(reason), code, device.toStdString(), holder.toStdString());
    std::vector<FoundOutput> found;
    // Neither the address nor the node is one that a row uses, so the failing device is never
    // taken for a listed one.
    if (othersFound)
      found.push_back(Found("0xd010", "/dev/parport3"));
    const AccessStep step =
        AccessStepFor(error, KindOpenedBy(port.toStdString()), AccessOf(Device(access)), found);
    QTEST(step.action, "action");
    QTEST(QString::fromStdString(step.group), "group");
    QTEST(QString::fromStdString(step.deviceGroup), "deviceGroup");
    // This holds for the rows with others only because their steps report them. A new row with
    // others and a refusal, say, would fail here, as that step leaves othersFound false.
    QCOMPARE(step.othersFound, othersFound);
  }

  // The driver finds the first port's address by itself; a card elsewhere is named to it.
  void theDriverIsToldOfAnotherAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loadAtAddress");
    // Equal to FirstPortSetting(), so no address has to be given; 0x278 differs and needs one.
    QTest::newRow("the first port") << "0x378" << false;
    QTest::newRow("a card elsewhere") << "0x278" << true;
  }
  void theDriverIsToldOfAnotherAddress() {
    QFETCH(QString, address);
    const OutputError error(OutputError::Reason::Absent, ENODEV, address.toStdString());
    // The empty access plays no part: an absent device's step is chosen from the error, the advice
    // and the found outputs.
    const AccessStep step = AccessStepFor(error, KindOpenedBy(address.toStdString()), {});
    QVERIFY(step.namedByAddress);
    QTEST(step.loadAtAddress, "loadAtAddress");
  }

  // A device of a port the machine lists lacks only its node's module.
  void aListedPortLacksItsNodesModule() {
    const OutputError error(OutputError::Reason::Absent, ENOENT, "/dev/parport0");
    // The found device has the same name as the failing one, which makes it listed: the action is
    // that of a missing port with others there, but othersFound is false.
    const std::vector<FoundOutput> found{Found("0x378", "/dev/parport0")};
    const AccessStep step = AccessStepFor(error, KindOpenedBy("/dev/parport0"), {}, found);
    QCOMPARE(step.action, AccessAction::LoadNodeModule);
    QVERIFY(!step.othersFound);
  }
};

// No application object is made, as the steps are worked out from plain values without an event
// loop.
QTEST_APPLESS_MAIN(tst_AccessStep)
#include "tst_accessstep.moc"
