// SPDX-License-Identifier: MIT
#include "station/stationprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Checks the functions that turn a topic and payload into a station command, and a port byte into
// the messages a station publishes, by calling them directly with no broker or process. Most slots
// come in pairs: Qt Test runs the one ending in _data first to fill a table, then runs its partner
// once per row, which fetches the columns by name. The class has no fields, so no slot depends on
// what another left behind. Refusals are matched on part of their wording, so rewording a reason
// can fail rows here.
class TestStationProtocol : public QObject {
  Q_OBJECT

private slots:
  // What each command topic takes, and what it refuses with a reason.
  void messagesAreReadOrRefused_data() {
    // QFETCH looks a column up by name and checks its type. A bare string literal streams into a
    // row as a QString, which is why each payload is wrapped in QByteArray.
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("read"); // the command in short, or "refused: <part of the reason>"
    const QString set = "bairo/lab/set";
    QTest::newRow("decimal") << set << QByteArray("200") << "set 200";
    QTest::newRow("zero") << set << QByteArray("0") << "set 0";
    QTest::newRow("hex") << set << QByteArray("0xff") << "set 255";
    QTest::newRow("hex upper") << set << QByteArray("0X0A") << "set 10";
    QTest::newRow("leading zeros") << set << QByteArray("007") << "set 7";
    // 256 is the first value beyond a byte, written here in decimal and in the next row as 0x100.
    // The rows down to the bare 0x pin the strict form: no sign, no blank, no empty payload, and
    // at least one digit after the prefix.
    QTest::newRow("beyond a byte") << set << QByteArray("256") << "refused: not a byte";
    QTest::newRow("hex beyond") << set << QByteArray("0x100") << "refused: not a byte";
    QTest::newRow("negative") << set << QByteArray("-1") << "refused: not a byte";
    QTest::newRow("plus") << set << QByteArray("+1") << "refused: not a byte";
    QTest::newRow("empty") << set << QByteArray() << "refused: not a byte";
    QTest::newRow("space") << set << QByteArray("1 ") << "refused: not a byte";
    QTest::newRow("word") << set << QByteArray("ON") << "refused: not a byte";
    QTest::newRow("bare 0x") << set << QByteArray("0x") << "refused: not a byte";
    QTest::newRow("line on") << "bairo/lab/line/0/set" << QByteArray("ON") << "line 0 on";
    QTest::newRow("line off") << "bairo/lab/line/7/set" << QByteArray("OFF") << "line 7 off";
    QTest::newRow("line lower case") << "bairo/lab/line/3/set" << QByteArray("on") << "line 3 on";
    QTest::newRow("line 8") << "bairo/lab/line/8/set" << QByteArray("ON") << "refused: the lines are 0 to 7";
    QTest::newRow("line word") << "bairo/lab/line/x/set" << QByteArray("ON")
                               << "refused: the lines are 0 to 7";
    QTest::newRow("line 10") << "bairo/lab/line/10/set" << QByteArray("ON")
                             << "refused: the lines are 0 to 7";
    // A payload of 1 is a good byte for the set topic but not a line's state, so the two kinds of
    // set must not share one parser.
    QTest::newRow("line 1") << "bairo/lab/line/1/set" << QByteArray("1") << "refused: not ON or OFF";
    QTest::newRow("play") << "bairo/lab/play" << QByteArray("out 1,10,2,10") << "play out 1,10,2,10";
    QTest::newRow("play empty") << "bairo/lab/play" << QByteArray() << "refused: no script";
    // One byte over the limit is the smallest size refused. The expected text stops before the
    // limit itself, so changing MAX_PLAYED_SCRIPT_SIZE does not break this row.
    QTest::newRow("play too long") << "bairo/lab/play"
                                   << QByteArray(static_cast<qsizetype>(MAX_PLAYED_SCRIPT_SIZE + 1), '1')
                                   << "refused: more than the";
    // A payload in which the run reads no write of its own would only write the final 0.
    for (const auto& [row, notAScript] : {std::pair{"play ON", "ON"},
                                          {"play JSON", "{\"state\": \"ON\"}"},
                                          {"play hello", "hello"},
                                          {"play a number", "255"},
                                          {"play a line feed", "\n"},
                                          {"play the keyword", "out"},
                                          {"play a comma", "out ,"}})
      QTest::newRow(row) << "bairo/lab/play" << QByteArray(notAScript) << "refused: no write";
    // A 0 that the script writes itself counts as a write, so this play is taken although its byte
    // equals the final 0.
    QTest::newRow("play a write of 0") << "bairo/lab/play" << QByteArray("out 0,10") << "play out 0,10";
    // The keyword is not required, and the text goes into the command unchanged.
    QTest::newRow("play without a keyword") << "bairo/lab/play" << QByteArray("xxxx5,10") << "play xxxx5,10";
    // The payload of a stop is not looked at, so whatever a sender puts there still stops the
    // play.
    QTest::newRow("stop") << "bairo/lab/stop" << QByteArray("anything") << "stop";
    // Only the form of the name is judged at this stage. The reader is given a station name, a
    // topic and a payload, not a folder, so whether the file exists has to be found out later.
    QTest::newRow("choose") << "bairo/lab/script/set" << QByteArray("night.txt") << "choose night.txt";
    QTest::newRow("choose a path") << "bairo/lab/script/set" << QByteArray("/etc/passwd")
                                   << "refused: script/set: not a plain file name";
    QTest::newRow("play the chosen") << "bairo/lab/script/play" << QByteArray("PLAY") << "play the chosen";
    QTest::newRow("play a file") << "bairo/lab/play-file" << QByteArray("night.txt") << "play file night.txt";
    QTest::newRow("play a file up") << "bairo/lab/play-file" << QByteArray("../night.txt")
                                    << "refused: play-file: not a plain file name";
    QTest::newRow("play no file") << "bairo/lab/play-file" << QByteArray() << "refused: play-file: not a plain";
    // lab2 begins with lab, so comparing the start of the topic without the slash after the name
    // would take another station's command.
    QTest::newRow("another station") << "bairo/lab2/set" << QByteArray("1") << "refused: not a topic of this";
    // This topic belongs to the station but carries what it says itself. It must be refused as a
    // command, with a reason different from that for a foreign topic.
    QTest::newRow("state topic") << "bairo/lab/state" << QByteArray("1") << "refused: not a command";
  }
  void messagesAreReadOrRefused() {
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, read);
    // The view is given its length instead of relying on a closing NUL. It borrows the bytes of
    // payload, which stays alive until the slot returns.
    const StationReading reading =
        ReadStationMessage("lab", topic.toStdString(),
                           std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
    // The prefix has 9 characters, so mid(9) leaves the part to look for: "refused: not a byte"
    // becomes "not a byte". A refused message must also carry no command.
    if (read.startsWith("refused: ")) {
      QVERIFY(!reading.command);
      QVERIFY2(QString::fromStdString(reading.refusal.why).contains(read.mid(9)),
               reading.refusal.why.c_str());
      return;
    }
    // This has to come before the dereference below. QVERIFY2 returns from the slot when the
    // command is absent and prints the reason for the refusal.
    QVERIFY2(reading.command, reading.refusal.why.c_str());
    const StationCommand& command = *reading.command;
    QString got;
    // There is no default case: a kind without a case here leaves got empty, and the final
    // comparison then fails.
    switch (command.kind) {
    case StationCommand::Kind::Set:
      got = QString("set %1").arg(command.byte);
      break;
    case StationCommand::Kind::LineSet:
      got = QString("line %1 %2").arg(command.line).arg(command.on ? "on" : "off");
      break;
    case StationCommand::Kind::Play:
      got = "play " + QString::fromStdString(command.script);
      break;
    case StationCommand::Kind::Stop:
      got = "stop";
      break;
    case StationCommand::Kind::ChooseScript:
      // The script field holds a file name for this kind and for PlayFile, but the script's own
      // text for Play. Code that uses the field must look at the kind first.
      got = "choose " + QString::fromStdString(command.script);
      break;
    case StationCommand::Kind::PlayChosen:
      got = "play the chosen";
      break;
    case StationCommand::Kind::PlayFile:
      got = "play file " + QString::fromStdString(command.script);
      break;
    }
    QCOMPARE(got, read);
  }

