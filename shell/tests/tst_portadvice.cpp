// SPDX-License-Identifier: MIT
#include "programoutput/outputwords.h"
#include "programoutput/programoutput.h"
#include "settings/programsettings.h"
#include "shell/maindialog.h"
#include "shell/settingwords.h"

#include <QtTest>
#include <cerrno>
#include <sys/stat.h>

// A device that is missing, refused or busy is told in the words of its own kind: what
// was looked for and the step that gives the user one, in the terminal and the windows.
class tst_PortAdvice : public QObject {
  Q_OBJECT

  QTemporaryDir m_root; // the devices' folder: none of them is there

  // Reads real settings with the port given as on the command line. The lookup passed in finds
  // nothing for any name, so what the user running the tests has set does not change the advice.
  static Settings WithPort(const QString& port) {
    std::vector<std::string> arguments{"--port", port.toStdString()};
    const auto nothing = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return ReadSettings(ProgramSettingDefinitions(), arguments, {nothing, {}});
  }

  // The absent words are looked for outside the test's folder, whose random name may hold
  // one of them ("/tmp/tst_portadvice-replpX" has "lp").
  void Says(const QString& words, const QStringList& present, const QStringList& absent) const {
    // A failed QVERIFY2 returns from this helper and not from the test that called it.
    // SaysInBoth() therefore still checks the box after the terminal's words have failed.
    for (const QString& word : present)
      QVERIFY2(words.contains(word), qPrintable(words + "\n lacks " + word));
    // remove() changes the string it is called on, so it works on a copy and the failure message
    // below still shows the whole text.
    const QString outsideTheFolder = QString(words).remove(m_root.path());
    for (const QString& word : absent)
      QVERIFY2(!outsideTheFolder.contains(word), qPrintable(words + "\n has " + word));
  }

  // A device in the test's folder, or as it is named.
  std::string Where(const QString& device) const {
    // "/hidraw3" becomes a path in the test's folder, while "/dev/parport7" stays as it is. So do
    // "hidrelay", "0x278" and the daemon's name, which do not start with a slash.
    return device.startsWith('/') && !device.startsWith("/dev/") ? (m_root.path() + device).toStdString()
                                                                 : device.toStdString();
  }

