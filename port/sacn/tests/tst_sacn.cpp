// SPDX-License-Identifier: MIT
#include "e131packet.h"
#include "port/dmx/testing/privatenetwork.h"
#include "port/sacn/sacnoutput.h"

#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A node on a loopback address of its own, on the E1.31 port.
class LoopbackNode {
public:
  explicit LoopbackNode(const char* address) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Beside an olad on the machine, which holds the port on every address: a packet to
    // this address comes here.
    const int reuse = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(E131_PORT);
    ::inet_pton(AF_INET, address, &where.sin_addr);
    m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  }
  ~LoopbackNode() { ::close(m_socket); }
  LoopbackNode(const LoopbackNode&) = delete;
  LoopbackNode& operator=(const LoopbackNode&) = delete;

  bool Bound() const { return m_bound; }
  // The next packet, or an empty one after the wait.
  QByteArray Receive(int waitMs = 3000) {
    pollfd ready{m_socket, POLLIN, 0};
    if (::poll(&ready, 1, waitMs) != 1)
      return {};
    QByteArray packet(2000, 0);
    const ssize_t size = ::recv(m_socket, packet.data(), std::size_t(packet.size()), 0);
    packet.resize(size < 0 ? 0 : qsizetype(size));
    return packet;
  }

private:
  int m_socket = -1;
  bool m_bound = false;
};

unsigned At(const QByteArray& packet, int at) { return static_cast<unsigned char>(packet[at]); }
unsigned Sequence(const QByteArray& packet) { return At(packet, 111); }
unsigned Options(const QByteArray& packet) { return At(packet, 112); }
unsigned Level(const QByteArray& packet, int channel) { return At(packet, 125 + channel); }
QByteArray Cid(const QByteArray& packet) { return packet.mid(22, 16); }

} // namespace

// What the program sends as sACN, read back by a socket of the test's on loopback; the
// packets' layout is checked by other decoders in tst_sacnwire.
class tst_Sacn : public QObject {
  Q_OBJECT

  QTemporaryDir m_config;

private slots:
  void initTestCase() {
    QVERIFY(m_config.isValid());
    QVERIFY2(EnterPrivateNetwork(), "no network namespace of the test's own");
    // The source ids are kept in the test's own settings folder.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
  }

