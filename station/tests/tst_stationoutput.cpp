// SPDX-License-Identifier: MIT
// bairo-script serve left running on its own, against a real Mosquitto broker, with a
// serial relay board made of a pseudo-terminal pair behind a link that comes and goes as
// a board's device node does when it is plugged in and pulled out.
#include "servedstation.h"
#include "brokerfixture.h"

#include "files/filedescriptor.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A board plugged in: a pseudo-terminal pair whose follower the link names.
class PluggedBoard {
public:
  explicit PluggedBoard(const QString& link) : m_link(link.toStdString()) {
    if (m_leader.IsOpen() && ::grantpt(m_leader.Get()) == 0 && ::unlockpt(m_leader.Get()) == 0)
      m_plugged = ::symlink(::ptsname(m_leader.Get()), m_link.c_str()) == 0;
  }
  // Pulled out: its node goes, and the line hangs up.
  ~PluggedBoard() {
    ::unlink(m_link.c_str());
    (void)m_leader.Close();
  }
  PluggedBoard(const PluggedBoard&) = delete;
  PluggedBoard& operator=(const PluggedBoard&) = delete;

  bool Plugged() const { return m_plugged; }

  // Waits until what reached the board ends with bytes.
  bool WaitForEnding(const QByteArray& bytes) {
    return QTest::qWaitFor(
        [&] {
          pollfd ready{m_leader.Get(), POLLIN, 0};
          char buffer[256];
          while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t length = ::read(m_leader.Get(), buffer, sizeof buffer);
            if (length <= 0)
              break;
            m_received.append(buffer, static_cast<int>(length));
          }
          return m_received.endsWith(bytes);
        },
        5000);
  }
  const QByteArray& Received() const { return m_received; }

private:
  FileDescriptor m_leader{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
  std::string m_link;
  bool m_plugged = false;
  QByteArray m_received;
};

// The frame that switches one relay, from 0.
QByteArray RelayFrame(int relay, bool on) {
  const auto number = static_cast<char>(relay + 1);
  const char state = on ? 1 : 0;
  const char frame[] = {static_cast<char>(0xA0), number, state, static_cast<char>(0xA0 + number + state)};
  return QByteArray(frame, sizeof frame);
}

// The frames that set every relay of an eight-relay board to byte, relay 1 first.
QByteArray AllRelays(std::uint8_t byte) {
  QByteArray frames;
  for (int relay = 0; relay < 8; ++relay)
    frames.append(RelayFrame(relay, (byte >> relay) & 1));
  return frames;
}

std::size_t MessagesOn(MqttTestClient& client, const std::string& topic, const std::string& payload) {
  std::size_t count = 0;
  for (const MqttTestClient::Message& message : client.Messages())
    count += message.topic == topic && message.payload == payload;
  return count;
}

} // namespace

class TestStationOutput : public QObject, BrokerFixture {
  Q_OBJECT


  QString Link() const { return m_folder->filePath("board"); }

  void Start(QProcess& station, const QString& name, const QString& port) {
    station.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    StartServe(station, m_folder->path(),
               {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", name, "--port",
                port});
  }

private slots:
  void init() {
    QVERIFY2(StartBroker(), "mosquitto did not start");
  }
  void cleanup() { StopBroker(); }

  // Started before its board is plugged in, the station says offline and why, and waits;
  // the board plugged in is opened within 2 s; pulled out mid-run, offline again and no
  // exit; put back, online, the byte last held on its relays and the state published
  // again.
  void aBoardPluggedLaterPulledAndPutBackIsServedEachTime() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/away/#");
    QProcess station;
    Start(station, "away", "serialrelay:" + Link());
    QVERIFY(client.WaitFor("bairo/away/available", "offline"));
    QVERIFY(QTest::qWaitFor([&] { return client.Latest("bairo/away/error").find("missing") != std::string::npos; },
                            5000));
    QTest::qWait(1500);
    QCOMPARE(station.state(), QProcess::Running);

    {
      PluggedBoard board(Link());
      QVERIFY(board.Plugged());
      QVERIFY(client.WaitFor("bairo/away/available", "online", 2s));
      // The board cannot tell its relays: all are switched off when it is first opened.
      QVERIFY(board.WaitForEnding(AllRelays(0)));
      QVERIFY(client.WaitFor("bairo/away/state", "0"));
      client.Publish("bairo/away/set", "5");
      QVERIFY(board.WaitForEnding(AllRelays(0) + RelayFrame(0, true) + RelayFrame(2, true)));
      QVERIFY(client.WaitFor("bairo/away/state", "5"));
    }
    QVERIFY(client.WaitFor("bairo/away/available", "offline"));
    QVERIFY(QTest::qWaitFor([&] { return client.Latest("bairo/away/error").find("missing") != std::string::npos; },
                            5000));
    QTest::qWait(1500);
    QCOMPARE(station.state(), QProcess::Running);

