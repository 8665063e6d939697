// SPDX-License-Identifier: MIT
// What a write costs on the DMX outputs, each beside its floor, in one private network
// namespace (its loopback and olad its own), rounds by turns:
//  - sacn: a byte to its packet on the loopback, against a bare send(2) loop of a packet of
//    the same size on a connected socket;
//  - ola: a byte to olad through the ola: output (each write waits for olad's answer),
//    against libola's own streaming client as OLA's example client uses it (no answer).
// Prints nanoseconds per write and the ratios.
#include "port/dmx/testing/oladaemon.h"
#include "port/dmx/testing/privatenetwork.h"
#include "port/ola/olaoutput.h"
#include "port/sacn/sacnoutput.h"
#include "rounds.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cstdio>
#include <ola/DmxBuffer.h>
#include <ola/Logging.h>
#include <ola/client/StreamingClient.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr long WRITES = 2000;
constexpr int ROUNDS = 15;

// A socket bound where the packets go, so that they are taken, never refused.
int Receiver(const char* address) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(5568);
  ::inet_pton(AF_INET, address, &where.sin_addr);
  const int size = 1 << 22;
  ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::bind(receiver, reinterpret_cast<sockaddr*>(&where), sizeof where);
  return receiver;
}

void Drain(int receiver) {
  char packet[700];
  while (::recv(receiver, packet, sizeof packet, MSG_DONTWAIT) > 0) {
  }
}

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& floor) {
  const double mine = Median(ours);
  const double bare = Median(floor);
  std::printf("%-5s %10.0f ns per write, floor %10.0f ns, ratio %.2f\n", what, mine, bare, mine / bare);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  char folder[] = "/tmp/bench_dmx_write-XXXXXX";
  if (!::mkdtemp(folder) || !EnterPrivateNetwork()) {
    std::fprintf(stderr, "bench_dmx_write: no private network namespace (root, or user namespaces)\n");
    return 1;
  }
  ::setenv("XDG_CONFIG_HOME", folder, 1);

  // sACN.
  const int receiver = Receiver("127.0.0.1");
  std::unique_ptr<IPortBackend> sacn = SacnOutputKind().Open("sacn:127.0.0.1:1");
  const int bare = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in node{};
  node.sin_family = AF_INET;
  node.sin_port = htons(5568);
  ::inet_pton(AF_INET, "127.0.0.1", &node.sin_addr);
  ::connect(bare, reinterpret_cast<sockaddr*>(&node), sizeof node);
  std::vector<unsigned char> packet(638, 0);
  std::vector<double> ours, floor;
  for (int round = 0; round < ROUNDS; ++round) {
    ours.push_back(NanosecondsPerWrite(WRITES, [&](std::uint8_t byte) { sacn->WriteData(byte); }));
    Drain(receiver);
    floor.push_back(NanosecondsPerWrite(WRITES, [&](std::uint8_t byte) {
      packet[126] = byte;
      (void)!::send(bare, packet.data(), packet.size(), 0);
    }));
    Drain(receiver);
  }
  Report("sacn", ours, floor);
  sacn.reset();

  // OLA, on olad's usual port, which libola's streaming client reaches by default.
  OlaDaemon ola("1-1-O-0 = 1\n", 9010);
  if (!ola.Ready()) {
    std::fprintf(stderr, "bench_dmx_write: olad did not start (apt install ola)\n%s", qPrintable(ola.Log()));
    return 1;
  }
  std::unique_ptr<IPortBackend> output = OlaOutputKind().OpenWith("ola:1", {{"ola-port", "9010"}});
  ola::InitLogging(ola::OLA_LOG_WARN, ola::OLA_LOG_STDERR);
  ola::client::StreamingClient streaming((ola::client::StreamingClient::Options()));
  if (!streaming.Setup()) {
    std::fprintf(stderr, "bench_dmx_write: libola's client reached no olad\n");
    return 1;
  }
  ola::DmxBuffer buffer;
  buffer.Blackout();
  ours.clear();
  floor.clear();
  for (int round = 0; round < ROUNDS; ++round) {
    ours.push_back(NanosecondsPerWrite(WRITES / 4, [&](std::uint8_t byte) { output->WriteData(byte); }));
    floor.push_back(NanosecondsPerWrite(WRITES / 4, [&](std::uint8_t byte) {
      for (unsigned line = 0; line < 8; ++line)
        buffer.SetChannel(line, (byte >> line) & 1 ? 255 : 0);
      streaming.SendDmx(1, buffer);
    }));
  }
  Report("ola", ours, floor);
  streaming.Stop();
  return 0;
}