  // The names a play by name takes: plain file names of the folder, nothing that reaches
  // out of it or that Home Assistant's options could not hold.
  void scriptNamesArePlainFileNamesOnly_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a name") << QByteArray("night.txt") << true;
    QTest::newRow("spaces inside") << QByteArray("slow night") << true;
    QTest::newRow("Japanese") << QByteArray("夜の看板.txt") << true;
    QTest::newRow("dots inside") << QByteArray("a..b") << true;
    // The limit counts bytes, not characters: 255 is the longest name taken and 256 the first
    // refused. The Japanese name above has 8 characters but 16 bytes.
    QTest::newRow("255 bytes") << QByteArray(255, 'a') << true;
    QTest::newRow("256 bytes") << QByteArray(256, 'a') << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("hidden") << QByteArray(".profile") << false;
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << false;
    QTest::newRow("up") << QByteArray("../x.txt") << false;
    QTest::newRow("down") << QByteArray("sub/x.txt") << false;
    QTest::newRow("trailing slash") << QByteArray("x/") << false;
    // The length of 3 is needed. Without it the array would end at the NUL and the row would test
    // the good name "x".
    QTest::newRow("NUL") << QByteArray("x\0y", 3) << false;
    QTest::newRow("line feed") << QByteArray("x\n") << false;
    QTest::newRow("DEL") << QByteArray("x\x7f") << false;
    // The bytes c2 85 are valid UTF-8 for U+0085, a control character, so checking the encoding
    // alone would let this name through.
    QTest::newRow("C1 control") << QByteArray("x\xc2\x85") << false;
    QTest::newRow("not UTF-8") << QByteArray("x\xff.txt") << false;
    // Decoded loosely, c0 af gives the bits 101111, which is 0x2f, the slash. A strict decoder
    // refuses this longer form, so no hidden separator gets by.
    QTest::newRow("overlong slash") << QByteArray("x\xc0\xaf") << false;
  }
  void scriptNamesArePlainFileNamesOnly() {
    QFETCH(QByteArray, name);
    QFETCH(bool, taken);
    QCOMPARE(IsPlainScriptName(std::string_view(name.constData(), static_cast<std::size_t>(name.size()))), taken);
  }

  // A line's set changes that line alone: ON sets it, OFF clears it, whether it was on or
  // off before.
  void aLineSetChangesItsLineAlone_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("after");
    QTest::newRow("0x00 D0 ON") << 0x00 << 0 << true << 0x01;
    QTest::newRow("0x00 D0 OFF") << 0x00 << 0 << false << 0x00;
    QTest::newRow("0x00 D7 OFF") << 0x00 << 7 << false << 0x00;
    QTest::newRow("0x00 D7 ON") << 0x00 << 7 << true << 0x80;
    QTest::newRow("0xff D7 OFF") << 0xff << 7 << false << 0x7f;
    QTest::newRow("0xff D7 ON") << 0xff << 7 << true << 0xff;
    QTest::newRow("0xff D0 OFF") << 0xff << 0 << false << 0xfe;
    // 0x5a is 01011010, so D1, D3, D4 and D6 are on. Setting D1 again must leave the byte as it
    // is; a version that toggled the bit would give 0x58 here.
    QTest::newRow("0x5a D1 ON, already on") << 0x5a << 1 << true << 0x5a;
    QTest::newRow("0x5a D1 OFF") << 0x5a << 1 << false << 0x58;
    QTest::newRow("0x5a D0 OFF, already off") << 0x5a << 0 << false << 0x5a;
    QTest::newRow("0x5a D0 ON") << 0x5a << 0 << true << 0x5b;
    QTest::newRow("0x5a D5 OFF, already off") << 0x5a << 5 << false << 0x5a;
    // D6 is worth 0x40, and 0x5a less 0x40 is 0x1a.
    QTest::newRow("0x5a D6 OFF") << 0x5a << 6 << false << 0x1a;
    QTest::newRow("0x80 D3 ON") << 0x80 << 3 << true << 0x88;
    QTest::newRow("0x80 D7 OFF") << 0x80 << 7 << false << 0x00;
  }
  void aLineSetChangesItsLineAlone() {
    QFETCH(int, before);
    QFETCH(int, line);
    QFETCH(bool, on);
    QFETCH(int, after);
    // QCOMPARE wants the same type on both sides, and as int a failure prints numbers instead of
    // characters.
    QCOMPARE(int(ByteAfterLineSet(static_cast<std::uint8_t>(before), line, on)), after);
  }

  // The payload is 101 bytes, a hundred z and a line feed. The reason must hold 40 z followed
  // directly by the dots and the closing quote, and the line feed must not appear raw anywhere in
  // it.
  void aRefusalShowsThePayloadShortened() {
    const StationReading reading = ReadStationMessage("lab", "bairo/lab/set", std::string(100, 'z') + "\n");
    QVERIFY(!reading.command);
    QVERIFY(reading.refusal.why.find(std::string(40, 'z') + "...'") != std::string::npos);
    QVERIFY(reading.refusal.why.find('\n') == std::string::npos);
  }

  // What a refusal quotes reaches a terminal or a log: control bytes, DEL, C1 controls and
  // bytes that are not UTF-8 are escaped; UTF-8 text is kept.
  void aRefusalEscapesWhatIsNotPrintable_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("quoted");
    // The escape has exactly two hex digits, so the b after it is the payload's own letter and not
    // a third digit.
    QTest::newRow("line feed") << QByteArray("a\nb") << "'a\\x0ab'";
    QTest::newRow("escape") << QByteArray("\x1b[31m") << "'\\x1b[31m'";
    QTest::newRow("delete") << QByteArray("\x7f") << "'\\x7f'";
    QTest::newRow("8-bit CSI") << QByteArray("\x9b") << "'\\x9b'";
    // U+009B is the same control as in the row above, here in valid UTF-8. It is escaped byte by
    // byte, so the reader sees what was really sent.
    QTest::newRow("C1 control as UTF-8") << QByteArray("\xc2\x9b") << "'\\xc2\\x9b'";
    QTest::newRow("cut UTF-8") << QByteArray("\xe3\x81") << "'\\xe3\\x81'";
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << "'\\xc0\\xaf'";
    // A backslash is doubled, so a payload that spells out \x41 as text cannot be mistaken for an
    // escaped byte.
    QTest::newRow("backslash") << QByteArray("\\x41") << "'\\\\x41'";
    QTest::newRow("Japanese") << QByteArray("\xe7\x82\xb9") << QString::fromUtf8("'\xe7\x82\xb9'");
  }
  void aRefusalEscapesWhatIsNotPrintable() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, quoted);
    const StationReading reading = ReadStationMessage(
        "lab", "bairo/lab/set", std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
    QVERIFY(!reading.command);
    // The quoted payload has to be the last thing in the reason, after a colon and a space. None
    // of the payloads in the table is a byte, so each one is refused.
    QVERIFY2(QString::fromStdString(reading.refusal.why).endsWith(": " + quoted), reading.refusal.why.c_str());
  }

  void theBrokerSettingNamesHostPortAndTls_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("broker"); // host port tls, or empty for refused
    QTest::newRow("host") << "localhost"
                          << "localhost 1883 plain";
    QTest::newRow("host and port") << "broker.lan:1884"
                                   << "broker.lan 1884 plain";
    QTest::newRow("mqtt scheme") << "mqtt://10.0.0.2"
                                 << "10.0.0.2 1883 plain";
    // The scheme decides on TLS and on the default port: 8883 with mqtts, 1883 otherwise. A port
    // in the setting replaces the default and leaves TLS as the scheme chose it, as the next row
    // shows.
    QTest::newRow("tls") << "mqtts://broker.lan"
                         << "broker.lan 8883 tls";
    QTest::newRow("tls and port") << "mqtts://broker.lan:8884"
                                  << "broker.lan 8884 tls";
    // The brackets separate the address from the port and are not part of the host. A bare ::1 is
    // among the refused settings below, as its colons could not be told from the one before a
    // port.
    QTest::newRow("v6") << "[::1]:1885"
                        << "::1 1885 plain";
    QTest::newRow("v6 alone") << "mqtts://[fe80::1]"
                              << "fe80::1 8883 tls";
    // Ports 0 and 65536 lie just outside the range 1 to 65535. Each setting also serves as its
    // row's name, so the empty one needs a name of its own.
    for (const char* bad : {"", ":1883", "host:", "host:0", "host:65536", "host:x", "mqtt://", "a b",
                            "user@host", "host/path", "::1", "[::1", "[]:1883", "[::1]x", "http://host"})
      QTest::newRow(bad[0] ? bad : "(empty)") << bad << "";
  }
  void theBrokerSettingNamesHostPortAndTls() {
    QFETCH(QString, setting);
    QFETCH(QString, broker);
    const std::optional<BrokerAddress> parsed = ParseBrokerSetting(setting.toStdString());
    // Compares both ways: a bad setting that is parsed fails here, and so does a good one that is
    // refused.
    QCOMPARE(parsed.has_value(), !broker.isEmpty());
    if (parsed)
      QCOMPARE(QString("%1 %2 %3")
                   .arg(QString::fromStdString(parsed->host))
                   .arg(parsed->port)
                   .arg(parsed->tls ? "tls" : "plain"),
               broker);
  }

  void namesStandInTopicsAndIds() {
    for (const char* good : {"lab", "shop-window_2", "A"})
      QVERIFY2(IsStationName(good), good);
    // The slash separates MQTT topic levels, and + and # are wildcards, so a name holding one
    // would change which topics are meant.
    for (const std::string& bad : {std::string(), std::string("a/b"), std::string("a+"), std::string("#"),
                                   std::string("a b"), std::string("stage.lan"), std::string(65, 'a')})
      QVERIFY2(!IsStationName(bad), bad.c_str());
    // A dot is refused in a name, so only the part of the host name before the first dot is kept.
    QCOMPARE(StationNameFromHost("stage.example.org"), std::string("stage"));
    QCOMPARE(StationNameFromHost("pc one"), std::string("pc_one"));
    QCOMPARE(StationNameFromHost(""), std::string("station"));
    // A name of 65 characters is refused above, so a host name of 100 passes only if it is
    // shortened first.
    QVERIFY(IsStationName(StationNameFromHost(std::string(100, 'h'))));
  }

  // The byte and every line at first, then only what changed.
  void theStateSaysTheByteAndTheLinesThatChanged() {
    // 0x81 is 129, with D7 and D0 on. The byte comes first and line n follows at index n + 1,
    // which makes nine messages with ON at 1 and 8.
    const std::vector<StationMessage> first = StateMessages("lab", 0x81);
    QCOMPARE(first.size(), std::size_t{9});
    QCOMPARE(first[0].topic, std::string("bairo/lab/state"));
    QCOMPARE(first[0].payload, std::string("129"));
    QCOMPARE(first[1].topic, std::string("bairo/lab/line/0/state"));
    QCOMPARE(first[1].payload, std::string("ON"));
    QCOMPARE(first[2].payload, std::string("OFF"));
    QCOMPARE(first[8].topic, std::string("bairo/lab/line/7/state"));
    QCOMPARE(first[8].payload, std::string("ON"));
    for (const StationMessage& message : first)
      QVERIFY(message.retain);

    const std::vector<StationMessage> changed = StateMessages("lab", 0x83, 0x81);
    QCOMPARE(changed.size(), std::size_t{2});
    QCOMPARE(changed[0].payload, std::string("131"));
    QCOMPARE(changed[1].topic, std::string("bairo/lab/line/1/state"));
    QCOMPARE(changed[1].payload, std::string("ON"));
    // An unchanged byte gives no messages at all, not even the byte itself.
    QVERIFY(StateMessages("lab", 0x83, 0x83).empty());
  }

  void latenessIsSaidInMilliseconds() {
    using std::chrono::nanoseconds;
    // Values are rounded to the nearest microsecond, a half going up: 499 ns gives 0.000 and 500
    // ns gives 0.001. 1234567 ns is 1.234567 ms and so 1.235. A slightly negative lateness must
    // not show a minus sign.
    QCOMPARE(LatenessPayload(nanoseconds(0)), std::string("0.000"));
    QCOMPARE(LatenessPayload(nanoseconds(499)), std::string("0.000"));
    QCOMPARE(LatenessPayload(nanoseconds(500)), std::string("0.001"));
    QCOMPARE(LatenessPayload(nanoseconds(1'234'567)), std::string("1.235"));
    QCOMPARE(LatenessPayload(nanoseconds(12'000'000'000)), std::string("12000.000"));
    QCOMPARE(LatenessPayload(nanoseconds(-5)), std::string("0.000"));
    // The index 11 ties this check to the order of the discovery messages: one added before the
    // lateness sensor shifts it and fails the comparisons below.
    const QJsonObject sensor = QJsonDocument::fromJson(QByteArray::fromStdString(DiscoveryMessages("lab")[11].payload)).object();
    QCOMPARE(sensor["entity_category"].toString(), QString("diagnostic"));
    QCOMPARE(sensor["unit_of_measurement"].toString(), QString("ms"));
  }

  void theStationSubscribesToItsCommandsOnly() {
    // The topics the station publishes on, such as its state and availability, are absent, so it
    // does not receive its own messages. The + stands for one topic level and covers all lines
    // with one subscription; a wrong line number also arrives and is refused on reading.
    const std::vector<std::string> expected{"bairo/lab/set", "bairo/lab/line/+/set", "bairo/lab/play",
                                            "bairo/lab/stop"};
    QCOMPARE(StationSubscriptions("lab"), expected);
    // The script topics are asked for only when the second argument is true, and come after the
    // others. Vectors are compared in order, so a reordering fails too.
    std::vector<std::string> withScripts = expected;
    withScripts.insert(withScripts.end(), {"bairo/lab/script/set", "bairo/lab/script/play", "bairo/lab/play-file"});
    QCOMPARE(StationSubscriptions("lab", true), withScripts);
    QCOMPARE(ChosenScriptTopic("lab"), std::string("bairo/lab/script/state"));
    QCOMPARE(AvailabilityTopic("lab"), std::string("bairo/lab/available"));
    QCOMPARE(ErrorTopic("lab"), std::string("bairo/lab/error"));
  }
};

// This main creates no application object, which is enough because the slots only call functions
// and compare results. A slot that waits on timers or signals would need QTEST_GUILESS_MAIN.
QTEST_APPLESS_MAIN(TestStationProtocol)
#include "tst_stationprotocol.moc"
