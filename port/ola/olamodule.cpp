// SPDX-License-Identifier: MIT
#include "olamodule.h"

#include <ola/DmxBuffer.h>
#include <ola/Logging.h>
#include <ola/client/ClientWrapper.h>
#include <ola/client/OlaClient.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <cstring>
#include <memory>
#include <string>

// OLA's full client, not its streaming one: each write waits for olad's answer, so the last
// levels are with olad before the program closes the connection and ends, and a daemon
// that went away is known at the write that found it gone.
struct BairoOlaClient {
  std::unique_ptr<ola::network::TCPSocket> socket;
  ola::io::SelectServer server;
  std::unique_ptr<ola::client::OlaClient> client;
};

namespace {

// libola's own messages (a refused connection, a closed socket) would reach the
// terminal beside ours: the program says what happened itself.
void Quiet() {
  static const bool initialised = [] { return ola::InitLogging(ola::OLA_LOG_NONE, ola::OLA_LOG_STDERR); }();
  (void)initialised;
}

// Runs the client's loop until done is set or two seconds pass.
void RunUntil(ola::io::SelectServer& server, const bool& done) {
  bool late = false;
  const ola::thread::timeout_id timeout = server.RegisterSingleTimeout(
      2000, ola::NewSingleCallback(
                +[](ola::io::SelectServer* waiting, bool* expired) {
                  *expired = true;
                  waiting->Terminate();
                },
                &server, &late));
  if (!done)
    server.Run();
  if (!late)
    server.RemoveTimeout(timeout);
}

} // namespace

extern "C" BairoOlaClient* bairo_ola_connect(unsigned short port) {
  Quiet();
  auto connection = std::make_unique<BairoOlaClient>();
  connection->socket.reset(ola::network::TCPSocket::Connect(
      ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port)));
  if (!connection->socket)
    return nullptr;
  connection->client = std::make_unique<ola::client::OlaClient>(connection->socket.get());
  if (!connection->client->Setup())
    return nullptr;
  // No close handler: one that never runs is never freed. olad gone fails the write in
  // progress, whose answer then never comes, at most RunUntil's wait later.
  connection->server.AddReadDescriptor(connection->socket.get());
  return connection.release();
}

extern "C" int bairo_ola_send(BairoOlaClient* connection, unsigned universe, const unsigned char* levels,
                              unsigned count) {
  const ola::DmxBuffer buffer(levels, count);
  bool done = false;
  bool sent = false;
  connection->client->SendDMX(
      universe, buffer,
      ola::client::SendDMXArgs(ola::NewSingleCallback(
          +[](ola::io::SelectServer* waiting, bool* finished, bool* success, const ola::client::Result& result) {
            *success = result.Success();
            *finished = true;
            waiting->Terminate();
          },
          &connection->server, &done, &sent)));
  RunUntil(connection->server, done);
  return sent ? 1 : 0;
}

extern "C" void bairo_ola_close(BairoOlaClient* connection) {
  if (connection == nullptr)
    return;
  connection->server.RemoveReadDescriptor(connection->socket.get());
  connection->client->Stop();
  delete connection;
}

extern "C" int bairo_ola_universes(unsigned short port, char* text, unsigned capacity) {
  Quiet();
  auto socket = std::unique_ptr<ola::network::TCPSocket>(ola::network::TCPSocket::Connect(
      ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port)));
  if (!socket)
    return -1;
  ola::io::SelectServer server;
  ola::client::OlaClient client(socket.get());
  if (!client.Setup())
    return -1;
  server.AddReadDescriptor(socket.get());
  std::string lines;
  bool answered = false;
  client.FetchUniverseList(ola::NewSingleCallback(
      +[](ola::io::SelectServer* waiting, std::string* listed, bool* success, const ola::client::Result& result,
          const std::vector<ola::client::OlaUniverse>& universes) {
        *success = result.Success();
        for (const ola::client::OlaUniverse& universe : universes)
          *listed += std::to_string(universe.Id()) + "\t" + universe.Name() + "\n";
        waiting->Terminate();
      },
      &server, &lines, &answered));
  // A daemon that takes the connection but never answers is not waited on for long.
  server.RegisterSingleTimeout(2000, ola::NewSingleCallback(&server, &ola::io::SelectServer::Terminate));
  server.Run();
  server.RemoveReadDescriptor(socket.get());
  client.Stop();
  if (!answered)
    return -1;
  const std::size_t size = std::min<std::size_t>(lines.size(), capacity ? capacity - 1 : 0);
  std::memcpy(text, lines.data(), size);
  if (capacity)
    text[size] = 0;
  return static_cast<int>(size);
}
