// SPDX-License-Identifier: MIT
#include "envelope/envelope.h"

#include <QtTest>
#include <bit>
#include <cstdio>
#include <random>

using namespace std::chrono_literals;

namespace {

// Both lists are kept as plain text so that a table row can state the expected run in one string,
// and a mismatch prints the whole sequence.
struct Played {
  QString writes; // "ms:byte" in hex, in order
  QString acts;   // "ms Dn rule what"
};

void Append(QString& list, const QString& item) { list += (list.isEmpty() ? "" : " ") + item; }

// Bytes of one call share its moment and keep their order, so a switch-over within one millisecond
// reads "100:00 100:02". An empty vector adds nothing to the list.
void Record(Played& played, EnvelopeMoment at, const std::vector<std::uint8_t>& bytes) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at).count();
  for (const std::uint8_t byte : bytes)
    Append(played.writes, QString("%1:%2").arg(ms).arg(byte, 2, 16, QChar('0')));
}

// Plays asks "ms:byte ..." on a clock that moves only as the envelope's next change and
// the asks say, as a run's timer and writers would.
Played Play(const EnvelopeRules& rules, const QString& asks) {
  // A fresh envelope for each call, so no on or off times carry over from another row.
  CEnvelope envelope(rules);
  Played played;
  const auto advanceTo = [&](EnvelopeMoment until) {
    // NextChange is read again after each Advance, since carrying out one change can set up
    // another. The comparison is strict: a change due exactly at the ask's moment is left to that
    // Ask.
    for (auto next = envelope.NextChange(); next && *next < until; next = envelope.NextChange())
      Record(played, *next, envelope.Advance(*next));
  };
  for (const QString& ask : asks.split(' ', Qt::SkipEmptyParts)) {
    const EnvelopeMoment at = std::chrono::milliseconds(ask.section(':', 0, 0).toLongLong());
    advanceTo(at);
    // The byte is read as hex, so "100:81" asks for D0 and D7 at 100 ms.
    Record(played, at, envelope.Ask(static_cast<std::uint8_t>(ask.section(':', 1, 1).toUInt(nullptr, 16)), at));
  }
  // Plays out what is still waiting after the last ask, such as the 150:02 write of a row whose
  // last ask came at 100 ms.
  advanceTo(24h);
  // The acts are taken once, after the whole run. They carry their own moments, so their text does
  // not depend on when they are fetched.
  for (const EnvelopeAct& act : envelope.TakeActs())
    Append(played.acts, QString("%1 D%2 %3 %4")
                            .arg(std::chrono::duration_cast<std::chrono::milliseconds>(act.at).count())
                            .arg(act.line)
                            .arg(RuleName(act.rule))
                            .arg(ActName(act.what)));
  return played;
}

} // namespace

