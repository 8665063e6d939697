// SPDX-License-Identifier: MIT
#include "files/fileerror.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

Q_DECLARE_METATYPE(std::vector<SettingChange>)

// The settings file's edit: the keys changed, every other byte kept; and the file written
// where it did not exist, or refused where it cannot be read.
class tst_SettingsFile : public QObject {
  Q_OBJECT

private slots:
  void EditKeepsOtherLines_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<std::vector<SettingChange>>("changes");
    QTest::addColumn<QByteArray>("after");

    const std::vector<SettingChange> tenMs{{"delay-unit", "10ms"}};
    QTest::newRow("no file yet") << QByteArray() << tenMs << QByteArray("[General]\ndelay-unit=10ms\n");
    QTest::newRow("nothing changed") << QByteArray("; mine\n[General]\nport=0x278\n")
                                     << std::vector<SettingChange>{}
                                     << QByteArray("; mine\n[General]\nport=0x278\n");
    QTest::newRow("value replaced, comments and unknown lines kept")
        << QByteArray("; my port\n[General]\n# the card\nport=0x278\ncolour=blue\ndelay-unit=spin\n") << tenMs
        << QByteArray("; my port\n[General]\n# the card\nport=0x278\ncolour=blue\ndelay-unit=10ms\n");
    QTest::newRow("key added after the group's last line, blank lines after it kept")
        << QByteArray("[General]\nport=0x278\n\n") << tenMs
        << QByteArray("[General]\nport=0x278\ndelay-unit=10ms\n\n");
    QTest::newRow("spaces around the key and a quoted value")
        << QByteArray("[General]\n  delay-unit = \"spin\"\n") << tenMs
        << QByteArray("[General]\n  delay-unit = 10ms\n");
    QTest::newRow("every line of the key")
        << QByteArray("[General]\ndelay-unit=1ms\nport=auto\ndelay-unit=2ms\n") << tenMs
        << QByteArray("[General]\ndelay-unit=10ms\nport=auto\ndelay-unit=10ms\n");
    QTest::newRow("keys before any group are the general ones")
        << QByteArray("port=0x278\n") << tenMs << QByteArray("port=0x278\ndelay-unit=10ms\n");
    QTest::newRow("added to the general group, not to the one after it")
        << QByteArray("[General]\nport=0x278\n[Other]\ndelay-unit=1s\n") << tenMs
        << QByteArray("[General]\nport=0x278\ndelay-unit=10ms\n[Other]\ndelay-unit=1s\n");
    QTest::newRow("only another group: a general group begun at the end")
        << QByteArray("[Other]\nx=1\n") << tenMs << QByteArray("[Other]\nx=1\n[General]\ndelay-unit=10ms\n");
    QTest::newRow("last line without a break") << QByteArray("[General]\nport=0x278") << tenMs
                                               << QByteArray("[General]\nport=0x278\ndelay-unit=10ms\n");
    QTest::newRow("replaced on a last line without a break")
        << QByteArray("[General]\ndelay-unit=1ms") << tenMs << QByteArray("[General]\ndelay-unit=10ms");
    QTest::newRow("CR LF kept") << QByteArray("[General]\r\nport=0x278\r\ndelay-unit=spin\r\n")
                                << std::vector<SettingChange>{{"delay-unit", "1ms"}, {"repeat", "3"}}
                                << QByteArray("[General]\r\nport=0x278\r\ndelay-unit=1ms\r\nrepeat=3\r\n");
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[General]\nport=0x278\n") << std::vector<SettingChange>{{"port", "0xd010"}}
        << QByteArray("\xEF\xBB\xBF[General]\nport=0xd010\n");
    QTest::newRow("a comment that looks like the key")
        << QByteArray("[General]\n;delay-unit=1s\n#delay-unit=1s\n") << tenMs
        << QByteArray("[General]\n;delay-unit=1s\n#delay-unit=1s\ndelay-unit=10ms\n");
    QTest::newRow("a key that begins with the key's name")
        << QByteArray("[General]\ndelay-units=1s\n") << tenMs
        << QByteArray("[General]\ndelay-units=1s\ndelay-unit=10ms\n");
    QTest::newRow("several keys, some there, some not")
        << QByteArray("[General]\nlamps=off\n")
        << std::vector<SettingChange>{{"repeat", "0"}, {"lamps", "on"}, {"port", "simulated"}}
        << QByteArray("[General]\nlamps=on\nrepeat=0\nport=simulated\n");
  }
  void EditKeepsOtherLines() {
    QFETCH(QByteArray, before);
    QFETCH(std::vector<SettingChange>, changes);
    QFETCH(QByteArray, after);
    QCOMPARE(QByteArray::fromStdString(EditSettingsText(before.toStdString(), changes)), after);
  }

  // What is written is read back as the settings in force.
  void WrittenFileIsReadBack() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/made/bairo/bairo.conf";
    WriteSettingsFile(path, {{"repeat", "5"}});
    WriteSettingsFile(path, {{"repeat", "6"}, {"lamps", "on"}});
    const SettingDefinition definitions[] = {
        {"repeat", "1", "a number", [](std::string_view) { return true; }},
        {"lamps", "off", "on or off", [](std::string_view) { return true; }, true},
    };
    std::vector<std::string> arguments;
    const Settings settings = ReadSettings(definitions, arguments, {{}, path});
    QCOMPARE(settings.Value("repeat"), std::string("6"));
    QCOMPARE(settings.Value("lamps"), std::string("on"));
  }

  // A file that cannot be read is not written over.
  void UnreadableFileIsLeftAlone() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/bairo.conf";
    QVERIFY(::mkdir(path.c_str(), 0700) == 0);
    QVERIFY_THROWS_EXCEPTION(FileError, WriteSettingsFile(path, {{"repeat", "2"}}));
    struct stat status {};
    QVERIFY(::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
  }
};

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
