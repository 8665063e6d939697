// SPDX-License-Identifier: MIT
#include "port/selection/outputkinds.h"
#include "port/selection/selection.h"
#include "port/testing/recordingbackend.h"

#include <QtTest>
#include <cerrno>
#include <vector>

namespace {

// Kinds of the test's own in place of the machine's: a parallel port at 0x378 that fails
// as the test says, and a simulated port, each recording what reaches it.
std::optional<OutputError::Reason> g_firstPortFailure;
std::vector<std::string> g_opened;
std::vector<std::uint8_t> g_written;

extern const OutputKind PARALLEL;
extern const OutputKind SIMULATED;

class Recorder final : public IPortBackend {
public:
  explicit Recorder(bool simulated) : m_simulated(simulated) {}
  void WriteData(std::uint8_t byte) override { g_written.push_back(byte); }
  bool IsSimulated() const noexcept override { return m_simulated; }
  OutputFacts Facts() const override {
    OutputFacts facts;
    facts.kind = m_simulated ? &SIMULATED : &PARALLEL;
    return facts;
  }

private:
  bool m_simulated;
};

const OutputKind PARALLEL{.scheme = "parallel",
                          .syntax = "0xADDRESS",
                          .Parses = [](std::string_view setting) { return setting.substr(0, 2) == "0x"; },
                          .Open = [](std::string_view setting) -> std::unique_ptr<IPortBackend> {
                            g_opened.emplace_back(setting);
                            if (g_firstPortFailure)
                              throw OutputError(*g_firstPortFailure, EBUSY, std::string(setting), "holder");
                            return std::make_unique<Recorder>(false);
                          },
                          .List = [] { return std::vector<FoundOutput>{{"0xd010", {}, {}, {}, 0, true, 0}}; }};
const OutputKind SIMULATED{.scheme = "simulated",
                           .syntax = "simulated",
                           .Parses = [](std::string_view setting) { return setting == "simulated"; },
                           .Open = [](std::string_view setting) -> std::unique_ptr<IPortBackend> {
                             g_opened.emplace_back(setting);
                             return std::make_unique<Recorder>(true);
                           },
                           .List = [] { return std::vector<FoundOutput>{}; }};
const OutputKind* const KINDS[] = {&PARALLEL, &SIMULATED};

} // namespace

class tst_Selection : public QObject {
  Q_OBJECT

private slots:
  void init() {
    g_firstPortFailure.reset();
    g_opened.clear();
    g_written.clear();
  }

  // auto takes the first parallel port; only one that is absent leads to the simulated
  // port, and a port that is there but cannot be used is never replaced.
  void autoTakesTheFirstPortUnlessItIsAbsent_data() {
    QTest::addColumn<int>("failure");  // -1: none
    QTest::addColumn<QString>("used"); // "": none, the failure is thrown
    QTest::newRow("usable") << -1 << "parallel";
    QTest::newRow("absent") << int(OutputError::Reason::Absent) << "simulated";
    QTest::newRow("busy") << int(OutputError::Reason::Busy) << "";
    QTest::newRow("refused") << int(OutputError::Reason::Refused) << "";
    QTest::newRow("failing") << int(OutputError::Reason::Failed) << "";
  }
  void autoTakesTheFirstPortUnlessItIsAbsent() {
    QFETCH(int, failure);
    QFETCH(QString, used);
    if (failure >= 0)
      g_firstPortFailure = OutputError::Reason(failure);
    try {
      const OutputSelection selection = SelectOutput("auto", 0, KINDS);
      QVERIFY(selection.automatic);
      QCOMPARE(QString::fromUtf8(selection.backend->Facts().kind->scheme), used);
      QCOMPARE(selection.firstPortAbsent.has_value(), used == "simulated");
      // Outputs the machine has are named, never opened.
      QCOMPARE(selection.found.size(), std::size_t(used == "simulated" ? 1 : 0));
    } catch (const OutputError& error) {
      QVERIFY2(used.isEmpty(), error.what());
      QCOMPARE(int(error.reason()), failure);
      QCOMPARE(error.holder(), std::string("holder"));
    }
    QCOMPARE(g_opened.front(), std::string("0x378"));
    QCOMPARE(g_opened.size(), std::size_t(used == "simulated" ? 2 : 1));
  }

  void aChosenOutputIsNeverReplaced() {
    g_firstPortFailure = OutputError::Reason::Absent;
    QVERIFY_THROWS_EXCEPTION(OutputError, SelectOutput("0x278", 0, KINDS));
    QCOMPARE(g_opened, std::vector<std::string>{"0x278"});
    QVERIFY_THROWS_EXCEPTION(OutputError, SelectOutput("gpio:chip", 0, KINDS)); // no kind takes it
  }

  // The mask reaches the device, never the simulated port's log.
  void invertReachesDevicesOnly_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("written");
    QTest::newRow("device") << "0x378" << 0xa5;
    QTest::newRow("simulated") << "simulated" << 0x5a;
  }
  void invertReachesDevicesOnly() {
    QFETCH(QString, setting);
    QFETCH(int, written);
    OutputSelection selection = SelectOutput(setting.toStdString(), 0xff, KINDS);
    selection.backend->WriteData(0x5a);
    QCOMPARE(g_written, std::vector<std::uint8_t>{std::uint8_t(written)});
  }

  // The machine's own table: every setting belongs to one kind, auto to none.
  void theTableHasOneKindPerSetting() {
    for (const char* setting : {"0x378", "/dev/parport0", "simulated"})
      QVERIFY2(KindOfSetting(setting), setting);
    QCOMPARE(std::string(KindOfSetting("0xd010")->scheme), std::string("parallel"));
    QCOMPARE(std::string(KindOfSetting("simulated")->scheme), std::string("simulated"));
    QVERIFY(!KindOfSetting("auto"));
    QVERIFY(IsOutputSetting("auto"));
    QVERIFY(!IsOutputSetting("lpt1"));
    for (const OutputKind* kind : AllOutputKinds())
      for (const OutputKind* other : AllOutputKinds())
        QVERIFY(kind == other || kind->scheme != other->scheme);
  }
};

QTEST_APPLESS_MAIN(tst_Selection)
#include "tst_selection.moc"