  void settings_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("universe");
    QTest::addColumn<int>("channel");
    QTest::newRow("word alone") << "sacn" << true << "" << 1 << 1;
    QTest::newRow("empty") << "sacn:" << true << "" << 1 << 1;
    QTest::newRow("host") << "sacn:10.0.0.9" << true << "10.0.0.9" << 1 << 1;
    QTest::newRow("host, universe") << "sacn:node.local:7" << true << "node.local" << 7 << 1;
    QTest::newRow("all") << "sacn:127.0.0.1:63999:512" << true << "127.0.0.1" << 63999 << 512;
    QTest::newRow("multicast universe") << "sacn::2:10" << true << "" << 2 << 10;
    QTest::newRow("universe 0") << "sacn::0" << false << "" << 0 << 0;
    QTest::newRow("universe too high") << "sacn::64000" << false << "" << 0 << 0;
    QTest::newRow("channel 0") << "sacn::1:0" << false << "" << 0 << 0;
    QTest::newRow("channel 513") << "sacn::1:513" << false << "" << 0 << 0;
    QTest::newRow("more fields") << "sacn::1:1:1" << false << "" << 0 << 0;
    QTest::newRow("letters") << "sacn::one" << false << "" << 0 << 0;
    QTest::newRow("other scheme") << "sacnx:1" << false << "" << 0 << 0;
  }
  void settings() {
    QFETCH(QString, setting);
    QFETCH(bool, taken);
    const auto parsed = ParseSacnSetting(setting.toStdString());
    QCOMPARE(parsed.has_value(), taken);
    QCOMPARE(SacnOutputKind().Parses(setting.toStdString()), taken);
    if (!taken)
      return;
    QTEST(QString::fromStdString(parsed->host), "host");
    QTEST(int(parsed->universe), "universe");
    QTEST(int(parsed->channel), "channel");
  }

  void multicastGroupOfAUniverse() {
    QCOMPARE(E131MulticastGroup(1), 0xefff0001u);
    QCOMPARE(E131MulticastGroup(0x1234), 0xefff1234u);
  }

  // Each write is a packet of the whole universe, the byte on its channels; the sequence
  // counts up; closing sends three packets marked terminated.
  void writesArrive() {
    LoopbackNode node("127.0.77.1");
    QVERIFY(node.Bound());
    {
      auto backend = SacnOutputKind().OpenWith("sacn:127.0.77.1:5:3", {{"dmx-level", "200"}});
      QCOMPARE(backend->Facts().device, std::string("127.0.77.1"));
      QCOMPARE(backend->Facts().kind, &SacnOutputKind());
      backend->WriteData(0x05);
      const QByteArray first = node.Receive();
      QCOMPARE(first.size(), qsizetype(E131_PACKET_SIZE));
      QCOMPARE((At(first, 113) << 8) | At(first, 114), 5u);
      QCOMPARE(At(first, 108), 100u); // priority
      QCOMPARE(Level(first, 2), 0u);
      QCOMPARE(Level(first, 3), 200u);
      QCOMPARE(Level(first, 4), 0u);
      QCOMPARE(Level(first, 5), 200u);
      QCOMPARE(Level(first, 11), 0u);
      QCOMPARE(Options(first), 0u);
      backend->WriteData(0);
      const QByteArray zero = node.Receive();
      QCOMPARE(Sequence(zero), (Sequence(first) + 1) % 256);
      QCOMPARE(Level(zero, 3), 0u);
      QCOMPARE(Cid(zero), Cid(first));
    }
    // Before the end, the idle frame may have been sent again.
    int terminated = 0;
    for (QByteArray packet = node.Receive(); !packet.isEmpty(); packet = node.Receive(300)) {
      QCOMPARE(Options(packet), terminated ? 0x40u : Options(packet));
      QCOMPARE(Level(packet, 3), 0u);
      terminated += Options(packet) == 0x40;
    }
    QCOMPARE(terminated, 3);
  }

  // With nothing written the frame is sent again, so that a receiver keeps the source.
  void theFrameIsSentAgainWhileIdle() {
    LoopbackNode node("127.0.77.2");
    QVERIFY(node.Bound());
    auto backend = SacnOutputKind().Open("sacn:127.0.77.2");
    backend->WriteData(0x80);
    const QByteArray written = node.Receive();
    const QByteArray again = node.Receive(2000);
    QVERIFY2(!again.isEmpty(), "nothing within two seconds of the write");
    QCOMPARE(Level(again, 8), 255u);
    QCOMPARE(Sequence(again), (Sequence(written) + 1) % 256);
  }

  // The source id of a universe stays the same from one start to the next; another
  // universe has its own.
  void theSourceIdIsKept() {
    LoopbackNode node("127.0.77.3");
    QVERIFY(node.Bound());
    QByteArray cids[3];
    const char* settings[3] = {"sacn:127.0.77.3:9", "sacn:127.0.77.3:9", "sacn:127.0.77.3:10"};
    for (int start = 0; start < 3; ++start) {
      auto backend = SacnOutputKind().Open(settings[start]);
      backend->WriteData(1);
      cids[start] = Cid(node.Receive());
      backend.reset();
      while (!node.Receive(200).isEmpty()) {
      }
    }
    QCOMPARE(cids[0], cids[1]);
    QVERIFY(cids[0] != cids[2]);
    QVERIFY(cids[0] != QByteArray(16, 0));
    QVERIFY(QFile::exists(m_config.path() + "/bairo/sacn/universe-9.cid"));
  }

  void anUnknownHostIsAbsent() {
    try {
      SacnOutputKind().Open("sacn:no-such-host.invalid");
      QFAIL("opened");
    } catch (const OutputError& error) {
      QCOMPARE(error.reason(), OutputError::Reason::Absent);
      QCOMPARE(error.device(), std::string("no-such-host.invalid"));
    }
  }
};

QTEST_GUILESS_MAIN(tst_Sacn)
#include "tst_sacn.moc"