    const std::size_t statesBefore = MessagesOn(client, "bairo/away/state", "5");
    PluggedBoard back(Link());
    QVERIFY(back.Plugged());
    QVERIFY(client.WaitFor("bairo/away/available", "online", 2s));
    QVERIFY(back.WaitForEnding(AllRelays(5)));
    QVERIFY(QTest::qWaitFor([&] { return MessagesOn(client, "bairo/away/state", "5") > statesBefore; }, 5000));
    QVERIFY(MessagesOn(client, "bairo/away/line/2/state", "ON") >= 2);
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
  }

  // A set while the board is away is refused, and the board put back gets the byte held
  // before it went, not the refused one.
  void aSetWhileTheBoardIsAwayIsRefused() {
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/gap/#");
    QProcess station;
    auto board = std::make_unique<PluggedBoard>(Link());
    QVERIFY(board->Plugged());
    Start(station, "gap", "serialrelay:" + Link());
    QVERIFY(client.WaitFor("bairo/gap/available", "online"));
    client.Publish("bairo/gap/set", "0x81");
    QVERIFY(board->WaitForEnding(AllRelays(0) + RelayFrame(0, true) + RelayFrame(7, true)));
    board.reset();
    QVERIFY(client.WaitFor("bairo/gap/available", "offline"));
    client.Publish("bairo/gap/set", "3");
    QVERIFY(QTest::qWaitFor(
        [&] { return client.Latest("bairo/gap/error").find("the output is missing") == 0 &&
                     MessagesOn(client, "bairo/gap/state", "3") == 0; },
        5000));
    PluggedBoard back(Link());
    QVERIFY(back.Plugged());
    QVERIFY(client.WaitFor("bairo/gap/available", "online", 2s));
    QVERIFY(back.WaitForEnding(AllRelays(0x81)));
    QCOMPARE(back.Received(), AllRelays(0x81));
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
  }

  // An output that is there but cannot be used is a setting to mend: said once, status 2.
  void anUnusableOutputStillEndsTheStationWithTwo() {
    QProcess station;
    station.setProcessChannelMode(QProcess::SeparateChannels);
    StartServe(station, m_folder->path(),
               {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", "bad", "--port",
                "serialrelay:/dev/null"});
    QVERIFY(station.waitForFinished(10000));
    QCOMPARE(station.exitCode(), 2);
    const QStringList said = QString::fromUtf8(station.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains("serialrelay:/dev/null"), qPrintable(said[0]));
  }

  // Restarted by systemd after each failure (RuntimeDirectory= kept across restarts), a
  // wrong setting is said once, not at every restart, and again once it was mended and
  // broken anew.
  void aServicesWrongSettingIsSaidOnceAcrossRestarts() {
    QTemporaryDir runtime;
    QProcessEnvironment service;
    service.insert("RUNTIME_DIRECTORY", runtime.path());
    const auto serve = [&](const QString& port) {
      QProcess station;
      StartServe(station, m_folder->path(),
                 {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", "svc", "--port",
                  port},
                 service);
      return QString::fromUtf8(station.waitForFinished(20000) && station.exitCode() == 2
                                   ? station.readAllStandardError()
                                   : "did not end with 2");
    };
    QVERIFY(serve("serialrelay:/dev/null").contains("serialrelay:/dev/null"));
    QCOMPARE(serve("serialrelay:/dev/null"), QString());
    QCOMPARE(serve("serialrelay:/dev/null"), QString());
    {
      MqttTestClient client(m_broker->Port());
      client.Subscribe("bairo/svc/available");
      QProcess station;
      StartServe(station, m_folder->path(),
                 {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name", "svc"}, service);
      QVERIFY(client.WaitFor("bairo/svc/available", "online"));
      station.terminate();
      QVERIFY(station.waitForFinished(5000));
    }
    QVERIFY(serve("serialrelay:/dev/null").contains("serialrelay:/dev/null"));
  }
};

QTEST_GUILESS_MAIN(TestStationOutput)
#include "tst_stationoutput.moc"
