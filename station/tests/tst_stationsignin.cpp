// SPDX-License-Identifier: MIT
// A station meeting a broker behind TLS or a password, against a real Mosquitto broker
// with certificates the test makes: what it says when it cannot get in, and how it ends.
#include "servedstation.h"
#include "station/testing/mosquittobroker.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

using namespace std::chrono_literals;

class TestStationSignIn : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<MosquittoBroker> m_broker;
  std::string m_files;

  bool OpenSsl(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(m_folder->path());
    process.start("openssl", arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
  }
  // An authority of the test's own, NAME.pem and NAME.key.
  bool MakeAuthority(const QString& name) {
    return OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                    name + ".pem", "-days", "2", "-subj", "/CN=bairo test authority " + name});
  }
  // broker.pem and broker.key, signed by the authority, for the address in the names, valid
  // for days (-1: expired).
  bool MakeBrokerCertificate(const QString& authority, const QString& address, int days) {
    std::ofstream(m_files + "/names") << "subjectAltName=IP:" << address.toStdString() << "\n";
    return OpenSsl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out", "broker.csr",
                    "-subj", "/CN=" + address}) &&
           OpenSsl({"x509", "-req", "-in", "broker.csr", "-CA", authority + ".pem", "-CAkey", authority + ".key",
                    "-CAcreateserial", "-out", "broker.pem", "-days", QString::number(days), "-extfile", "names"});
  }
  // The broker on a TLS listener of its own as well; its address.
  std::string StartTlsBroker() {
    const int tlsPort = FreeLoopbackPort();
    m_broker.reset();
    m_broker = std::make_unique<MosquittoBroker>(
        m_files, "allow_anonymous true\nlistener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + m_files +
                     "/ca.pem\ncertfile " + m_files + "/broker.pem\nkeyfile " + m_files + "/broker.key\n");
    return m_broker->Running() ? "mqtts://127.0.0.1:" + std::to_string(tlsPort) : std::string();
  }

