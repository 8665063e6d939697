// SPDX-License-Identifier: MIT
#pragma once

// A real olad for tests and benchmarks: a configuration folder of its own, its RPC and web
// ports free ports of the loopback, every plugin off but E1.31 (input ports on loopback)
// and the dummy device. olad refuses to run as root, so a test run as root starts it as
// nobody. The universes' levels are read from its web server's /get_dmx.

#include "port/testing/freeport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class OlaDaemon {
public:
  // patches: ola-port.conf's lines, "11-1-I-0 = 4" (E1.31's first input port to universe
  // 4), "1-1-O-0 = 5" (the dummy device's output port to universe 5).
  // rpcPort 0: a free one. olad's usual 9010 suits a private network, where libola's
  // clients that know no other port reach it.
  explicit OlaDaemon(const QByteArray& patches = {}, std::uint16_t rpcPort = 0)
      : m_rpcPort(rpcPort ? rpcPort : FreeLoopbackPort()), m_httpPort(FreeLoopbackPort()) {
    const QString folder = m_folder.path();
    const char* off[] = {"artnet", "dmx4linux", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst",
                         "nanoleaf", "opendeck", "opendmx", "openpixelcontrol", "osc", "pathport", "renard",
                         "sandnet", "shownet", "spi", "stageprofi", "uartdmx", "usbdmx", "usbpro", "e133"};
    for (const char* plugin : off)
      Write("ola-" + QString(plugin) + ".conf", "enabled = false\n");
    Write("ola-dummy.conf", "enabled = true\n");
    Write("ola-e131.conf", "enabled = true\nip = 127.0.0.1\nuse_rev2 = false\ninput_ports = 2\n"
                           "output_ports = 0\nignore_preview = true\nprepend_hostname = true\n");
    Write("ola-port.conf", patches);
    for (const QByteArray& line : patches.split('\n'))
      if (const qsizetype equals = line.indexOf('='); equals > 0)
        m_patchedUniverses << line.mid(equals + 1).trimmed().toInt();
    Start();
  }
  ~OlaDaemon() { Stop(); }
  OlaDaemon(const OlaDaemon&) = delete;
  OlaDaemon& operator=(const OlaDaemon&) = delete;

  std::uint16_t RpcPort() const { return m_rpcPort; }
  // Whether it answers on its ports.
  bool Ready() const { return m_ready; }
  QString Log() const {
    QFile file(m_folder.path() + "/olad.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  void Start() {
    m_process.setProgram("olad");
    m_process.setArguments({"-c", m_folder.path(), "--rpc-port", QString::number(m_rpcPort), "-p",
                            QString::number(m_httpPort), "--no-register-with-dns-sd", "-l", "3"});
    m_process.setStandardOutputFile(m_folder.path() + "/olad.log", QIODevice::Append);
    m_process.setStandardErrorFile(m_folder.path() + "/olad.log", QIODevice::Append);
    if (::geteuid() == 0) {
      (void)::chown(m_folder.path().toLocal8Bit().constData(), 65534, 65534);
      for (const QString& name : QDir(m_folder.path()).entryList(QDir::Files))
        (void)::chown((m_folder.path() + "/" + name).toLocal8Bit().constData(), 65534, 65534);
      m_process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
          ::_exit(100);
      });
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_folder.path());
    m_process.setProcessEnvironment(environment);
    m_process.start();
    m_ready = false;
    // olad answers on its ports before its plugins start: ready once every patched
    // universe is there too, so that a program's first packets find the E1.31 input.
    for (int tries = 0; tries < 200 && !m_ready && m_process.state() != QProcess::NotRunning; ++tries) {
      m_ready = Accepts(m_rpcPort) && Accepts(m_httpPort) && HasPatchedUniverses();
      if (!m_ready)
        QThread::msleep(50);
    }
  }

  void Stop() {
    if (m_process.state() == QProcess::NotRunning)
      return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
      m_process.kill();
    m_process.waitForFinished(5000);
  }

  // The levels of a universe's 512 channels as olad holds them; empty for a universe it
  // does not know.
  QList<int> Levels(unsigned universe) const {
    const QByteArray reply = HttpGet("/get_dmx?u=" + QByteArray::number(universe));
    const QJsonArray dmx = QJsonDocument::fromJson(reply).object().value("dmx").toArray();
    QList<int> levels;
    for (const QJsonValue& level : dmx)
      levels << level.toInt();
    return levels;
  }

private:
  static int Connect(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(socket);
      return -1;
    }
    return socket;
  }

  static bool Accepts(std::uint16_t port) {
    const int socket = Connect(port);
    if (socket >= 0)
      ::close(socket);
    return socket >= 0;
  }

  bool HasPatchedUniverses() const {
    const QJsonArray universes =
        QJsonDocument::fromJson(HttpGet("/json/universe_plugin_list")).object().value("universes").toArray();
    for (const int patched : m_patchedUniverses)
      if (std::none_of(universes.begin(), universes.end(),
                       [patched](const QJsonValue& universe) { return universe.toObject().value("id").toInt() == patched; }))
        return false;
    return true;
  }

  // The body of a GET from the web server.
  QByteArray HttpGet(const QByteArray& path) const {
    const int socket = Connect(m_httpPort);
    if (socket < 0)
      return {};
    const QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::write(socket, request.constData(), std::size_t(request.size()));
    QByteArray reply;
    char buffer[4096];
    for (ssize_t got; (got = ::read(socket, buffer, sizeof buffer)) > 0;)
      reply.append(buffer, qsizetype(got));
    ::close(socket);
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
  }

  void Write(const QString& name, const QByteArray& text) {
    QFile file(m_folder.path() + "/" + name);
    if (file.open(QIODevice::WriteOnly))
      file.write(text);
  }

  QTemporaryDir m_folder;
  std::uint16_t m_rpcPort;
  std::uint16_t m_httpPort;
  QProcess m_process;
  QList<int> m_patchedUniverses;
  bool m_ready = false;
};
