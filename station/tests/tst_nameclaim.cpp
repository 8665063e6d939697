// SPDX-License-Identifier: MIT
#include "station/nameclaim.h"

#include <QTest>

using namespace std::chrono_literals;
using Step = NameClaim::Step;

class TestNameClaim : public QObject {
  Q_OBJECT

  const NameClaim::Clock::time_point m_start = NameClaim::Clock::now();

private slots:
  void aClaimThatComesBackAloneHoldsTheName() {
    NameClaim claim("aaaa");
    QCOMPARE(claim.OnInstance("aaaa claim", false, m_start), Step::Hold);
    QVERIFY(claim.Holding());
    // Its own held payload, and another's later claim, which it answers.
    QCOMPARE(claim.OnInstance("aaaa held", false, m_start), Step::None);
    QCOMPARE(claim.OnInstance("bbbb claim", false, m_start), Step::Answer);
    QVERIFY(claim.Holding());
  }

  // Another station's claim seen before this one's own: that one is ahead.
  void anotherClaimAheadTakesTheName() {
    NameClaim claim("aaaa");
    QCOMPARE(claim.OnInstance("bbbb claim", false, m_start), Step::Taken);
    QCOMPARE(claim.Other(), "bbbb");
    QCOMPARE(claim.OnInstance("aaaa claim", false, m_start), Step::None);
    QVERIFY(!claim.Holding());
  }

  // The broker held another's "held": its holder answers within the wait, or is gone.
  void aHeldNameIsWaitedFor() {
    NameClaim answered("aaaa");
    QCOMPARE(answered.OnInstance("bbbb held", true, m_start), Step::None);
    QCOMPARE(answered.OnInstance("aaaa claim", false, m_start), Step::None);
    QCOMPARE(answered.OnInstance("cccc claim", false, m_start + 10ms), Step::None);
    QCOMPARE(answered.OnInstance("bbbb held", false, m_start + 20ms), Step::Taken);
    QCOMPARE(answered.Other(), "bbbb");
    QCOMPARE(answered.Due(m_start + 5s), Step::None);

    NameClaim unanswered("aaaa");
    QCOMPARE(unanswered.OnInstance("bbbb held", true, m_start), Step::None);
    QCOMPARE(unanswered.OnInstance("aaaa claim", false, m_start), Step::None);
    QCOMPARE(unanswered.Due(m_start + 999ms), Step::None);
    QCOMPARE(unanswered.Due(m_start + 1s), Step::Hold);
    QVERIFY(unanswered.Holding());
  }

  // Its own held payload kept by the broker (a connection lost and made again) is no other.
  void itsOwnHeldNameIsTakenAgainAtOnce() {
    NameClaim claim("aaaa");
    claim.OnInstance("aaaa claim", false, m_start);
    claim.Restart();
    QVERIFY(!claim.Holding());
    QCOMPARE(claim.OnInstance("aaaa held", true, m_start), Step::None);
    QCOMPARE(claim.OnInstance("aaaa claim", false, m_start), Step::Hold);
  }

  // Two claims that crossed: both hold, and the lower id keeps the name.
  void ofTwoHoldersTheLowerIdKeepsTheName() {
    NameClaim lower("aaaa");
    NameClaim higher("bbbb");
    QCOMPARE(lower.OnInstance("aaaa claim", false, m_start), Step::Hold);
    QCOMPARE(higher.OnInstance("bbbb claim", false, m_start), Step::Hold);
    QCOMPARE(lower.OnInstance("bbbb held", false, m_start), Step::Answer);
    QCOMPARE(higher.OnInstance("aaaa held", false, m_start), Step::Taken);
    QVERIFY(lower.Holding());
    QVERIFY(!higher.Holding());
    QCOMPARE(higher.Other(), "aaaa");
  }

  void instanceIdsDiffer() {
    const std::string first = NewInstanceId();
    QCOMPARE(first.size(), 16u);
    QVERIFY(first.find_first_not_of("0123456789abcdef") == std::string::npos);
    QVERIFY(NewInstanceId() != first);
  }
};

QTEST_APPLESS_MAIN(TestNameClaim)
#include "tst_nameclaim.moc"