// Most cases are rows of text played through Play. The random test instead checks the written
// bytes against a small model of its own, and the last two drive an envelope by hand to see its
// state between asks.
class tst_Envelope : public QObject {
  Q_OBJECT

private slots:
  // The first four columns are settings as a user writes them, the fifth is the input, and the
  // last two are what Play must return.
  void playsAsksAgainstTheRules_data() {
    QTest::addColumn<QString>("maxOn");
    QTest::addColumn<QString>("interlock");
    QTest::addColumn<QString>("gap");
    QTest::addColumn<QString>("minOff");
    QTest::addColumn<QString>("asks");
    QTest::addColumn<QString>("writes");
    QTest::addColumn<QString>("acts");

    QTest::newRow("no rules: every write as asked")
        << "none" << "none" << "0" << "none" << "0:01 100:03 200:00" << "0:01 100:03 200:00" << "";
    QTest::newRow("max-on switches a held line off on time")
        << "200ms" << "none" << "0" << "none" << "0:01 1000:00" << "0:01 200:00 1000:00" << "200 D0 max-on off";
    // The ask for off at 1000 ends the cut, so the on at 1010 starts a new count: 1010 + 200 =
    // 1210.
    QTest::newRow("max-on with a repeat: each pass's on is cut")
        << "200ms" << "none" << "0" << "none" << "0:01 1000:00 1010:01 2010:00"
        << "0:01 200:00 1000:00 1010:01 1210:00 2010:00" << "200 D0 max-on off 1210 D0 max-on off";
    // The repeated on at 100 does not restart the count, and the one at 300 is written with the
    // line masked out, as 300:00.
    QTest::newRow("max-on: writing the line on again does not switch it back on")
        << "200ms" << "none" << "0" << "none" << "0:01 100:01 300:01 400:00"
        << "0:01 100:01 200:00 300:00 400:00" << "200 D0 max-on off";
    QTest::newRow("max-on per line leaves the others")
        << "D1=100ms" << "none" << "0" << "none" << "0:03 500:00" << "0:03 100:01 500:00" << "100 D1 max-on off";
    // D2's own 50ms takes precedence over the 1s for every line: 05 becomes 01 at 50 ms, then 00
    // at 1000 ms.
    QTest::newRow("max-on: the time of every line and one line's own")
        << "1s,D2=50ms" << "none" << "0" << "none" << "0:05" << "0:05 50:01 1000:00"
        << "50 D2 max-on off 1000 D0 max-on off";
    QTest::newRow("interlock: the other goes off in a write of its own first")
        << "none" << "D0+D1" << "0" << "none" << "0:01 100:03 200:02" << "0:01 100:00 100:02 200:02"
        << "100 D0 interlock off 100 D1 interlock on";
    QTest::newRow("interlock: a line after another, with no overlap, still parted")
        << "none" << "D0+D1" << "0" << "none" << "0:01 100:02" << "0:01 100:00 100:02" << "100 D1 interlock on";
    QTest::newRow("interlock with a gap")
        << "none" << "D0+D1" << "50ms" << "none" << "0:01 100:02" << "0:01 100:00 150:02"
        << "100 D1 interlock held 150 D1 interlock on";
    // D0 went off at 100 by an ask, not by the rule, yet D1 asked at 120 still waits until 100 +
    // 50 = 150, not 170.
    QTest::newRow("interlock gap counts from the other's off, whoever wrote it")
        << "none" << "D0+D1" << "50ms" << "none" << "0:01 100:00 120:02" << "0:01 100:00 120:00 150:02"
        << "120 D1 interlock held 150 D1 interlock on";
    // From all off neither line is the newer one, so D0 goes on. D1 stays remembered as held, and
    // its wait starts when D0 goes off at 100.
    QTest::newRow("interlock: both asked at once, the lower wins; the other follows when it is let go")
        << "none" << "D0+D1" << "50ms" << "none" << "0:03 100:02" << "0:01 100:00 150:02"
        << "0 D1 interlock held 150 D1 interlock on";
    QTest::newRow("interlock: the line newly asked wins in a group of three")
        << "none" << "D0+D1+D2" << "0" << "none" << "0:01 100:05" << "0:01 100:00 100:04"
        << "100 D0 interlock off 100 D2 interlock on";
    QTest::newRow("interlock: lines outside the group are not parted")
        << "none" << "D0+D1" << "0" << "none" << "0:01 100:81" << "0:01 100:81" << "";
    QTest::newRow("min-off after a stop")
        << "none" << "none" << "0" << "300ms" << "0:01 100:00 200:01" << "0:01 100:00 200:00 400:01"
        << "200 D0 min-off held 400 D0 min-off on";
    QTest::newRow("min-off: asked off before it passed, it stays off")
        << "none" << "none" << "0" << "300ms" << "0:01 100:00 200:01 300:00" << "0:01 100:00 200:00 300:00"
        << "200 D0 min-off held";
    QTest::newRow("min-off does not hold a line that was never on")
        << "none" << "none" << "0" << "D0=300ms" << "0:01" << "0:01" << "";
    // The cut at 200 starts the min-off, which ends at 200 + 300 = 500. Max-on then counts from
    // the real switch-on at 500, not from the ask at 400, and cuts at 700.
    QTest::newRow("min-off after max-on")
        << "200ms" << "none" << "0" << "300ms" << "0:01 300:00 400:01" << "0:01 200:00 300:00 400:00 500:01 700:00"
        << "200 D0 max-on off 400 D0 min-off held 500 D0 min-off on 700 D0 max-on off";
    // D1 goes on at once at 300 because the gap after D0's off ended at 250. At 400 D0 has two
    // waits, the gap to 450 and the min-off to 200 + 500 = 700; the later one decides and is the
    // rule named.
    QTest::newRow("all three")
        << "200ms" << "D0+D1" << "50ms" << "D0=500ms" << "0:01 300:02 400:01 1000:00"
        << "0:01 200:00 300:02 400:00 700:01 900:00 1000:00"
        << "200 D0 max-on off 400 D0 min-off held 700 D0 min-off on 900 D0 max-on off";
    QTest::newRow("all three: the gap outlasts min-off")
        << "none" << "D0+D1" << "500ms" << "100ms" << "0:01 100:02" << "0:01 100:00 600:02"
        << "100 D1 interlock held 600 D1 interlock on";
    // D1 would have been due at 10 + 500 = 510, but the ask for off at 30 withdraws it, so no
    // later write follows.
    QTest::newRow("switching off is never delayed")
        << "200ms" << "D0+D1" << "500ms" << "1s" << "0:01 10:00 20:02 30:00" << "0:01 10:00 20:00 30:00"
        << "20 D1 interlock held";
  }
  void playsAsksAgainstTheRules() {
    QFETCH(QString, maxOn);
    QFETCH(QString, interlock);
    QFETCH(QString, gap);
    QFETCH(QString, minOff);
    QFETCH(QString, asks);
    const std::optional<EnvelopeRules> rules = ParseEnvelopeRules(
        maxOn.toStdString(), interlock.toStdString(), gap.toStdString(), minOff.toStdString());
    // Stops the row here if a setting was refused, before the rules are dereferenced.
    QVERIFY(rules);
    const Played played = Play(*rules, asks);
    QTEST(played.writes, "writes");
    QTEST(played.acts, "acts");
  }

