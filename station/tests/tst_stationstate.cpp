// SPDX-License-Identifier: MIT
#include "station/stationstate.h"

#include <QTest>

namespace {

QStringList Payloads(const std::vector<StationMessage>& batch) {
  QStringList payloads;
  for (const StationMessage& message : batch)
    payloads << QString::fromStdString(message.topic.substr(std::string("bairo/lab/").size()) + "=" +
                                       message.payload);
  return payloads;
}

} // namespace

class TestStationState : public QObject {
  Q_OBJECT

private slots:
  // Writes while a batch waits to be written only change the byte; the next batch is the
  // difference to the latest byte, however many writes came between.
  void whileABatchWaitsOnlyTheLatestByteGoesNext() {
    StationState state("lab", std::nullopt);
    state.Connected();
    QVERIFY(state.TakeBatch().empty()); // offline
    state.Write(1);
    state.SetOnline(true);
    const std::vector<StationMessage> first = state.TakeBatch();
    QCOMPARE(first.size(), 9u); // the whole state
    for (std::uint8_t byte = 2; byte < 200; ++byte)
      state.Write(byte);
    state.Write(3);
    QVERIFY(state.TakeBatch().empty());
    for (int id = 1; id < 9; ++id)
      QVERIFY(!state.Sent(id));
    QVERIFY(state.Sent(9));
    QCOMPARE(Payloads(state.TakeBatch()), (QStringList{"state=3", "line/1/state=ON"}));
    QVERIFY(state.TakeBatch().empty());
  }

  // An acknowledgement of a QoS 1 message is not a state message written.
  void anAcknowledgementIsNoStateWritten() {
    StationState state("lab", 0);
    state.Connected();
    state.SetOnline(true);
    QCOMPARE(state.TakeBatch().size(), 9u);
    state.Awaiting(40);
    for (int id = 1; id <= 8; ++id)
      QVERIFY(!state.Sent(id));
    QVERIFY(!state.Sent(40));
    state.Write(1);
    QVERIFY(state.TakeBatch().empty());
    QVERIFY(state.Sent(9));
    QCOMPARE(Payloads(state.TakeBatch()), (QStringList{"state=1", "line/0/state=ON"}));
  }

  // A message the client would not take, and a new connection, open the way again.
  void aRefusedMessageOrANewConnectionLeavesNothingWaiting() {
    StationState state("lab", 5);
    state.Connected();
    state.SetOnline(true);
    QCOMPARE(state.TakeBatch().size(), 9u);
    for (int message = 0; message < 9; ++message)
      state.NotTaken();
    state.Write(4);
    QCOMPARE(Payloads(state.TakeBatch()), (QStringList{"state=4", "line/0/state=OFF"}));
    state.Write(6);
    QVERIFY(state.SetOnline(false));
    state.Connected();
    QVERIFY(!state.SetOnline(true));
    QCOMPARE(state.TakeBatch().size(), 9u);
  }
};

QTEST_APPLESS_MAIN(TestStationState)
#include "tst_stationstate.moc"
