// SPDX-License-Identifier: MIT
// The scripts folder of a station (mqtt-scripts) on a real broker: its scripts offered to
// Home Assistant, played by name, and every name that would reach out of it refused
// with nothing read; and all a station leaves on the broker cleared by serve --forget.
#include "servedstation.h"
#include "brokerfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

class TestStationScripts : public QObject, BrokerFixture {
  Q_OBJECT

  QString m_scripts; // the station's scripts folder
  QString m_outside; // a script beside it, not in it

  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  std::unique_ptr<ServedStation> Serve() {
    const std::string folder = m_scripts.toStdString();
    return std::make_unique<ServedStation>(m_broker->Address(), "lab",
                                           [&folder](StationConfig& config) { config.scriptsFolder = folder; });
  }

  // The latest error said, once one is.
  static std::string ErrorSaid(MqttTestClient& client) {
    for (int turn = 0; turn < 250 && client.Latest("bairo/lab/error").empty(); ++turn)
      QTest::qWait(20);
    return client.Latest("bairo/lab/error");
  }

private slots:
  void init() {
    QVERIFY2(StartBroker(), "mosquitto did not start");
    m_scripts = m_folder->filePath("scripts");
    QVERIFY(QDir().mkpath(m_scripts + "/sub"));
    Write(m_scripts + "/night.txt", "out 5,1\r\n");
    Write(m_scripts + "/day.txt", "out 6,1\r\n");
    Write(m_scripts + "/.hidden", "out 8,1\r\n");
    m_outside = m_folder->filePath("outside.txt");
    Write(m_outside, "out 7,1\r\n");
    QVERIFY(::symlink(m_outside.toLocal8Bit().constData(), (m_scripts + "/link.txt").toLocal8Bit().constData()) ==
            0);
  }
  void cleanup() { StopBroker(); }

  // The select lists the folder's plain regular files, not its link, hidden file or
  // subfolder; a choice is said back, retained, and the play button plays it.
  void aChosenScriptIsPlayed() {
    const auto station = Serve();
    const auto client = Watching("lab");
    QVERIFY(client);
    MqttTestClient assistant(m_broker->Port());
    assistant.Subscribe("homeassistant/select/bairo_lab_script/config");
    QVERIFY(assistant.WaitForCount(1));
    const QJsonObject select =
        QJsonDocument::fromJson(QByteArray::fromStdString(assistant.Latest("homeassistant/select/bairo_lab_script/config")))
            .object();
    QCOMPARE(select["options"].toArray(), (QJsonArray{"day.txt", "night.txt"}));

    client->Publish("bairo/lab/script/set", "night.txt");
    QVERIFY(client->WaitFor("bairo/lab/script/state", "night.txt"));
    MqttTestClient later(m_broker->Port());
    later.Subscribe("bairo/lab/script/state");
    QVERIFY(later.WaitFor("bairo/lab/script/state", "night.txt"));
    QVERIFY(later.Messages().front().retained);
    client->Publish("bairo/lab/script/play", "PLAY");
    QVERIFY2(station->WaitForBytes({5, 0}), station->Log().toUtf8().constData());

    client->Publish("bairo/lab/script/set", "link.txt");
    QVERIFY(client->WaitFor("bairo/lab/error", "script/set: no such script in the scripts folder: 'link.txt'"));
    QCOMPARE(client->Latest("bairo/lab/script/state"), std::string("night.txt"));
  }

  void aScriptIsPlayedByItsName() {
    const auto station = Serve();
    const auto client = Watching("lab");
    QVERIFY(client);
    client->Publish("bairo/lab/play-file", "day.txt");
    QVERIFY2(station->WaitForBytes({6, 0}), station->Log().toUtf8().constData());
  }

  // A path, "..", a link out of the folder and what is not a regular file are refused on
  // the error topic, and nothing of them is played.
  void whatReachesOutOfTheFolderIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("a path") << "OUTSIDE" << "play-file: not a plain file name of the scripts folder: '";
    QTest::newRow("dot dot") << "../outside.txt" << "play-file: not a plain file name of the scripts folder: '";
    QTest::newRow("dot dot alone") << ".." << "play-file: not a plain file name of the scripts folder: '..'";
    QTest::newRow("a link out") << "link.txt" << "play-file: a link, not a script of the scripts folder: 'link.txt'";
    QTest::newRow("a folder") << "sub" << "play-file: not a regular file: 'sub'";
    QTest::newRow("missing") << "none.txt" << "play-file: no such script in the scripts folder: 'none.txt'";
  }
  void whatReachesOutOfTheFolderIsRefused() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    const auto station = Serve();
    const auto client = Watching("lab");
    QVERIFY(client);
    // The script beside the folder, by its whole path (unknown to the table's rows).
    if (name == "OUTSIDE")
      name = m_outside;
    client->Publish("bairo/lab/play-file", name.toStdString());
    const std::string said = ErrorSaid(*client);
    QVERIFY2(QString::fromStdString(said).startsWith(error), said.c_str());
    // A play after it is the first thing written: nothing of the refused one.
    client->Publish("bairo/lab/play-file", "night.txt");
    QVERIFY2(station->WaitForBytes({5, 0}), station->Log().toUtf8().constData());
  }

  // Everything the station left retained (its discovery with the select, its state, the
  // chosen script, running, lateness, availability, the lines' attributes) is gone after serve --forget.
  void forgetClearsWhatTheBrokerKeeps() {
    {
      const auto station = Serve();
      const auto client = Watching("lab");
      QVERIFY(client);
      client->Publish("bairo/lab/script/set", "night.txt");
      QVERIFY(client->WaitFor("bairo/lab/script/state", "night.txt"));
      client->Publish("bairo/lab/play-file", "day.txt");
      QVERIFY(station->WaitForBytes({6, 0}));
      QVERIFY(client->WaitFor("bairo/lab/running", "OFF"));
    }
    const auto retained = [this] {
      MqttTestClient looking(m_broker->Port());
      looking.Subscribe("#");
      looking.Publish("test/sentinel", "end");
      looking.WaitFor("test/sentinel", "end");
      QStringList topics;
      for (const MqttTestClient::Message& message : looking.Messages())
        if (message.retained)
          topics << QString::fromStdString(message.topic);
      topics.sort();
      return topics;
    };
    const QStringList before = retained();
    QVERIFY2(before.contains("homeassistant/select/bairo_lab_script/config") &&
                 before.contains("bairo/lab/script/state") && before.contains("bairo/lab/lateness") &&
                 before.contains("bairo/lab/available") && before.contains("bairo/lab/line/7/attributes"),
             before.join(' ').toUtf8().constData());
    QProcess forget;
    StartServe(forget, m_folder->path(),
               {"--forget", "--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", "lab"});
    QVERIFY(forget.waitForFinished(15000));
    QVERIFY2(forget.exitCode() == 0, forget.readAllStandardError().constData());
    QCOMPARE(retained(), QStringList());
  }

  // A scripts folder that is not there ends bairo-script serve with status 2, naming the
  // setting.
  void aMissingFolderEndsTheStation() {
    QProcess station;
    StartServe(station, m_folder->path(),
               {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", "lab",
                "--mqtt-scripts", m_folder->filePath("no-such-folder")});
    QVERIFY(station.waitForFinished(10000));
    QCOMPARE(station.exitCode(), 2);
    QVERIFY2(station.readAllStandardError().contains("mqtt-scripts"), "");
  }
};

QTEST_GUILESS_MAIN(TestStationScripts)
#include "tst_stationscripts.moc"
