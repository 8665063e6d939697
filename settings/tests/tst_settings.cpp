// SPDX-License-Identifier: MIT
#include "settings/programsettings.h"
#include "settings/realtimereport.h"
#include "settings/settings.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace {

// Checks how settings are gathered from command-line options, environment variables and a settings
// file, and which origin or error is reported for each. Qt Test runs the private slots: a slot
// ending in _data fills rows, and the slot of the same name runs once per row, with init before
// each run. The earlier tests go through Read or ReadError, which use the small DEFINITIONS table,
// the map m_environment and a file in the temporary folder m_dir, so a test sets up its sources
// first and reads afterwards. Later tests take the programs' real definitions instead, with an
// environment that has nothing set, and the last one checks the wording of the realtime report.
bool IsDigits(std::string_view value) {
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}
// The comparison is exact, so "On", "maybe" and an empty value are refused.
bool IsOnOrOff(std::string_view value) { return value == "on" || value == "off"; }

// The order matters: namesFollowTheKey takes the second entry by its index, and the unknown-key
// errors list the keys as "speed, delay-unit, lamps". The third text of an entry is what the
// errors quote as the accepted form. The trailing true makes lamps a flag: "--lamps" alone means
// on and leaves the argument after it alone.
constexpr SettingDefinition DEFINITIONS[] = {
    {"speed", "7", "a whole number (10)", IsDigits},
    {"delay-unit", "1", "a whole number", IsDigits},
    {"lamps", "off", "on or off", IsOnOrOff, true},
};

} // namespace

