// SPDX-License-Identifier: MIT
#include "programoutput/outputwords.h"
#include "programoutput/programoutput.h"
#include "settings/programsettings.h"
#include "shell/maindialog.h"
#include "shell/settingwords.h"

#include <QtTest>
#include <cerrno>

// A device that is missing, refused or busy is told in the words of its own kind: what
// was looked for and the step that gives the user one, in the terminal and the windows.
class tst_PortAdvice : public QObject {
  Q_OBJECT

  QTemporaryDir m_root; // the devices' folder: none of them is there

  static Settings WithPort(const QString& port) {
    std::vector<std::string> arguments{"--port", port.toStdString()};
    const auto nothing = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return ReadSettings(ProgramSettingDefinitions(), arguments, {nothing, {}});
  }

  static void Says(const QString& words, const QStringList& present, const QStringList& absent) {
    for (const QString& word : present)
      QVERIFY2(words.contains(word), qPrintable(words + "\n lacks " + word));
    for (const QString& word : absent)
      QVERIFY2(!words.contains(word), qPrintable(words + "\n has " + word));
  }

private slots:
  void adviceFitsTheKind_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device"); // in the test's folder unless it has none
    QTest::addColumn<int>("reason");
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("japanese"); // the start-up box
    QTest::addColumn<QStringList>("absent");   // in both
    using Reason = OutputError::Reason;
    const QStringList notParallel{"parport_pc", "ppdev", "lp"};
    QTest::newRow("relay board missing")
        << "hidrelay"
        << "hidrelay" << int(Reason::Absent)
        << QStringList{"USB HID relay board", "16c0:05df", "USBRelay1", "plug one in", "bairo-script ports"}
        << QStringList{"USB HID ﾘﾚｰﾎﾞｰﾄﾞ", "16c0:05df", "つないでください", "「bairo-script ports」"}
        << notParallel;
    QTest::newRow("relay board refused")
        << "hidrelay"
        << "/hidraw3" << int(Reason::Refused)
        << QStringList{"no permission", "70-bairo-hidrelay.rules", "plug the USB HID relay board in again"}
        << QStringList{"権限がありません", "70-bairo-hidrelay.rules", "つなぎ直してください"} << notParallel;
    QTest::newRow("relay board busy")
        << "hidrelay"
        << "/hidraw3" << int(Reason::Busy)
        << QStringList{"in use by lampd (pid 4)", "try again when it is free"}
        << QStringList{"「lampd」(ﾌﾟﾛｾｽ ID 4) が使っています", "もう一度試してください"} << notParallel;
    QTest::newRow("GPIO chip missing")
        << "gpio:gpiochip7"
        << "/gpiochip7" << int(Reason::Absent) << QStringList{"no such GPIO chip", "bairo-script ports"}
        << QStringList{"この名前の GPIO ﾁｯﾌﾟはありません", "「bairo-script ports」"}
        << notParallel + QStringList{"plug", "つないで"};
    QTest::newRow("GPIO chip refused")
        << "gpio:gpiochip7"
        << "/gpiochip7" << int(Reason::Refused)
        << QStringList{"give this GPIO chip to a group of yours with a udev rule", "bairo-script(1)"}
        << QStringList{"udev ﾙｰﾙで、この GPIO ﾁｯﾌﾟを自分のｸﾞﾙｰﾌﾟが使えるように", "bairo-script(1)"}
        << notParallel;
    QTest::newRow("GPIO chip busy") << "gpio:gpiochip7"
                                    << "/gpiochip7" << int(Reason::Busy)
                                    << QStringList{"in use by lampd (pid 4)", "try again when it is free"}
                                    << QStringList{"「lampd」(ﾌﾟﾛｾｽ ID 4) が使っています",
                                                   "もう一度試してください"}
                                    << notParallel;
    QTest::newRow("serial board missing")
        << "serialrelay:/dev/ttyUSB7"
        << "/dev/ttyUSB7" << int(Reason::Absent)
        << QStringList{"USB serial relay board", "1a86:7523", "CH340", "plug one in", "bairo-script ports"}
        << QStringList{"USB ｼﾘｱﾙﾘﾚｰﾎﾞｰﾄﾞ", "1a86:7523", "つないでください", "「bairo-script ports」"}
        << notParallel;
    QTest::newRow("serial board refused")
        << "serialrelay:/dev/ttyUSB7"
        << "/ttyUSB7" << int(Reason::Refused)
        << QStringList{"no permission", "join the group that owns it (dialout)"}
        << QStringList{"権限がありません", "ｸﾞﾙｰﾌﾟ「dialout」に自分を追加し", "sudo adduser $USER dialout"}
        << notParallel;
    QTest::newRow("serial board busy")
        << "serialrelay:/dev/ttyUSB7"
        << "/ttyUSB7" << int(Reason::Busy)
        << QStringList{"in use by lampd (pid 4)", "try again when it is free"}
        << QStringList{"「lampd」(ﾌﾟﾛｾｽ ID 4) が使っています", "もう一度試してください"} << notParallel;
    QTest::newRow("parallel port missing")
        << "/dev/parport7"
        << "/dev/parport7" << int(Reason::Absent)
        << QStringList{"load the parport_pc module, and ppdev for access without root"}
        << QStringList{"「parport_pc」と「ppdev」を読み込んでください", "「bairo-script ports」"}
        << QStringList{"plug", "つないで", "USB", "(modprobe ppdev); load"};
    QTest::newRow("parallel port refused")
        << "/dev/parport7"
        << "/parport7" << int(Reason::Refused)
        << QStringList{"no permission", "join the group that owns it (lp)"}
        << QStringList{"権限がありません", "ｸﾞﾙｰﾌﾟ「lp」に自分を追加し"} << QStringList{"udev", "USB"};
    QTest::newRow("parallel port busy")
        << "/dev/parport7"
        << "/parport7" << int(Reason::Busy)
        << QStringList{"in use by lampd (pid 4)", "try again when it is free"}
        << QStringList{"「lampd」(ﾌﾟﾛｾｽ ID 4) が使っています", "もう一度試してください"}
        << QStringList{"USB"};
  }
  void adviceFitsTheKind() {
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(int, reason);
    QFETCH(QStringList, english);
    QFETCH(QStringList, japanese);
    QFETCH(QStringList, absent);
    const std::string where = device.startsWith('/') && !device.startsWith("/dev/")
                                  ? (m_root.path() + device).toStdString()
                                  : device.toStdString();
    const OutputError error(OutputError::Reason(reason), EIO, where, "lampd (pid 4)");
    const Settings settings = WithPort(port);
    const QString terminal = QString::fromStdString(OutputErrorInWords(error, settings));
    Says(terminal, english, absent);
    const OutputUnusable unusable(error, settings.Get("port"),
                                  settings.Unusable("port", OutputErrorInWords(error, settings)));
    const QString box = SettingErrorMessage(unusable, "bairo");
    Says(box, japanese, absent);
  }

  // In the settings window the step is the window's own: its list, not a command.
  void theSettingsWindowPointsToItsList_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("step");
    QTest::newRow("relay board") << "hidrelay"
                                 << "設定ｳｨﾝﾄﾞｳを開き直すと、上の一覧に表示されます";
    QTest::newRow("GPIO chip") << "gpio:gpiochip7"
                               << "上の一覧から選べます";
    QTest::newRow("serial board") << "serialrelay:/dev/ttyUSB7"
                                  << "上の一覧に表示されます";
    QTest::newRow("parallel port") << "/dev/parport7"
                                   << "上の一覧から選べます";
    QTest::newRow("the first parallel port") << "auto"
                                             << "「parport_pc」と「ppdev」";
  }
  void theSettingsWindowPointsToItsList() {
    QFETCH(QString, port);
    QFETCH(QString, step);
    const OutputError error(OutputError::Reason::Absent, ENODEV, "/dev/nothing");
    const QString words =
        PortErrorWords(error, KindOpenedBy(port.toStdString()), PortAdvicePlace::SettingsWindow);
    Says(words, {step}, {"bairo-script", "--port"});
  }
};

QTEST_MAIN(tst_PortAdvice)
#include "tst_portadvice.moc"