private slots:
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_files = m_folder->path().toStdString();
    m_broker = std::make_unique<MosquittoBroker>(m_files);
    QVERIFY2(m_broker->Running(), "mosquitto did not start");
  }
  void cleanup() {
    m_broker.reset();
    m_folder.reset();
  }

  // A broker behind TLS, its certificate signed by an authority of the test's own: reached
  // with that authority's file.
  void aTlsBrokerIsReachedWithItsAuthority() {
    QVERIFY(MakeAuthority("ca"));
    QVERIFY(MakeBrokerCertificate("ca", "127.0.0.1", 2));
    const std::string address = StartTlsBroker();
    QVERIFY(!address.empty());
    MqttTestClient client(m_broker->Port());
    client.Subscribe("bairo/#");
    ServedStation station(address, "tls", [&](StationConfig& config) { config.caFile = m_files + "/ca.pem"; });
    QVERIFY2(client.WaitFor("bairo/tls/available", "online"), qPrintable(station.Log()));
    client.Publish("bairo/tls/set", "0x55");
    QVERIFY(station.WaitForBytes({0x55}));
    QVERIFY(client.WaitFor("bairo/tls/state", "85"));
  }

  // Each reason a TLS connection fails, said once in its own words while the station
  // keeps trying (a broker's certificate may be renewed).
  void aTlsFailureSaysWhyOnce_data() {
    QTest::addColumn<QString>("signedBy");
    QTest::addColumn<QString>("madeOutFor");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("trusted"); // the authority file, empty for the system's
    QTest::addColumn<QString>("said");
    QTest::newRow("another authority") << "ca" << "127.0.0.1" << 2 << "other.pem"
                                       << "is not signed by the authority in";
    QTest::newRow("the system's authorities") << "ca" << "127.0.0.1" << 2 << ""
                                              << "is not signed by an authority the system trusts";
    QTest::newRow("another name") << "ca" << "127.0.0.2" << 2 << "ca.pem"
                                  << "is made out for another name than 127.0.0.1";
    QTest::newRow("expired") << "ca" << "127.0.0.1" << -1 << "ca.pem" << "has expired";
  }
  void aTlsFailureSaysWhyOnce() {
    QFETCH(QString, signedBy);
    QFETCH(QString, madeOutFor);
    QFETCH(int, days);
    QFETCH(QString, trusted);
    QFETCH(QString, said);
    QVERIFY(MakeAuthority("ca") && MakeAuthority("other"));
    QVERIFY(MakeBrokerCertificate(signedBy, madeOutFor, days));
    const std::string address = StartTlsBroker();
    QVERIFY(!address.empty());
    ServedStation station(address, "tls", [&](StationConfig& config) {
      config.caFile = trusted.isEmpty() ? "" : m_files + "/" + trusted.toStdString();
    });
    QVERIFY2(QTest::qWaitFor([&] { return station.Log().contains(said); }, 10000), qPrintable(station.Log()));
    // Tried again and again, said once.
    QTest::qWait(1000);
    QCOMPARE(station.LogLines().filter("cannot reach").size(), 1);
  }

  // An authority file that cannot be used is a setting to mend: said, and no connection.
  void anAuthorityFileThatCannotBeUsedEndsTheStation_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << "missing.pem" << "missing.pem: No such file or directory";
    QTest::newRow("not PEM") << "ca.der" << "holds no certificate in PEM form";
  }
  void anAuthorityFileThatCannotBeUsedEndsTheStation() {
    QFETCH(QString, file);
    QFETCH(QString, said);
    QVERIFY(MakeAuthority("ca"));
    QVERIFY(OpenSsl({"x509", "-in", "ca.pem", "-outform", "der", "-out", "ca.der"}));
    QProcess station;
    StartServe(station, m_folder->path(),
               {"--mqtt-broker", "mqtts://127.0.0.1:" + QString::number(FreeLoopbackPort()),
                "--mqtt-ca-file", m_folder->path() + "/" + file});
    QVERIFY(station.waitForFinished(10000));
    QCOMPARE(station.exitCode(), 2);
    const QString error = QString::fromUtf8(station.readAllStandardError());
    QVERIFY2(error.contains(said) && error.contains("mqtt-ca-file"), qPrintable(error));
  }

  // A broker that wants a user and a password: the station with the password file is let
  // in; a wrong password is a setting to mend, said once, and the station ends.
  void aPasswordFileLetsTheStationIn() {
    QCOMPARE(QProcess::execute("mosquitto_passwd",
                               {"-b", "-c", QString::fromStdString(m_files + "/passwords"), "lamp", "s3cret"}),
             0);
    m_broker.reset();
    m_broker = std::make_unique<MosquittoBroker>(m_files, "allow_anonymous false\npassword_file " + m_files +
                                                              "/passwords\n");
    QVERIFY(m_broker->Running());
    MqttTestClient client(m_broker->Port(), "lamp", "s3cret");
    client.Subscribe("bairo/#");
    for (const auto& [password, admitted] : {std::pair{"s3cret", true}, {"wrong", false}}) {
      std::ofstream(m_files + "/station-password") << password << "\n";
      QProcess station;
      QProcessEnvironment extra;
      extra.insert("BAIRO_MQTT_PASSWORD_FILE", QString::fromStdString(m_files + "/station-password"));
      StartServe(station, m_folder->path(),
                 {"--mqtt-broker", QString::fromStdString(m_broker->Address()), "--mqtt-name",
                  admitted ? "in" : "out", "--mqtt-user", "lamp"},
                 extra);
      const std::string available = std::string("bairo/") + (admitted ? "in" : "out") + "/available";
      if (admitted) {
        QVERIFY(client.WaitFor(available, "online"));
        station.terminate();
        QVERIFY(station.waitForFinished(5000));
        continue;
      }
      QVERIFY(station.waitForFinished(10000));
      QCOMPARE(station.exitCode(), 2);
      const QString error = QString::fromUtf8(station.readAllStandardError());
      QCOMPARE(error.count("refused"), 1);
      QVERIFY2(error.contains("mqtt-password-file"), qPrintable(error));
      QCOMPARE(client.Latest(available), std::string());
    }
  }
};

QTEST_GUILESS_MAIN(TestStationSignIn)
#include "tst_stationsignin.moc"