  // Over random asks at random moments, what reaches the lines keeps every rule: no two
  // lines of a group on together, none on longer than its max-on, none back on before its
  // min-off or before the gap after another of its group went off.
  void randomAsksKeepEveryRule() {
    // Mixes a pair and a group of three with lines that have max-on, min-off, both kinds of limit
    // or none, so the rules overlap in one run.
    const EnvelopeRules rules = *ParseEnvelopeRules("D0=30ms,D5=7ms", "D0+D1,D2+D3+D4", "5ms", "D1=12ms,D3=4ms");
    CEnvelope envelope(rules);
    // A fixed seed gives the same asks on each run, so a failure can be repeated.
    std::mt19937 random(37);
    std::array<EnvelopeMoment, 8> onSince{}, offSince{};
    // Stands for "off long ago", so a first switch-on passes the min-off and gap checks. The
    // quarter leaves room for the subtraction: a positive moment minus min() itself would
    // overflow.
    offSince.fill(EnvelopeMoment::min() / 4);
    std::uint8_t shown = 0;
    QString broken;
    // Judges a byte by how it differs from the one before it, keeping its own on and off times
    // rather than asking the envelope for them.
    const auto check = [&](EnvelopeMoment at, std::uint8_t byte) {
      // The group's bits that are on are counted: mask 1c with byte 14 leaves two, which breaks
      // the rule.
      for (const std::uint8_t group : rules.interlocks)
        if (std::popcount(static_cast<unsigned>(byte & group)) > 1)
          broken += QString("both of 0x%1 on at %2; ").arg(group, 0, 16).arg(at.count());
      for (unsigned line = 0; line < 8; ++line) {
        const bool was = (static_cast<unsigned>(shown) >> line) & 1u, is = (static_cast<unsigned>(byte) >> line) & 1u;
        if (!was && is) {
          if (at - offSince[line] < rules.minOff[line])
            broken += QString("D%1 on %2 ns after its off; ").arg(line).arg((at - offSince[line]).count());
          for (const std::uint8_t group : rules.interlocks)
            if ((static_cast<unsigned>(group) >> line) & 1u)
              for (unsigned other = 0; other < 8; ++other)
                if (other != line && ((static_cast<unsigned>(group) >> other) & 1u) && at - offSince[other] < rules.interlockGap)
                  broken += QString("D%1 on within the gap after D%2; ").arg(line).arg(other);
          onSince[line] = at;
        } else if (was && !is) {
          offSince[line] = at;
        } else if (is && rules.maxOn[line] && at - onSince[line] > *rules.maxOn[line]) {
          // Being on for exactly the max-on is still allowed, so the comparison is strict: D5 may
          // be shown on 7 ms after its switch-on.
          broken += QString("D%1 on past its max-on at %2; ").arg(line).arg(at.count());
        }
      }
      // Must come last, as the loop above compares with the previous byte.
      shown = byte;
    };
    EnvelopeMoment now{0};
    for (int ask = 0; ask < 20000 && broken.isEmpty(); ++ask) {
      // Steps run from 0 to 3.999 ms, shorter than the shortest rule time here (4 ms), so asks
      // often land while a line is still waiting.
      const EnvelopeMoment at = now + std::chrono::microseconds(random() % 4000);
      for (auto next = envelope.NextChange(); next && *next < at; next = envelope.NextChange())
        for (const std::uint8_t byte : envelope.Advance(*next))
          check(*next, byte);
      now = at;
      for (const std::uint8_t byte : envelope.Ask(static_cast<std::uint8_t>(random()), now))
        check(now, byte);
      // No line may be left on past its max-on without a change waiting to switch it off.
      for (unsigned line = 0; line < 8; ++line)
        if (((static_cast<unsigned>(shown) >> line) & 1u) && rules.maxOn[line] && !envelope.NextChange())
          broken += QString("D%1 on with nothing waiting; ").arg(line);
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.left(400)));
  }

  // A write that reached the lines late counts the gap from when it did.
  void theGapCountsFromWhenTheOffReachedTheLines() {
    // D0 goes off for D1 at 100, which puts D1 at 150. Once the off is reported as having reached
    // the lines at 110, D1 moves to 110 + 50 = 160.
    CEnvelope envelope(*ParseEnvelopeRules("none", "D0+D1", "50ms", "none"));
    envelope.Ask(0x01, 0ms);
    envelope.Ask(0x02, 100ms);
    QCOMPARE(envelope.NextChange(), std::optional<EnvelopeMoment>(150ms));
    envelope.Reached(110ms);
    QCOMPARE(envelope.NextChange(), std::optional<EnvelopeMoment>(160ms));
  }

  void heldLinesAndTheirRules() {
    CEnvelope envelope(*ParseEnvelopeRules("100ms", "D2+D3", "0", "D5=1s"));
    // D0 and D5 go on together and are both cut at 100, so the held mask is 21.
    envelope.Ask(0x21, 0ms);
    envelope.Advance(100ms);
    QCOMPARE(envelope.HeldBy(0), EnvelopeRule::MaxOn);
    QCOMPARE(envelope.HeldLines(), std::uint8_t{0x21});
    // This ask drops D0 and D5, which ends their max-on hold. Of D2 and D3, both new, the lower
    // goes on and D3 is held.
    envelope.Ask(0x0c, 200ms);
    QCOMPARE(envelope.HeldBy(3), EnvelopeRule::Interlock);
    QCOMPARE(envelope.HeldBy(2), EnvelopeRule::None);
    envelope.Ask(0x20, 250ms);
    QCOMPARE(envelope.HeldBy(5), EnvelopeRule::MinOff);
    QCOMPARE(envelope.Shown(), std::uint8_t{0x00});
    QCOMPARE(envelope.Asked(), std::uint8_t{0x20});
    // D5 was cut at 100 and must stay off for 1s, hence 1100. D2 is off again since 250, so its
    // max-on at 300 no longer counts.
    QCOMPARE(envelope.NextChange(), std::optional<EnvelopeMoment>(1100ms));
  }
};

QTEST_APPLESS_MAIN(tst_Envelope)
#include "tst_envelope.moc"