  // The terminal's words, and the start-up box's.
  void SaysInBoth(const QString& port, const OutputError& error, const QStringList& english,
                  const QStringList& japanese, const QStringList& absent) const {
    // The port setting decides which kind of output the words are for, so it has to fit the device
    // that the error names.
    const Settings settings = WithPort(port);
    const QString terminal = QString::fromStdString(OutputErrorInWords(error, settings));
    Says(terminal, english, absent);
    // The start-up box is made from the same error, wrapped with the port's value and the English
    // sentence. SettingErrorMessage() has to find the Japanese words from the error itself, and
    // the absent words are checked in both texts.
    const OutputUnusable unusable(error, settings.Get("port"),
                                  settings.Unusable("port", OutputErrorInWords(error, settings)));
    const QString box = SettingErrorMessage(unusable, "bairo");
    Says(box, japanese, absent);
  }

private slots:
  // The rows go through missing, refused and busy for each kind. The test passes the same code and
  // holder in all of them, so the holder is also there in the rows where nobody holds the device
  // and must do no harm.
  void adviceFitsTheKind_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device"); // in the test's folder unless it has none
    QTest::addColumn<int>("reason");
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("japanese"); // the start-up box
    QTest::addColumn<QStringList>("absent");   // in both
    using Reason = OutputError::Reason;
    // These words belong to the parallel port's advice and must not turn up for another kind. They
    // are looked for as parts of words too: an English text with "help" in it would fail because
    // of "lp".
    const QStringList notParallel{"parport_pc", "ppdev", "lp"};
    // With no board found there is no device file to name, so the error carries the setting's own
    // word.
    QTest::newRow("relay board missing")
        << "hidrelay"
        << "hidrelay" << int(Reason::Absent)
        << QStringList{"USB HID relay board", "16c0:05df", "USBRelay1", "plug one in", "bairo-script ports"}
        << QStringList{"USB HID ﾘﾚｰﾎﾞｰﾄﾞ", "16c0:05df", "つないでください", "「bairo-script ports」"}
        << notParallel;
    // The path is put in the test's folder, where no such file exists. A real /dev/hidraw3 on the
    // machine running the tests, with its own group and mode, then cannot change the advice.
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
    // A GPIO chip is not something to plug in, so the words for that are added to the absent ones.
    // The step is to list the chips that are there.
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
    // For a serial board the step is to join a group that exists already, dialout, where the relay
    // board and the GPIO chip need a udev rule.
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
    // The last absent text guards the joint between two pieces of advice: what is said about ppdev
    // must not run into a second "load" after a semicolon.
    QTest::newRow("parallel port missing")
        << "/dev/parport7"
        << "/dev/parport7" << int(Reason::Absent)
        << QStringList{"load the parport_pc module, and ppdev for access without root"}
        << QStringList{"「parport_pc」と「ppdev」を読み込んでください", "「bairo-script ports」"}
        << QStringList{"plug", "つないで", "USB", "(modprobe ppdev); load"};
    // Joining the group lp is the whole step here, so a udev rule must not be mentioned. For this
    // kind "lp" is a wanted word, which is why notParallel is not used.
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
    // The code is EIO whatever the reason, so these rows show what the kind and the reason decide.
    // The codes that change the advice have their own rows in adviceFitsTheFailure_data().
    SaysInBoth(port, OutputError(OutputError::Reason(reason), EIO, Where(device), "lampd (pid 4)"), english,
               japanese, absent);
  }

  // The step fits the failure too: why the device did not answer, who holds it, and who
  // may use a device that is there.
  void adviceFitsTheFailure_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device"); // in the test's folder unless it has none
    QTest::addColumn<int>("mode");       // the device made there with this mode; 0: none
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("japanese"); // the start-up box
    QTest::addColumn<QStringList>("absent");   // in both
    using Reason = OutputError::Reason;
    // A refused connection means that the daemon is not running, although the reason is Absent as
    // for a missing device. The step is therefore to start olad, and the words for a name that
    // does not exist must stay away.
    QTest::newRow("OLA universe, olad not running")
        << "ola:1"
        << "olad (127.0.0.1:9010)" << 0 << int(Reason::Absent) << ECONNREFUSED << ""
        << QStringList{"does not answer", "start olad", "sudo systemctl start olad", "olad -f"}
        << QStringList{"応答しません", "「olad」を起動してください", "「sudo systemctl start olad」",
                       "「olad -f」"}
        << QStringList{"no such", "この名前", "つないで"};
    // Gone together with EPIPE is a daemon that stopped, so it is to be started again. The same
    // reason with ENODEV, in the row for the unplugged relay board, is a device to be plugged in.
    QTest::newRow("OLA universe, olad stopped")
        << "ola:1"
        << "olad (127.0.0.1:9010)" << 0 << int(Reason::Gone) << EPIPE << ""
        << QStringList{"stopped answering", "start olad"}
        << QStringList{"応答しなくなりました", "「olad」を起動してください", "「sudo systemctl start olad」"}
        << QStringList{"gone", "外されたか", "つなぎ直して"};
    // ETIMEDOUT tells a board that is still there but takes no bytes from one that was pulled out.
    // The step is to unplug it first, and the words for an unplugged device must not be used.
    QTest::newRow("serial board stopped reading")
        << "serialrelay:/dev/ttyUSB7"
        << "/dev/ttyUSB7" << 0 << int(Reason::Gone) << ETIMEDOUT << ""
        << QStringList{"took nothing for a second", "unplug it and plug it in again"}
        << QStringList{"1 秒", "受け取りません", "いったん外して、つなぎ直してください"}
        << QStringList{"外されたか"};
    QTest::newRow("relay board unplugged")
        << "hidrelay"
        << "/dev/hidraw3" << 0 << int(Reason::Gone) << ENODEV << ""
        << QStringList{"is gone (unplugged or removed)"}
        << QStringList{"外されたか、なくなりました", "つなぎ直してください"} << QStringList{"olad"};
    // The address from the setting goes into the module's option: 0x278 gives "io=0x278 irq=none".
    // The next row has 0x378, which the module finds by itself, so no "io=" may be said there.
    QTest::newRow("parallel port at an address the kernel does not list")
        << "0x278"
        << "0x278" << 0 << int(Reason::Absent) << ENODEV << ""
        << QStringList{"no parallel port at 0x278 known to the kernel",
                       "load parport_pc with io=0x278 irq=none"}
        << QStringList{"0x278 にはｶｰﾈﾙが認識しているﾊﾟﾗﾚﾙﾎﾟｰﾄがありません",
                       "「parport_pc」と「ppdev」を読み込んで",
                       "「sudo modprobe parport_pc io=0x278 irq=none」"}
        << QStringList{"USB"};
    QTest::newRow("the first parallel port is found without io")
        << "0x378"
        << "0x378" << 0 << int(Reason::Absent) << ENODEV << ""
        << QStringList{"no parallel port at 0x378 known to the kernel", "load the parport_pc module"}
        << QStringList{"「parport_pc」と「ppdev」を読み込んで"} << QStringList{"io=", "USB"};
    // Mode 0600 gives the group no rights, so joining lp would not help. The step is to have the
    // device given to the group with mode 0660, which lets the group read and write.
    QTest::newRow("parallel port its group may not use")
        << "/dev/parport7"
        << "/parport-closed" << 0600 << int(Reason::Refused) << EACCES << ""
        << QStringList{"may not read and write it (mode 0600)", "have it given to group lp with mode 0660"}
        << QStringList{"ﾓｰﾄﾞ 0600", "ｸﾞﾙｰﾌﾟ「lp」", "0660"} << QStringList{"USB"};
    // On a parallel port the holder "lp" is the kernel's printer driver. It does not finish and
    // let go like a program, so the step is to unload it and not to try again later.
    QTest::newRow("parallel port held by the printer driver")
        << "/dev/parport7"
        << "/dev/parport7" << 0 << int(Reason::Busy) << EBUSY << "lp"
        << QStringList{"held by the printer driver lp", "rmmod lp"}
        << QStringList{"ﾌﾟﾘﾝﾀｰﾄﾞﾗｲﾊﾞｰ「lp」が使っています", "「sudo rmmod lp」"}
        << QStringList{"try again", "もう一度"};
    // The same holder name on another kind of device is an ordinary program, so the usual advice
    // to wait applies and rmmod must not be mentioned. The kind and the name have to be looked at
    // together.
    QTest::newRow("relay board held by a program called lp")
        << "hidrelay"
        << "/dev/hidraw3" << 0 << int(Reason::Busy) << EBUSY << "lp"
        << QStringList{"in use by lp", "try again when it is free"}
        << QStringList{"「lp」 が使っています", "もう一度試してください"} << QStringList{"rmmod", "ﾄﾞﾗｲﾊﾞｰ"};
  }
  void adviceFitsTheFailure() {
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(int, mode);
    QFETCH(int, reason);
    QFETCH(int, code);
    QFETCH(QString, holder);
    QFETCH(QStringList, english);
    QFETCH(QStringList, japanese);
    QFETCH(QStringList, absent);
    // The path is worked out once because the file made below and the error have to name the same
    // device.
    const std::string where = Where(device);
    // Mode 0 means that the row needs no device. The file has to be made before the words are
    // asked for, since the mode they quote is not in the error and has to be read from the file.
    // It stays in the folder for the later rows, so its name must not be one they expect to be
    // missing.
    if (mode != 0) {
      QFile file(QString::fromStdString(where));
      QVERIFY(file.open(QIODevice::WriteOnly));
      // The mode is set after the file is made because the one it gets on creation depends on the
      // umask.
      QVERIFY(::chmod(where.c_str(), mode_t(mode)) == 0);
    }
    SaysInBoth(port, OutputError(OutputError::Reason(reason), code, where, holder.toStdString()), english,
               japanese, absent);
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
    // With "auto" no particular port was chosen, so picking another from the list is not the step.
    // The modules have to be loaded before there is a port to find.
    QTest::newRow("the first parallel port") << "auto"
                                             << "「parport_pc」と「ppdev」";
  }
  void theSettingsWindowPointsToItsList() {
    QFETCH(QString, port);
    QFETCH(QString, step);
    // All rows share this one error, so a difference in the step can come only from the kind that
    // KindOpenedBy() finds for the setting.
    const OutputError error(OutputError::Reason::Absent, ENODEV, "/dev/nothing");
    // The place is what changes the step: the same missing device is answered with "bairo-script
    // ports" in the start-up box and with the window's own list here.
    const QString words =
        PortErrorWords(error, KindOpenedBy(port.toStdString()), PortAdvicePlace::SettingsWindow);
    // Says() is called directly because these words exist in the window alone. The absent words
    // make sure that someone in the window is not sent to a command or an option.
    Says(words, {step}, {"bairo-script", "--port"});
  }
};

// The cases compare texts and open no window.
QTEST_MAIN(tst_PortAdvice)
#include "tst_portadvice.moc"
