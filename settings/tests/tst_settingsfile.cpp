// SPDX-License-Identifier: MIT
#include "files/fileerror.h"
#include "files/testing/childprocess.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks how settings changes are put into a settings file, first as pure text and then on real
// files. Table rows feed EditSettingsText, whose result is compared byte for byte, or is written
// out and read back through ReadSettings so that the editor and the reader are held to the same
// idea of the general group. The later tests go through WriteSettingsFile: missing folders, two
// processes saving at once, a full filesystem and a path that cannot be read. Each test works in a
// temporary folder of its own, so none depends on the order they run in. The metatype declaration
// lets a list of changes travel as a column of a test table.
Q_DECLARE_METATYPE(std::vector<SettingChange>)

// The settings file's edit: the keys changed, every other byte kept; and the file written
// where it did not exist, or refused where it cannot be read.
class tst_SettingsFile : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs the function of the same name without _data once for each row here. A row holds
  // the whole text before and after, so a byte moved, added or dropped anywhere fails it.
  void EditKeepsOtherLines_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<std::vector<SettingChange>>("changes");
    QTest::addColumn<QByteArray>("after");

    // Most rows make this one change, so they differ only in the text it meets.
    const std::vector<SettingChange> tenMs{{"delay-unit", "10ms"}};
    const std::vector<SettingChange> twoChanges{{"delay-unit", "10ms"}, {"repeat", "3"}};
    // Empty text gets both the group header and the key, each with its own line feed.
    QTest::newRow("no file yet") << QByteArray() << tenMs << QByteArray("[General]\ndelay-unit=10ms\n");
    // With no changes the text must come back identical; not even a header or a final line feed
    // may be added.
    QTest::newRow("nothing changed") << QByteArray("; mine\n[General]\nport=0x278\n")
                                     << std::vector<SettingChange>{}
                                     << QByteArray("; mine\n[General]\nport=0x278\n");
    QTest::newRow("value replaced, comments and unknown lines kept")
        << QByteArray("; my port\n[General]\n# the card\nport=0x278\ncolour=blue\ndelay-unit=spin\n") << tenMs
        << QByteArray("; my port\n[General]\n# the card\nport=0x278\ncolour=blue\ndelay-unit=10ms\n");
    // The new key goes after the last line that is not blank, not at the end of the text, so the
    // blank line still closes the group.
    QTest::newRow("key added after the group's last line, blank lines after it kept")
        << QByteArray("[General]\nport=0x278\n\n") << tenMs
        << QByteArray("[General]\nport=0x278\ndelay-unit=10ms\n\n");
    // Only the value is swapped: the indent and the spaces around the equals sign stay, while the
    // quotes go, being part of the old value.
    QTest::newRow("spaces around the key and a quoted value")
        << QByteArray("[General]\n  delay-unit = \"spin\"\n") << tenMs
        << QByteArray("[General]\n  delay-unit = 10ms\n");
    // Both copies change, so the result does not hang on which of them a reader lets win.
    QTest::newRow("every line of the key")
        << QByteArray("[General]\ndelay-unit=1ms\nport=auto\ndelay-unit=2ms\n") << tenMs
        << QByteArray("[General]\ndelay-unit=10ms\nport=auto\ndelay-unit=10ms\n");
    // Text that starts with a key is already in the general group, so no header is added.
    QTest::newRow("keys before any group are the general ones")
        << QByteArray("port=0x278\n") << tenMs << QByteArray("port=0x278\ndelay-unit=10ms\n");
    QTest::newRow("added to the general group, not to the one after it")
        << QByteArray("[General]\nport=0x278\n[Other]\ndelay-unit=1s\n") << tenMs
        << QByteArray("[General]\nport=0x278\ndelay-unit=10ms\n[Other]\ndelay-unit=1s\n");
    QTest::newRow("only another group: a general group begun at the end")
        << QByteArray("[Other]\nx=1\n") << tenMs << QByteArray("[Other]\nx=1\n[General]\ndelay-unit=10ms\n");
    // The unfinished line has to be ended before the new one starts; otherwise the two would run
    // together as port=0x278delay-unit=10ms.
    QTest::newRow("last line without a break") << QByteArray("[General]\nport=0x278") << tenMs
                                               << QByteArray("[General]\nport=0x278\ndelay-unit=10ms\n");
    // Nothing follows the replaced value, so no line feed is added here, unlike the row above.
    QTest::newRow("replaced on a last line without a break")
        << QByteArray("[General]\ndelay-unit=1ms") << tenMs << QByteArray("[General]\ndelay-unit=10ms");
    QTest::newRow("CR LF kept") << QByteArray("[General]\r\nport=0x278\r\ndelay-unit=spin\r\n")
                                << std::vector<SettingChange>{{"delay-unit", "1ms"}, {"repeat", "3"}}
                                << QByteArray("[General]\r\nport=0x278\r\ndelay-unit=1ms\r\nrepeat=3\r\n");
    // These three bytes are the UTF-8 byte-order mark. The header straight after them must still
    // be recognised, or port would be added to a second general group. In a new row, mind that a
    // C++ hex escape takes in any hex digits that follow it: text starting with a letter from a to
    // f needs a separate string literal after the mark.
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[General]\nport=0x278\n") << std::vector<SettingChange>{{"port", "0xd010"}}
        << QByteArray("\xEF\xBB\xBF[General]\nport=0xd010\n");
    QTest::newRow("a comment that looks like the key")
        << QByteArray("[General]\n;delay-unit=1s\n#delay-unit=1s\n") << tenMs
        << QByteArray("[General]\n;delay-unit=1s\n#delay-unit=1s\ndelay-unit=10ms\n");
    QTest::newRow("a key that begins with the key's name")
        << QByteArray("[General]\ndelay-units=1s\n") << tenMs
        << QByteArray("[General]\ndelay-units=1s\ndelay-unit=10ms\n");
    // The key that exists is changed where it stands; the others are appended in the order of the
    // list, repeat before port, not sorted.
    QTest::newRow("several keys, some there, some not")
        << QByteArray("[General]\nlamps=off\n")
        << std::vector<SettingChange>{{"repeat", "0"}, {"lamps", "on"}, {"port", "simulated"}}
        << QByteArray("[General]\nlamps=on\nrepeat=0\nport=simulated\n");
    // A comment counts as a line of the group, so repeat lands after "# end" and not straight
    // after delay-unit.
    QTest::newRow("comments between keys kept, a key added after the last")
        << QByteArray("[General]\nport=1\n; the unit\ndelay-unit=1ms\n# end\n") << twoChanges
        << QByteArray("[General]\nport=1\n; the unit\ndelay-unit=10ms\n# end\nrepeat=3\n");
    QTest::newRow("an empty value replaced") << QByteArray("[General]\ndelay-unit=\nport=1\n") << tenMs
                                             << QByteArray("[General]\ndelay-unit=10ms\nport=1\n");
    // The space after the equals sign is kept even though no value follows it.
    QTest::newRow("an empty value after spaces replaced")
        << QByteArray("[General]\ndelay-unit = \n") << tenMs << QByteArray("[General]\ndelay-unit = 10ms\n");
    // An empty value is written as the key with nothing after the equals sign; it does not remove
    // the line.
    QTest::newRow("an empty value given") << QByteArray("[General]\nline-names=a,b\n")
                                          << std::vector<SettingChange>{{"line-names", ""}, {"repeat", ""}}
                                          << QByteArray("[General]\nline-names=\nrepeat=\n");
    QTest::newRow("the key only in another group: left, a general group begun")
        << QByteArray("[Other]\ndelay-unit=1s\n") << tenMs
        << QByteArray("[Other]\ndelay-unit=1s\n[General]\ndelay-unit=10ms\n");
    QTest::newRow("the key in the general group and another: the general one replaced")
        << QByteArray("[General]\ndelay-unit=1ms\n[Other]\ndelay-unit=2ms\n") << tenMs
        << QByteArray("[General]\ndelay-unit=10ms\n[Other]\ndelay-unit=2ms\n");
    // The lines before the first header and those under [General] are one group, so both copies
    // are changed.
    QTest::newRow("the key before any group and in the general group")
        << QByteArray("delay-unit=1ms\n[General]\ndelay-unit=2ms\n") << tenMs
        << QByteArray("delay-unit=10ms\n[General]\ndelay-unit=10ms\n");
    // The addition goes to the last general group in the text, and there before its closing blank
    // line.
    QTest::newRow("a general group given twice: added to the second")
        << QByteArray("[General]\nport=1\n[Other]\nx=1\n[General]\nrepeat=2\n\n") << tenMs
        << QByteArray("[General]\nport=1\n[Other]\nx=1\n[General]\nrepeat=2\ndelay-unit=10ms\n\n");
    QTest::newRow("a general group header with spaces")
        << QByteArray("[ General ]\ndelay-unit=1ms\n") << tenMs
        << QByteArray("[ General ]\ndelay-unit=10ms\n");
    // Group names are matched by case, so [general] is left alone and a [General] is begun.
    QTest::newRow("a group header in small letters is another group")
        << QByteArray("[general]\ndelay-unit=1ms\n") << tenMs
        << QByteArray("[general]\ndelay-unit=1ms\n[General]\ndelay-unit=10ms\n");
    // The key under the empty header is replaced where it is; treating [] as another group would
    // have added a second copy under port=1.
    QTest::newRow("an empty group header: its keys are read as the general ones")
        << QByteArray("[General]\nport=1\n[]\ndelay-unit=1ms\n") << tenMs
        << QByteArray("[General]\nport=1\n[]\ndelay-unit=10ms\n");
    QTest::newRow("only blank lines: a general group begun after them")
        << QByteArray("\n\n") << tenMs << QByteArray("\n\n[General]\ndelay-unit=10ms\n");
    QTest::newRow("a comment the last line of the general group, before another")
        << QByteArray("[General]\nport=1\n; below: mine\n\n[Other]\nx=1\n") << tenMs
        << QByteArray("[General]\nport=1\n; below: mine\ndelay-unit=10ms\n\n[Other]\nx=1\n");
    // The key is inserted in the middle, so the missing line feed at the very end stays missing.
    QTest::newRow("no final line feed after another group")
        << QByteArray("[General]\nport=1\n[Other]\nx=1") << tenMs
        << QByteArray("[General]\nport=1\ndelay-unit=10ms\n[Other]\nx=1");
    QTest::newRow("no final line feed, only another group")
        << QByteArray("[Other]\nx=1") << tenMs << QByteArray("[Other]\nx=1\n[General]\ndelay-unit=10ms\n");
    // The ending seen on the first line is used twice: to finish port=1 and to end the added line.
    QTest::newRow("CR LF without a final line feed")
        << QByteArray("[General]\r\nport=1") << tenMs
        << QByteArray("[General]\r\nport=1\r\ndelay-unit=10ms\r\n");
    QTest::newRow("CR LF, replaced on a last line without a line feed")
        << QByteArray("[General]\r\ndelay-unit=1ms") << tenMs << QByteArray("[General]\r\ndelay-unit=10ms");
    // The carriage return belongs to the line's ending, not to the empty value; the new value must
    // go before it.
    QTest::newRow("CR LF, an empty value replaced") << QByteArray("[General]\r\ndelay-unit=\r\n") << tenMs
                                                    << QByteArray("[General]\r\ndelay-unit=10ms\r\n");
    QTest::newRow("CR LF, a general group begun at the end")
        << QByteArray("[Other]\r\nx=1\r\n") << tenMs
        << QByteArray("[Other]\r\nx=1\r\n[General]\r\ndelay-unit=10ms\r\n");
    // The added line ends in a bare line feed, as the header does, although both lines above it
    // end in CR LF.
    QTest::newRow("the first line's ending is the file's, each line keeps its own")
        << QByteArray("[General]\nport=1\r\ndelay-unit=1ms\r\n") << twoChanges
        << QByteArray("[General]\nport=1\r\ndelay-unit=10ms\r\nrepeat=3\n");
    QTest::newRow("byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << tenMs << QByteArray("\xEF\xBB\xBF[General]\ndelay-unit=10ms\n");
    QTest::newRow("byte-order mark and CR LF") << QByteArray("\xEF\xBB\xBFport=1\r\n") << tenMs
                                               << QByteArray("\xEF\xBB\xBFport=1\r\ndelay-unit=10ms\r\n");
    // Away from the start of the text the mark is an ordinary line that is not blank, so the key
    // goes after it.
    QTest::newRow("a byte-order mark later in the file is text")
        << QByteArray("[General]\n\xEF\xBB\xBF\n") << tenMs
        << QByteArray("[General]\n\xEF\xBB\xBF\ndelay-unit=10ms\n");
  }
  void EditKeepsOtherLines() {
    QFETCH(QByteArray, before);
    QFETCH(std::vector<SettingChange>, changes);
    QFETCH(QByteArray, after);
    QCOMPARE(QByteArray::fromStdString(EditSettingsText(before.toStdString(), changes)), after);
  }

  // The edit and the settings' reading agree on which lines are the general group's: each
  // changed key is read back with its new value, whatever else the file holds.
  void EditedValuesAreRead_data() {
    // There is no column for the expected text: these rows are judged by what the reader makes of
    // the edited file.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<std::vector<SettingChange>>("changes");

    const std::vector<SettingChange> tenMs{{"delay-unit", "10ms"}};
    QTest::newRow("a key given twice")
        << QByteArray("[General]\ndelay-unit=1ms\nport=1\ndelay-unit=2ms\n") << tenMs;
    QTest::newRow("before any group and in the general group")
        << QByteArray("delay-unit=1ms\n[General]\ndelay-unit=2ms\n") << tenMs;
    QTest::newRow("a general group given twice")
        << QByteArray("[General]\ndelay-unit=1ms\n[General]\nport=1\n") << tenMs;
    QTest::newRow("an empty group header after the general group")
        << QByteArray("[General]\nport=1\n[]\ndelay-unit=1ms\n") << tenMs;
    QTest::newRow("an empty group header alone") << QByteArray("[]\nport=1\n") << tenMs;
    QTest::newRow("CR LF without a final line feed") << QByteArray("[General]\r\ndelay-unit=1ms") << tenMs;
    QTest::newRow("no final line feed, a key added") << QByteArray("[General]\nport=1") << tenMs;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF; mine\r\ndelay-unit=1ms\r\n") << tenMs;
    QTest::newRow("comments between keys, a quoted and an empty value")
        << QByteArray("[General]\n; unit\ndelay-unit=\"1ms\"\n# names\nline-names=\n")
        << std::vector<SettingChange>{{"delay-unit", "10ms"}, {"line-names", "a,b"}, {"repeat", "3"}};
    QTest::newRow("an empty value given")
        << QByteArray("[General]\nline-names=a,b\n") << std::vector<SettingChange>{{"line-names", ""}};
  }
  void EditedValuesAreRead() {
    QFETCH(QByteArray, before);
    QFETCH(std::vector<SettingChange>, changes);
    QTemporaryDir dir;
    // The edited text is written directly, not through WriteSettingsFile, so a failure here lies
    // in the edit or in the reading.
    const std::string path = dir.path().toStdString() + "/bairo.conf";
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(EditSettingsText(before.toStdString(), changes)));
    file.close();
    // Accepts any value, so rows may use ones such as port=1 without being refused.
    const auto anything = [](std::string_view) { return true; };
    // No row sets a key to the second entry of its line here, so getting that entry back cannot
    // pass for the edited value.
    const SettingDefinition definitions[] = {
        {"port", "auto", "a port", anything},
        {"delay-unit", "spin", "a unit", anything},
        {"repeat", "1", "a number", anything},
        {"line-names", "none", "names", anything},
    };
    // Left empty, so no value comes from the command line.
    std::vector<std::string> arguments;
    const Settings settings = ReadSettings(definitions, arguments, {{}, path});
    for (const auto& [key, value] : changes)
      QCOMPARE(QString::fromStdString(settings.Value(key)), QString::fromStdString(value));
  }

  // What is written is read back as the settings in force.
  void WrittenFileIsReadBack() {
    QTemporaryDir dir;
    // Neither "made" nor "bairo" exists yet; the first save has to create both folders.
    const std::string path = dir.path().toStdString() + "/made/bairo/bairo.conf";
    // The first save makes the file and the second edits it: repeat is replaced and lamps added.
    // Reading 5 would mean the second save was lost.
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

  // Two programs saving at once: each save is read, edited and put in place whole before
  // the other's begins, so neither loses the other's keys. Each writer adds keys of its
  // own; a save that overlapped another would put back a text without the other's latest.
  void SavesAtOnceKeepEachOthersChanges() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/bairo/bairo.conf";
    constexpr int KEYS_EACH = 100;
    // keyOf('a', 7) gives "writer-a-7", so the two writers never share a key.
    const auto keyOf = [](char writer, int number) {
      return std::string("writer-") + writer + "-" + std::to_string(number);
    };
    // The pipe is a starting gate. Nothing is ever written to it: a read returns at end of file
    // once every copy of the write end is closed, which holds the writers back until both exist.
    int start[2];
    QVERIFY(::pipe(start) == 0);
    std::vector<pid_t> writers;
    for (const char writer : {'a', 'b'}) {
      const pid_t child = ::fork();
      QVERIFY(child >= 0);
      if (child == 0) {
        ::close(start[1]);
        // The child's own copy of the write end is closed first; while it stayed open, this read
        // would never end.
        char go = 0;
        (void)!::read(start[0], &go, 1);
        // Nothing may escape from the child into the copy of the test program it runs in. Leaving
        // by _exit also skips destructors, so the child does not remove the temporary folder that
        // the parent and the other writer still use.
        try {
          for (int number = 0; number < KEYS_EACH; ++number)
            WriteSettingsFile(path, {{keyOf(writer, number), "1"}});
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      writers.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]); // both begin
    for (const pid_t writer : writers) {
      int status = 0;
      QVERIFY(::waitpid(writer, &status, 0) == writer);
      // The exit code means something only after a normal exit, so a writer killed by a signal is
      // caught by the first half.
      QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a writer failed");
    }
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Each key is looked for as a whole line, with the line feeds on both sides. The leading one
    // is there for the first key too, since a new file starts with the group header.
    QStringList lost;
    for (const char writer : {'a', 'b'})
      for (int number = 0; number < KEYS_EACH; ++number)
        if (!text.contains(QByteArray::fromStdString("\n" + keyOf(writer, number) + "=1\n")))
          lost << QString::fromStdString(keyOf(writer, number));
    QVERIFY2(
        lost.isEmpty(),
        qPrintable(QString("%1 keys lost, among them %2").arg(lost.size()).arg(lost.mid(0, 4).join(' '))));
  }

  // A save on a full disk leaves the settings file as it was, a file with two names (saved
  // in place) too, and says so. The filesystem is a small tmpfs of the child's own.
  void SaveOnAFullDiskLeavesTheFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/bairo.conf";
    const std::string before = "[General]\nport=simulated\n";
    // The body runs in the child and hands its findings back as text, which the parent compares.
    const ChildReport report = RunInChild(SmallFilesystemOn(folder, 16 * 1024), [&] {
      if (!child_process_detail::WriteFileText(path, before) ||
          ::link(path.c_str(), (folder + "/mine.conf").c_str()) != 0)
        return std::string("cannot make the settings file");
      // Filled only after the file and its second name exist, since those need room themselves.
      FillFilesystem(folder);
      std::string said;
      try {
        // The value must outgrow the space the file already holds. The old text is 25 bytes; the
        // new one would be 25 + 11 + 9000 + 1 = 9037, three pages of 4 KiB. A short value would
        // fit in the file's first page and could be saved in place even on a full tmpfs.
        WriteSettingsFile(path, {{"delay-unit", std::string(9000, '1')}});
        said = "saved";
      } catch (const FileError& error) {
        said = std::string("refused: ") + std::strerror(error.errorNumber());
      }
      QFile file(QString::fromStdString(path));
      return said + "; holds: " + (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<none>");
    });
    // Where the child cannot be given such a filesystem, the test is skipped rather than failed.
    if (report.notPossible)
      QSKIP(report.notPossible->c_str());
    // One comparison covers both the reported error and the untouched text. Both sides take their
    // wording from strerror, so it need not be spelled out here.
    QCOMPARE(QString::fromStdString(report.said),
             QString::fromStdString("refused: " + std::string(std::strerror(ENOSPC)) + "; holds: " + before));
  }

  // A file that cannot be read is not written over.
  void UnreadableFileIsLeftAlone() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/bairo.conf";
    // A folder stands in for the unreadable file: it cannot be read as a file even by root, whom
    // permission bits would not stop.
    QVERIFY(::mkdir(path.c_str(), 0700) == 0);
    QVERIFY_THROWS_EXCEPTION(FileError, WriteSettingsFile(path, {{"repeat", "2"}}));
    // The throw alone is not enough; the folder must still be there, not replaced by a new file.
    struct stat status {};
    QVERIFY(::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
  }
};

// Runs without a graphical application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
