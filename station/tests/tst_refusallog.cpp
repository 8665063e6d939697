// SPDX-License-Identifier: MIT
#include "station/refusallog.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const StationRefusal NOT_A_BYTE{"set: not a byte: '256'", "set: not a byte"};
const StationRefusal NOT_A_BYTE_EITHER{"set: not a byte: '300'", "set: not a byte"};
const StationRefusal NO_LINE{"line '9': the lines are 0 to 7", "line: the lines are 0 to 7"};

QStringList Lines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines)
    list << QString::fromStdString(line);
  return list;
}

} // namespace

class TestRefusalLog : public QObject {
  Q_OBJECT

private slots:
  // A flood of one kind: the first said, the rest one line with their count once they stop.
  void aFloodIsSaidOnceWithItsCount() {
    RefusalLog log;
    const auto start = RefusalLog::Clock::now();
    QStringList said = Lines(log.Refuse(NOT_A_BYTE, start));
    for (int at = 1; at < 5000; ++at)
      said << Lines(log.Refuse(at % 2 ? NOT_A_BYTE_EITHER : NOT_A_BYTE, start + at * 100us));
    const auto last = start + 4999 * 100us;
    said << Lines(log.Due(last + 999ms));
    QCOMPARE(said, QStringList{"refused: set: not a byte: '256'"});
    said << Lines(log.Due(last + 1s));
    QCOMPARE(said, (QStringList{"refused: set: not a byte: '256'",
                                "refused 4999 more like it, the last: set: not a byte: '300'"}));
    QVERIFY(log.Due(last + 5s).empty());
  }

  // Another kind ends the count; one after a quiet second is said at once.
  void anotherKindOrAQuietSecondIsSaidAtOnce() {
    RefusalLog log;
    const auto start = RefusalLog::Clock::now();
    QStringList said = Lines(log.Refuse(NOT_A_BYTE, start));
    said << Lines(log.Refuse(NOT_A_BYTE, start + 10ms));
    said << Lines(log.Refuse(NO_LINE, start + 20ms));
    said << Lines(log.Refuse(NO_LINE, start + 2s));
    QCOMPARE(said, (QStringList{"refused: set: not a byte: '256'",
                                "refused 1 more like it, the last: set: not a byte: '256'",
                                "refused: line '9': the lines are 0 to 7",
                                "refused: line '9': the lines are 0 to 7"}));
  }

  // A flood that never stops is counted a minute at a time.
  void aFloodWithoutEndIsCountedEveryMinute() {
    RefusalLog log;
    const auto start = RefusalLog::Clock::now();
    QStringList said = Lines(log.Refuse(NOT_A_BYTE, start));
    for (int at = 1; at <= 1500; ++at) {
      const auto now = start + at * 100ms;
      said << Lines(log.Refuse(NOT_A_BYTE, now)) << Lines(log.Due(now));
    }
    // The count runs from the first repeat, 0.1 s in, to the minute after it.
    QCOMPARE(said.size(), 3);
    QCOMPARE(said[1], "refused 601 more like it, the last: set: not a byte: '256'");
  }
};

QTEST_APPLESS_MAIN(TestRefusalLog)
#include "tst_refusallog.moc"