// The order of the sources, the file's format and every error, with definitions of the
// test's own and an environment and file it controls.
class tst_Settings : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  // Stands in for the process's environment, so variables set on the machine running the tests
  // cannot change a result. Read looks names up here at the time of the call, so a test fills it
  // before reading.
  std::map<std::string, std::string> m_environment;

  // Names the file without making it: until a test calls WriteFile nothing is there, and that is
  // the case aMissingFileSetsNothing relies on.
  QString FilePath() const { return m_dir->path() + "/bairo.conf"; }

  // A failed QVERIFY returns from this helper only. The failure is recorded, but the calling test
  // goes on to its next statement.
  void WriteFile(const QByteArray& text) {
    // The file is closed, and its buffer written out, when this object goes out of scope, so the
    // text is on disk before the caller reads it.
    QFile file(FilePath());
    // Without QIODevice::Text no line ending is translated, so the CR LF pairs and NUL bytes that
    // some tests write arrive as given.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // The arguments are taken by reference because reading removes the options it recognises from
  // them. Tests compare what is left in their own vector afterwards.
  Settings Read(std::vector<std::string>& arguments) {
    SettingsSources sources{[this](const std::string& name) -> std::optional<std::string> {
                              const auto found = m_environment.find(name);
                              // A name that is missing gives no value, while a name mapped to ""
                              // gives an empty string. The row "empty variable is unset" depends
                              // on the two being passed on differently.
                              return found == m_environment.end() ? std::nullopt
                                                                  : std::optional<std::string>(found->second);
                            },
                            FilePath().toStdString()};
    return ReadSettings(DEFINITIONS, arguments, sources);
  }

  // Gives the error's text, or an empty string where the settings were read, so callers test for
  // emptiness first. The arguments are a copy here: what is left of them is lost, and a caller can
  // pass {}.
  QString ReadError(std::vector<std::string> arguments) {
    try {
      Read(arguments);
    } catch (const SettingError& error) {
      return QString::fromStdString(error.what());
    }
    return {};
  }

private slots:
  // Runs before each row as well as each test. Assigning the new folder destroys the previous
  // QTemporaryDir, which deletes its folder with the files in it, so no row sees a file written by
  // an earlier one.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_environment.clear();
  }

  // The second definition is used because its key has a hyphen: the option keeps it, while the
  // variable turns it into an underscore, is in upper case and gets the BAIRO_ prefix.
  void namesFollowTheKey() {
    QCOMPARE(OptionName(DEFINITIONS[1]), std::string("--delay-unit"));
    QCOMPARE(VariableName(DEFINITIONS[1]), std::string("BAIRO_DELAY_UNIT"));
  }

  void theStrongestSourceWins_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("origin");
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "7"
                             << "built-in default";
    QTest::newRow("file") << ""
                          << ""
                          << "3"
                          << "3"
                          << "bairo.conf line 2";
    QTest::newRow("variable") << ""
                              << "4"
                              << ""
                              << "4"
                              << "environment BAIRO_SPEED";
    QTest::newRow("variable over file") << ""
                                        << "4"
                                        << "3"
                                        << "4"
                                        << "environment BAIRO_SPEED";
    QTest::newRow("option") << "5"
                            << ""
                            << ""
                            << "5"
                            << "option --speed";
    QTest::newRow("option over file") << "5"
                                      << ""
                                      << "3"
                                      << "5"
                                      << "option --speed";
    QTest::newRow("option over variable") << "5"
                                          << "4"
                                          << ""
                                          << "5"
                                          << "option --speed";
    QTest::newRow("option over all") << "5"
                                     << "4"
                                     << "3"
                                     << "5"
                                     << "option --speed";
    // The marker "(empty)" is needed because an empty cell already means that the variable is left
    // unset. The file's 3 must win here, so an empty variable does not hide a weaker source.
    QTest::newRow("empty variable is unset") << ""
                                             << "(empty)"
                                             << "3"
                                             << "3"
                                             << "bairo.conf line 2";
  }
  // Sets up the sources a row names, then checks the value and the three ways its origin is told:
  // the text, isDefault and the source's kind.
  void theStrongestSourceWins() {
    QFETCH(QString, option);
    QFETCH(QString, variable);
    QFETCH(QString, file);
    QFETCH(QString, value);
    QFETCH(QString, origin);
    // An argument that is no option, to show that it survives. The option goes in front of it, so
    // "--speed 5 play" must lose exactly its first two items.
    std::vector<std::string> arguments{"play"};
    if (!option.isEmpty())
      arguments.insert(arguments.begin(), {"--speed", option.toStdString()});
    if (!variable.isEmpty())
      m_environment["BAIRO_SPEED"] = variable == "(empty)" ? "" : variable.toStdString();
    if (!file.isEmpty())
      WriteFile("[General]\nspeed=" + file.toUtf8() + "\n");
    const Settings settings = Read(arguments);
    QCOMPARE(QString::fromStdString(settings.Value("speed")), value);
    // Only the end is compared, since a file's origin starts with the path of a temporary folder
    // that differs from run to run.
    QVERIFY2(QString::fromStdString(settings.Get("speed").origin).endsWith(origin),
             settings.Get("speed").origin.c_str());
    QCOMPARE(settings.Get("speed").isDefault, origin == "built-in default");
    // The expected kind is worked out from the origin's words. For "built-in default" the three
    // comparisons below expect false, so a default must not claim any of these kinds.
    const auto source = settings.Get("speed").source.kind;
    QCOMPARE(source == SettingValue::Source::Option, origin.startsWith("option"));
    QCOMPARE(source == SettingValue::Source::Environment, origin.startsWith("environment"));
    QCOMPARE(source == SettingValue::Source::File, origin.contains(" line "));
    QCOMPARE(arguments, std::vector<std::string>{"play"});
    // No row sets lamps, so setting speed must leave it at its own default.
    QCOMPARE(QString::fromStdString(settings.Value("lamps")), QString("off"));
  }

  // Where a row does not set speed or lamps, the expected value is the default, 7 or off.
  void optionsAreTakenOutOfTheArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("lamps");
    // Only the argument directly after the option is its value: 9 is taken and the 5 that follows
    // stays.
    QTest::newRow("separate value") << QStringList{"write", "--speed", "9", "5"} << QStringList{"write", "5"}
                                    << "9"
                                    << "off";
    QTest::newRow("joined value") << QStringList{"--speed=12", "reset"} << QStringList{"reset"} << "12"
                                  << "off";
    // Both occurrences are removed from the arguments, including the one whose value is
    // overridden.
    QTest::newRow("last one wins") << QStringList{"--speed=1", "--speed=2"} << QStringList{} << "2"
                                   << "off";
    // A flag does not take the next argument as its value, so x stays; a value for a flag has to
    // be joined with "=", as in the next row.
    QTest::newRow("flag alone") << QStringList{"--lamps", "x"} << QStringList{"x"} << "7"
                                << "on";
    QTest::newRow("flag with value") << QStringList{"--lamps=off"} << QStringList{} << "7"
                                     << "off";
    // From "--" on nothing is read as an option, and the "--" itself stays in the arguments too.
    QTest::newRow("after -- not an option")
        << QStringList{"play", "--", "--speed=3"} << QStringList{"play", "--", "--speed=3"} << "7"
        << "off";
    // "--speedy" begins with "--speed" but must not match it: an option's name is compared whole.
    QTest::newRow("other options stay")
        << QStringList{"--json", "--speedy"} << QStringList{"--json", "--speedy"} << "7"
        << "off";
  }
  void optionsAreTakenOutOfTheArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rest);
    QFETCH(QString, speed);
    QFETCH(QString, lamps);
    std::vector<std::string> args;
    for (const QString& argument : arguments)
      args.push_back(argument.toStdString());
    const Settings settings = Read(args);
    QStringList left;
    for (const std::string& argument : args)
      left << QString::fromStdString(argument);
    QCOMPARE(left, rest);
    QCOMPARE(QString::fromStdString(settings.Value("speed")), speed);
    QCOMPARE(QString::fromStdString(settings.Value("lamps")), lamps);
  }

  void readsTheFileAsQSettingsWritesIt() {
    WriteFile("; written by hand\r\n\r\n[General]\r\nspeed = \"42\"\r\n# a comment\r\ndelay-unit=3\r\n");
    std::vector<std::string> arguments;
    const Settings settings = Read(arguments);
    QCOMPARE(settings.Value("speed"), std::string("42"));
    QCOMPARE(settings.Value("delay-unit"), std::string("3"));
    QVERIFY(QString::fromStdString(settings.Get("delay-unit").origin).endsWith("bairo.conf line 6"));
  }

  // init leaves the folder empty, so the path names no file. That is no error: the default 7
  // applies, and FilePath still tells where the file would be.
  void aMissingFileSetsNothing() {
    std::vector<std::string> arguments;
    const Settings settings = Read(arguments);
    QCOMPARE(settings.Value("speed"), std::string("7"));
    QCOMPARE(QString::fromStdString(settings.FilePath()), FilePath());
  }

  // Each entry of words must occur somewhere in the error. A default-constructed QByteArray is
  // null and means that no file is written.
  void refusesWhatCannotBeUsed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("bad option value")
        << QStringList{"--speed", "fast"} << "" << QByteArray()
        << QStringList{"setting speed 'fast'", "option --speed", "a whole number (10)"};
    // The option is the last argument, so there is nothing after it to take as its value.
    QTest::newRow("option without value")
        << QStringList{"--speed"} << "" << QByteArray()
        << QStringList{"option --speed needs a value", "a whole number (10)"};
    QTest::newRow("bad variable") << QStringList{} << "x1" << QByteArray()
                                  << QStringList{"setting speed 'x1'", "environment BAIRO_SPEED",
                                                 "a whole number"};
    QTest::newRow("bad file value") << QStringList{} << "" << QByteArray("[General]\n\nspeed=-1\n")
                                    << QStringList{"setting speed '-1'", "bairo.conf line 3",
                                                   "a whole number"};
    QTest::newRow("unknown key") << QStringList{} << "" << QByteArray("[General]\nsped=1\n")
                                 << QStringList{"bairo.conf line 2", "unknown setting 'sped'",
                                                "speed, delay-unit, lamps"};
    // A valid option for another key does not keep the file from being checked. The key stands
    // before any group, which counts as the general group, so the key is what is refused and not
    // its place.
    QTest::newRow("unknown key, overridden or not")
        << QStringList{"--speed=1"} << "" << QByteArray("sped=1\n")
        << QStringList{"line 1", "unknown setting 'sped'"};
    QTest::newRow("other group") << QStringList{} << "" << QByteArray("[Port]\nspeed=1\n")
                                 << QStringList{"line 2", "unknown group [Port]"};
    QTest::newRow("no equals sign") << QStringList{} << "" << QByteArray("speed\n")
                                    << QStringList{"line 1", "key=value"};
    QTest::newRow("bad flag value") << QStringList{"--lamps=maybe"} << "" << QByteArray()
                                    << QStringList{"setting lamps 'maybe'", "on or off"};
    // A NUL is shown, and the file and line still follow it.
    QTest::newRow("NUL in a value") << QStringList{} << "" << QByteArray("speed=4\0002\n", 10)
                                    << QStringList{"setting speed '4\\02' (", "bairo.conf line 1)",
                                                   "a whole number"};
    QTest::newRow("NUL in a key") << QStringList{} << "" << QByteArray("sp\000eed=1\n", 10)
                                  << QStringList{"line 1: unknown setting 'sp\\0eed'", "speed, delay-unit"};
    QTest::newRow("NUL in a group") << QStringList{} << "" << QByteArray("[Gen\000eral]\nspeed=1\n", 20)
                                    << QStringList{"line 2: unknown group [Gen\\0eral]", "[General]"};
    // An octal escape has at most three digits, so \0001 is a NUL followed by the character 1. The
    // length 8 is passed because a string without one would end at the NUL: five letters, the NUL,
    // the 1 and the line break.
    QTest::newRow("NUL in a line without =") << QStringList{} << "" << QByteArray("speed\0001\n", 8)
                                             << QStringList{"line 1: not of the form key=value: 'speed\\01'"};
  }
  // Sets up at most one variable and one file, reads, and looks for each of the row's words in the
  // one error that comes back.
  void refusesWhatCannotBeUsed() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, words);
    if (!variable.isEmpty())
      m_environment["BAIRO_SPEED"] = variable.toStdString();
    // Asks for null rather than empty, so that a row could still write a file with nothing in it.
    if (!file.isNull())
      WriteFile(file);
    std::vector<std::string> args;
    for (const QString& argument : arguments)
      args.push_back(argument.toStdString());
    const QString error = ReadError(args);
    // An empty text means that the settings were accepted. Checking this first gives a clearer
    // failure than a list of missing words.
    QVERIFY2(!error.isEmpty(), "no error");
    for (const QString& word : words)
      QVERIFY2(error.contains(word), qPrintable(error + " lacks " + word));
  }

  // The settings window's check of a mended text finds what the next start would refuse
  // in it, on its line; the errors a mended file puts right are told from the others.
  void aSettingsTextIsCheckedAsTheFileIsRead_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("words"); // empty: accepted
    QTest::newRow("good") << QByteArray("; mine\n[General]\nspeed=10\nlamps=on\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("unknown key") << QByteArray("[General]\nsped=1\n")
                                 << "bairo.conf line 2: unknown setting 'sped'";
    QTest::newRow("unknown group") << QByteArray("[Port]\nspeed=1\n") << "line 2: unknown group [Port]";
    QTest::newRow("a cut-off line") << QByteArray("speed=1\ndela") << "line 2: not of the form key=value";
    QTest::newRow("a value not accepted")
        << QByteArray("speed=1\nlamps=maybe\n") << "bairo.conf line 2) is not accepted";
  }
  // An accepted text passes through the try block, a refused one through the catch, and each side
  // checks that the row expected it.
  void aSettingsTextIsCheckedAsTheFileIsRead() {
    QFETCH(QByteArray, text);
    QFETCH(QString, words);
    try {
      // No file is written in this test: the text is passed directly, and the path only gives the
      // error its source name, compared in full below.
      CheckSettingsText(DEFINITIONS, text.toStdString(), FilePath().toStdString());
      QVERIFY2(words.isEmpty(), "accepted");
    } catch (const SettingError& error) {
      QVERIFY2(!words.isEmpty() && QString(error.what()).contains(words), error.what());
      QVERIFY(IsOnASettingsFileLine(error));
      QCOMPARE(QString::fromStdString(error.facts().source.name), FilePath());
    }
  }
  // Covers both errors an option can cause here, a refused value and a missing one. Neither would
  // go away by mending the file, so neither may count as being on one of its lines.
  void errorsElsewhereAreNotOnAFileLine() {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--speed=x"}, {"--speed"}}) {
      // Read changes its arguments, and the loop variable is const, so each round works on a copy.
      std::vector<std::string> args = arguments;
      try {
        Read(args);
        QFAIL("accepted");
      } catch (const SettingError& error) {
        QVERIFY2(!IsOnASettingsFileLine(error), error.what());
      }
    }
  }

  // What is not a small regular file is refused before it is read: a folder, a pipe
  // (which would wait for a writer), and a file above the limit (which would be read into
  // memory whole).
  void aFileThatCannotBeReadIsAnError_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << "folder"
                            << "is a directory";
    QTest::newRow("pipe") << "pipe"
                          << "not a regular file";
    QTest::newRow("too large") << "too large"
                               << "larger than 64 KiB";
  }
  // Makes something at the settings file's path that cannot be read as one, then expects an error
  // that starts with the path and the reason. The pipe gets mode 0600, so its owner may open it
  // and the refusal comes from its type.
  void aFileThatCannotBeReadIsAnError() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The last case writes the ten bytes of "[General]" and its line break plus as many semicolons
    // as the limit, ten bytes over it. The semicolons form a comment, so nothing but the size can
    // be refused.
    if (kind == "folder")
      QVERIFY(QDir().mkpath(FilePath()));
    else if (kind == "pipe")
      QVERIFY(::mkfifo(FilePath().toLocal8Bit().constData(), 0600) == 0);
    else
      WriteFile("[General]\n" + QByteArray(qsizetype(MAX_SETTINGS_FILE_SIZE), ';'));
    const QString error = ReadError({});
    QVERIFY2(error.startsWith("cannot read the settings file " + FilePath() + ": " + reason),
             qPrintable(error));
  }

  // The largest file read is read whole.
  void aFileAtTheLimitIsRead() {
    // Eight bytes, placed at the very end after line breaks that fill the rest up to the limit. A
    // read that stopped short would lose the setting and give the default 7 instead of 9.
    const QByteArray setting = "speed=9\n";
    WriteFile(QByteArray(qsizetype(MAX_SETTINGS_FILE_SIZE) - setting.size(), '\n') + setting);
    std::vector<std::string> arguments;
    QCOMPARE(Read(arguments).Value("speed"), std::string("9"));
  }

  // A UTF-8 byte-order mark at the start, as editors on other systems write it, is not
  // part of the first line; elsewhere it is.
  void aByteOrderMarkStartsTheFile_data() {
    // One character in the speed column is the expected value; anything longer is part of the
    // expected error.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("speed"); // or the error's words
    QTest::newRow("before the group") << QByteArray("\xEF\xBB\xBF[General]\nspeed=3\n") << "3";
    // A hexadecimal escape goes on for as long as hexadecimal digits follow. The s after \xBF is
    // none, so the mark and the key can share one literal.
    QTest::newRow("before a key") << QByteArray("\xEF\xBB\xBFspeed=4\n") << "4";
    QTest::newRow("before a comment") << QByteArray("\xEF\xBB\xBF; mine\nspeed=5\n") << "5";
    // On any line but the first the mark stays part of the text, so the key is no longer "speed"
    // and is refused as unknown.
    QTest::newRow("on a later line") << QByteArray("[General]\n\xEF\xBB\xBFspeed=6\n")
                                     << "line 2: unknown setting";
    // Only one mark is dropped; the second becomes part of the first line's key.
    QTest::newRow("two of them") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFspeed=7\n")
                                 << "line 1: unknown setting";
  }
  // Reads the file once for its error and, where a value is expected, a second time for that
  // value.
  void aByteOrderMarkStartsTheFile() {
    QFETCH(QByteArray, file);
    QFETCH(QString, speed);
    WriteFile(file);
    const QString error = ReadError({});
    // Tells a value from an error's words by length, so values in the rows must stay single
    // digits.
    if (speed.size() == 1) {
      QVERIFY2(error.isEmpty(), qPrintable(error));
      std::vector<std::string> arguments;
      QCOMPARE(Read(arguments).Value("speed"), speed.toStdString());
    } else {
      QVERIFY2(error.contains(speed), qPrintable(error));
    }
  }

  // The value 8 passes the definition's check, and the error is made afterwards from the settings
  // already read. It shows that they keep a value's origin for a caller that finds the value
  // unusable later.
  void anUnusableValueNamesItsOrigin() {
    std::vector<std::string> arguments{"--speed=8"};
    const Settings settings = Read(arguments);
    const QString error = QString::fromStdString(settings.Unusable("speed", "too fast").what());
    QCOMPARE(error, QString("setting speed '8' (option --speed) cannot be used: too fast"));
  }

  // An empty cell is a variable that is not set; an empty path means that there is no settings
  // file to use. A relative folder counts as unset: "c" falls back to HOME, and "h" leaves
  // nothing.
  void theSettingsFileFollowsXdg_data() {
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("path");
    QTest::newRow("XDG_CONFIG_HOME") << "/c"
                                     << "/h"
                                     << "/c/bairo/bairo.conf";
    QTest::newRow("HOME") << ""
                          << "/h"
                          << "/h/.config/bairo/bairo.conf";
    QTest::newRow("relative XDG_CONFIG_HOME ignored") << "c"
                                                      << "/h"
                                                      << "/h/.config/bairo/bairo.conf";
    QTest::newRow("relative HOME ignored") << ""
                                           << "h"
                                           << "";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
  }
  void theSettingsFileFollowsXdg() {
    QFETCH(QString, configHome);
    QFETCH(QString, home);
    QFETCH(QString, path);
    // Answers for these two names only and gives no value for an empty cell, so the path depends
    // on nothing but the row.
    const auto environment = [&](const std::string& name) -> std::optional<std::string> {
      const QString value = name == "XDG_CONFIG_HOME" ? configHome : name == "HOME" ? home : QString();
      return value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString());
    };
    QCOMPARE(QString::fromStdString(DefaultSettingsFilePath(environment)), path);
  }

  // The good values include a one-digit address and the largest, 0xFFFF, and allow 0X as well as
  // 0x. The bad ones go just past them: 0x0, 0x10000, no digits, no prefix, and "Simulated", since
  // the words are case-sensitive.
  void theProgramsPortSettingAcceptsItsForms_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    for (const char* good : {"auto", "simulated", "/dev/parport1", "0x278", "0xd010", "0XFFFF", "0x1"})
      QTest::newRow(good) << good << true;
    // A row's name should not be empty, so the empty value is listed under a name of its own.
    for (const char* bad : {"", "0x", "0x0", "0x10000", "0xzz", "888", "dev/parport0", "/", "Simulated"})
      QTest::newRow(bad[0] ? bad : "(empty)") << bad << false;
  }
  void theProgramsPortSettingAcceptsItsForms() {
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    const auto definitions = ProgramSettingDefinitions();
    const auto port =
        std::find_if(definitions.begin(), definitions.end(),
                     [](const SettingDefinition& definition) { return definition.key == "port"; });
    // Must come before the pointer is used: without a definition for "port" the search gives the
    // end, which may not be dereferenced.
    QVERIFY(port != definitions.end());
    QCOMPARE(port->isValid(value.toStdString()), accepted);
  }

  // 4294967295 is the largest 32-bit unsigned number. The next one must be refused and not wrap
  // round, because it would become 0, which means to repeat until stopped.
  void theRepeatCountIsAWholeNumber_data() {
    QTest::addColumn<QString>("value");
    // A signed 64-bit type holds both the -1 that marks a refusal and the largest 32-bit count.
    QTest::addColumn<qint64>("count"); // -1: refused
    QTest::newRow("once") << "1" << qint64{1};
    QTest::newRow("until stopped") << "0" << qint64{0};
    QTest::newRow("largest") << "4294967295" << qint64{4294967295};
    for (const char* bad : {"", "-1", "+3", "4294967296", "3x", " 3", "0x10", "many"})
      QTest::newRow(bad[0] ? bad : "(empty)") << bad << qint64{-1};
  }
  void theRepeatCountIsAWholeNumber() {
    QFETCH(QString, value);
    QFETCH(qint64, count);
    const std::optional<std::uint32_t> parsed = ParseRepeatCount(value.toStdString());
    QCOMPARE(parsed.has_value(), count >= 0);
    // A refused value has no count to compare, and reading an empty optional is undefined.
    if (parsed)
      QCOMPARE(qint64{*parsed}, count);
  }

  // The realtime setting is a flag, off unless asked for.
  void realtimeIsAFlag_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("value");
    QTest::newRow("default") << QStringList{} << "off";
    QTest::newRow("flag alone") << QStringList{"--realtime"} << "on";
    QTest::newRow("off") << QStringList{"--realtime=off"} << "off";
  }
  void realtimeIsAFlag() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, value);
    std::vector<std::string> remaining;
    for (const QString& argument : arguments)
      remaining.push_back(argument.toStdString());
    // The environment function never has a value and the path is empty, so only options and
    // defaults decide, whatever is set up on the machine.
    const Settings settings = ReadSettings(ProgramSettingDefinitions(), remaining,
                                           {[](const std::string&) { return std::nullopt; }, {}});
    QCOMPARE(QString::fromStdString(settings.Value("realtime")), value);
    // The flag must also have been taken out, in both its forms.
    QVERIFY(remaining.empty());
  }

  // The output kinds' own settings are program settings like the others: read from an
  // option, checked, and handed to the kinds by key.
  void theKindsOwnSettingsAreRead_data() {
    // Levels 0 and 256 lie just outside the accepted range, whose upper end, 255, is also the
    // default. The accepted row uses both ways of writing an option, separate and joined.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refused"); // the key whose value is refused; empty: read
    QTest::newRow("defaults") << QStringList{} << "";
    QTest::newRow("a dimmer at level 10") << QStringList{"--dmx-mode", "byte", "--dmx-level=10"} << "";
    QTest::newRow("level 0") << QStringList{"--dmx-level", "0"} << "dmx-level";
    QTest::newRow("level 256") << QStringList{"--dmx-level", "256"} << "dmx-level";
    QTest::newRow("a mode of no kind") << QStringList{"--dmx-mode", "bytes"} << "dmx-mode";
    QTest::newRow("olad's port 0") << QStringList{"--ola-port", "0"} << "ola-port";
  }
  // Where the values are read, they are compared again as handed to the output kinds; at() throws
  // if a key is missing there. Where one is refused, the error must name that key.
  void theKindsOwnSettingsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, refused);
    std::vector<std::string> remaining;
    for (const QString& argument : arguments)
      remaining.push_back(argument.toStdString());
    try {
      const Settings settings = ReadSettings(ProgramSettingDefinitions(), remaining,
                                             {[](const std::string&) { return std::nullopt; }, {}});
      QVERIFY2(refused.isEmpty(), "accepted");
      const KindSettingValues values = KindSettingsOf(settings);
      QCOMPARE(values.at("dmx-mode"), settings.Value("dmx-mode"));
      // Looks for the joined argument exactly as the row above writes it; changing its spelling
      // there would make this expect the default.
      QCOMPARE(values.at("dmx-level"), arguments.contains("--dmx-level=10") ? std::string("10") : std::string("255"));
      QCOMPARE(values.at("ola-port"), std::string("9010"));
    } catch (const SettingError& error) {
      QCOMPARE(QString::fromStdString(error.facts().key), refused);
    }
  }

  // A group of settings that a subsystem above declares for itself is read like the
  // programs' own, listed after them and before the output kinds', a key the programs have
  // already once; the help says it and its paragraph only where it is asked to.
  void aGroupsSettingsAreReadAndSaidWhereAsked() {
    // The second entry repeats a key the programs have, with another default and a check that
    // accepts everything, so that it shows which of the two definitions is used.
    static constexpr SettingDefinition definitions[] = {
        {"group-colour", "blue", "red or blue",
         [](std::string_view value) { return value == "red" || value == "blue"; }},
        {"repeat", "7", "a second repeat", [](std::string_view) { return true; }},
    };
    const SettingGroup groups[] = {{definitions, "  The group: a paragraph of its own.\n"}};
    const std::vector<SettingDefinition> table = ProgramSettingDefinitions(groups);
    QStringList keys;
    for (const SettingDefinition& definition : table)
      keys << QString::fromUtf8(definition.key.data(), qsizetype(definition.key.size()));
    QCOMPARE(keys.count("repeat"), 1);
    QCOMPARE(keys.indexOf("group-colour"), keys.indexOf("line-names") + 1);
    QVERIFY2(keys.indexOf("group-colour") < keys.indexOf("dmx-mode"), qPrintable(keys.join(' ')));
    // The group has two definitions but adds one: its "repeat" is dropped in favour of the
    // programs' own.
    QCOMPARE(table.size(), ProgramSettingDefinitions().size() + 1);
    const SettingsSources nothing{[](const std::string&) { return std::nullopt; }, {}};
    std::vector<std::string> arguments{"--group-colour", "red"};
    const Settings settings = ReadSettings(table, arguments, nothing);
    QCOMPARE(settings.Value("group-colour"), std::string("red"));
    // The value 1 is the programs' default; 7 would mean that the group's definition had replaced
    // it.
    QCOMPARE(settings.Value("repeat"), std::string("1"));
    arguments = {"--group-colour=green"};
    try {
      ReadSettings(table, arguments, nothing);
      QFAIL("green was read");
    } catch (const SettingError& error) {
      QCOMPARE(QString::fromStdString(error.facts().key), QString("group-colour"));
    }
    // Without the group, its option is none of the programs': left for the command to refuse.
    arguments = {"--group-colour=red"};
    // The settings returned are not needed. What counts is that the arguments are unchanged.
    ReadSettings(ProgramSettingDefinitions(), arguments, nothing);
    QCOMPARE(arguments, std::vector<std::string>{"--group-colour=red"});
    const std::string said = ProgramSettingsHelp(groups);
    QVERIFY2(
        said.find("  --group-colour VALUE, BAIRO_GROUP_COLOUR, group-colour= in the file (default blue)\n"
                  "      red or blue\n") != std::string::npos,
        said.c_str());
    // The paragraph must come directly before the "Settings file:" part, with no blank line
    // between them.
    QVERIFY2(said.find("\n  The group: a paragraph of its own.\nSettings file:") != std::string::npos,
             said.c_str());
    const std::string unsaid = ProgramSettingsHelp();
    QVERIFY(unsaid.find("group-colour") == std::string::npos);
    QVERIFY(unsaid.find("The group:") == std::string::npos);
  }

  // What the run thread got, and why not, in the start-up report's words.
  void theRealtimeReportSaysWhatTheRunGets_data() {
    QTest::addColumn<bool>("spin");
    QTest::addColumn<int>("priority"); // 0: refused
    QTest::addColumn<int>("refusal");
    QTest::addColumn<qint64>("priorityLimit"); // -1: unlimited
    QTest::addColumn<int>("locked");           // RealtimeFacts::Locked
    QTest::addColumn<int>("lockRefusal");
    QTest::addColumn<qint64>("lockLimit");
    QTest::addColumn<QString>("report");
    // The enumeration's values travel through the table as plain ints, which Qt Test can store and
    // print without further declarations; the test turns them back.
    const int all = int(RealtimeFacts::Locked::All);
    const int mapped = int(RealtimeFacts::Locked::WhatIsMapped);
    const int nothing = int(RealtimeFacts::Locked::Nothing);
    QTest::newRow("granted, all locked")
        << false << 20 << 0 << qint64(0) << all << 0 << qint64(-1)
        << "realtime: the run thread gets SCHED_FIFO priority 20; memory locked";
    // 8 << 20 is 8388608 bytes, which the report gives as 8 MiB.
    QTest::newRow("granted within the limit")
        << false << 5 << 0 << qint64(5) << mapped << 0 << qint64(8 << 20)
        << "realtime: the run thread gets SCHED_FIFO priority 5; the memory "
           "mapped now locked (RLIMIT_MEMLOCK 8 MiB; what is allocated "
           "later is not)";
    // EPERM together with a priority limit of 0 brings the advice on raising the limit. ENOMEM
    // brings the comparison of sizes, 300 MiB mapped against the 8 MiB allowed.
    QTest::newRow("no limit, no capability")
        << false << 0 << EPERM << qint64(0) << nothing << ENOMEM << qint64(8 << 20)
        << "realtime: SCHED_FIFO refused (RLIMIT_RTPRIO is 0 and the process lacks CAP_SYS_NICE: raise "
           "rtprio "
           "for the user in /etc/security/limits.d/, or give the program CAP_SYS_NICE), normal scheduling; "
           "memory not locked: the process maps 300 MiB, over RLIMIT_MEMLOCK's 8 MiB";
    // With other causes the report falls back on the system's text for the error number.
    QTest::newRow("refused otherwise")
        << false << 0 << EINVAL << qint64(-1) << nothing << EPERM << qint64(0)
        << "realtime: SCHED_FIFO refused (Invalid argument), normal scheduling; "
           "memory not locked (Operation not permitted)";
    QTest::newRow("the busy spin")
        << true << 0 << 0 << qint64(0) << nothing << 0 << qint64(0)
        << "realtime: not used with the busy spin, which spins through every wait and "
           "would be stopped by the kernel's real-time throttling; give the delay unit "
           "a length (--delay-unit 1ms)";
  }
  // Builds the facts from the row's columns, turning the marks 0 and -1 back into fields that are
  // left unset.
  void theRealtimeReportSaysWhatTheRunGets() {
    QFETCH(bool, spin);
    QFETCH(int, priority);
    QFETCH(int, refusal);
    QFETCH(qint64, priorityLimit);
    QFETCH(int, locked);
    QFETCH(int, lockRefusal);
    QFETCH(qint64, lockLimit);
    QFETCH(QString, report);
    std::optional<RealtimeFacts> facts;
    // With the busy spin no facts are made at all, and the empty optional is what brings that
    // report.
    if (!spin) {
      facts.emplace();
      if (priority)
        facts->priority = priority;
      facts->refusal = refusal;
      // An unset limit means unlimited, so -1 must not be stored: converted to an unsigned number
      // it would become a huge limit.
      if (priorityLimit >= 0)
        facts->priorityLimit = std::uint64_t(priorityLimit);
      facts->locked = RealtimeFacts::Locked(locked);
      facts->lockRefusal = lockRefusal;
      if (lockLimit >= 0)
        facts->lockLimit = std::uint64_t(lockLimit);
      // 300 MiB in bytes, the same for each row with facts; it shows in the report only where
      // memory could not be locked for its size.
      facts->mappedBytes = 300u << 20;
    }
    QCOMPARE(QString::fromStdString(RealtimeReport(facts)), report);
  }
};

// Makes a main function without an application object, as these tests need no event loop. The moc
// output is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_APPLESS_MAIN(tst_Settings)
#include "tst_settings.moc"
