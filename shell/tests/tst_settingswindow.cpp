// SPDX-License-Identifier: MIT
#include "framework/testing/modalwatcher.h"
#include "shell/lamppanel.h"
#include "shell/programapp.h"
#include "shell/settingswindow.h"
#include "shell/testing/startedprogram.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

namespace {

// A dialog program started with arguments, whose settings window's OK goes the program's
// own way: the port opened, the settings file written, the settings read anew.
class SettingsProgram final : public StartedProgram {
public:
  // This and Port() dereference without a check, so a test calls them only once Start has returned
  // true.
  const Settings& InForce() const { return *m_settings; }
  CParallelPort& Port() { return *m_port; }
  // An empty result means the changes were taken in full. A refusal names the field by key and
  // gives the reason in why, but it does not prove that nothing was saved: when the port fails to
  // open again, the file and the settings in force have already changed.
  std::optional<SettingRefusal> Apply(CMainDialog& dialog, const std::vector<SettingChange>& changes) {
    return ApplySettings(dialog, changes);
  }
  using CProgramApp::OfferSettings;
  // Call it before Start, which already opens a port; kinds set later would miss that first
  // opening.
  void UseKinds(OutputKinds kinds) { m_outputKinds = kinds; }
};

// A port one holder at a time may open, as ppdev claims one: a second open while it is
// held is refused as busy.
struct ExclusivePort {
  // Follows the life of the Backend object. init() does not reset it, so a test has to destroy its
  // program before the next one starts, or the next opening is refused as busy.
  static inline bool held = false;
  // Each byte in decimal as it reaches the backend, so after the invert mask: Write(1) under mask
  // 0x0f arrives as "14".
  static inline QStringList written;
  // Where set, the port cannot be opened again once let go: another program took it in
  // between (Busy), or it was unplugged (Gone).
  static inline std::optional<OutputError::Reason> lostOnRelease;
  // Counts openings that succeeded. It lets the first opening through while lostOnRelease is set
  // and refuses the later ones; setting it back to 0 makes the next opening succeed again.
  static inline int opened = 0;

  class Backend final : public IPortBackend {
  public:
    Backend() { held = true; }
    // Destruction is the only way to let go of the port, so the old backend must be gone before a
    // new one is opened.
    ~Backend() override { held = false; }
    void WriteData(std::uint8_t byte) override { written << QString::number(byte); }
    OutputFacts Facts() const override {
      OutputFacts facts;
      facts.through = "ppdev";
      facts.device = "/dev/parport9";
      facts.address = 0x2f8;
      return facts;
    }
  };
  // The setting passed in is ignored, so 0x2f8 and 0x378 compete for the same single claim.
  static std::unique_ptr<IPortBackend> Open(std::string_view) {
    // Checked first and whatever lostOnRelease says: a program that opens the new port before
    // dropping the old one gets Busy here, which is how the reopening tests notice a wrong order.
    if (held)
      throw OutputError(OutputError::Reason::Busy, EBUSY, "/dev/parport9");
    // With lostOnRelease set, Start's opening finds opened at 0 and passes; the reopening finds it
    // at 1 and throws, with EBUSY for Busy and ENODEV otherwise.
    if (lostOnRelease && opened > 0)
      throw OutputError(*lostOnRelease, *lostOnRelease == OutputError::Reason::Busy ? EBUSY : ENODEV,
                        "/dev/parport9");
    // Reached only after both refusals are ruled out, so failed attempts leave the count alone.
    ++opened;
    return std::make_unique<Backend>();
  }
};
constexpr OutputKind EXCLUSIVE_PORT{
    .scheme = "0x",
    .syntax = "0x2f8",
    .Parses = [](std::string_view setting) { return setting == "0x2f8" || setting == "0x378"; },
    .Open = ExclusivePort::Open,
    .List = [] { return std::vector<FoundOutput>{}; }};
const OutputKind* const EXCLUSIVE_KINDS[] = {&EXCLUSIVE_PORT};

// With the machine's simulated port beside it, for the program to fall back on.
OutputKinds ExclusiveAndSimulatedKinds() {
  // Static, so the array outlives the call even where OutputKinds merely refers to it.
  static const OutputKind* const kinds[] = {&EXCLUSIVE_PORT, KindOfSetting("simulated", AllOutputKinds())};
  return kinds;
}

// A program started with arguments, its main dialog, and its settings window, whose OK
// goes the program's own way.
struct OpenedSettings {
  explicit OpenedSettings(const QStringList& arguments) : started(program.Start(arguments)) {
    // On a failed start, dialog and window stay empty; tests must check started before they
    // dereference either.
    if (!started)
      return;
    dialog.emplace(BairoResources(), &program.Port());
    // The callback captures this, so the struct has to stay at the address where it was built for
    // as long as the window may call it.
    window.emplace(
        nullptr, program.InForce(), std::vector<FoundOutput>{}, program.Port().Facts(),
        [this](const std::vector<SettingChange>& changes) { return program.Apply(*dialog, changes); });
  }
  // The order of the members matters. program must exist before the initializer of started calls
  // Start on it, and it must be destroyed last, after the window and the dialog that were built
  // from its settings and port.
  SettingsProgram program;
  bool started;
  // Optional because it needs the port, which exists only after Start has succeeded in the
  // constructor body.
  std::optional<CMainDialog> dialog;
  std::optional<CSettingsWindow> window;
};

using Typed = QMap<QString, QString>;

} // namespace

// Lets the type travel through the QVariant columns of QFETCH. The alias is needed too: the comma
// in QMap<QString, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(Typed)
Q_DECLARE_METATYPE(OutputError::Reason)

// The settings window's fields against the settings file written, and the settings in
// force after its OK.
class tst_SettingsWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_config;

  QString FilePath() const { return m_config->path() + "/bairo/bairo.conf"; }
  // "(none)" stands for a file that cannot be opened, which keeps a file never written apart from
  // one written empty. The data rows use the same word for before and after.
  QByteArray FileText() const {
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
  }

private slots:
  // Qt Test runs this before each test function and again before each data row, so no file,
  // variable or port count carries over from one row to the next.
  void init() {
    m_config = std::make_unique<QTemporaryDir>();
    // Must be set before a program starts, so that it reads and writes its settings under the
    // temporary directory and not in the user's own configuration.
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    ExclusivePort::lostOnRelease.reset();
    ExclusivePort::opened = 0;
    ExclusivePort::written.clear();
    // A variable outranks the file and locks its field, so one inherited from the shell would
    // change the results. This also clears what an earlier row set, such as BAIRO_REPEAT=4.
    for (const char* name :
         {"BAIRO_PORT", "BAIRO_DELAY_UNIT", "BAIRO_REPEAT", "BAIRO_LAMPS", "BAIRO_REALTIME", "BAIRO_INVERT",
          "BAIRO_MAX_ON", "BAIRO_INTERLOCK", "BAIRO_INTERLOCK_GAP", "BAIRO_MIN_OFF"})
      qunsetenv(name);
  }

  // In before, "(none)" means that no file is made. marked lists the fields refused, and an empty
  // list also means the window must close as accepted. repeatInForce is read from the running
  // program, not from the file.
  void fieldsAgainstTheFileWritten_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("variable"); // NAME=VALUE
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("repeatInForce");

    const QByteArray none("(none)");
    // Both comment styles, a blank line and keys the rows do not type are in here, so a write that
    // reformats or drops lines shows up in the byte comparison.
    const QByteArray mine("; my settings\n[General]\n# the card's port\nport=simulated\n\nrealtime=off\n");
    QTest::newRow("the delay unit into a new file")
        << none << QStringList{} << QByteArray() << Typed{{"delay-unit", "10ms"}}
        << QByteArray("[General]\ndelay-unit=10ms\n") << QStringList{} << "1";
    // Keys new to the file go after the existing lines, lamps before repeat; the lines already
    // there keep their text and order.
    QTest::newRow("comments and other keys kept")
        << mine << QStringList{} << QByteArray() << Typed{{"repeat", "3"}, {"lamps", "on"}}
        << QByteArray("; my settings\n[General]\n# the card's "
                      "port\nport=simulated\n\nrealtime=off\nlamps=on\nrepeat=3\n")
        << QStringList{} << "3";
    QTest::newRow("a value replaced where it stands")
        << QByteArray("[General]\nrepeat=2\n; after\n") << QStringList{} << QByteArray()
        << Typed{{"repeat", "0"}} << QByteArray("[General]\nrepeat=0\n; after\n") << QStringList{} << "0";
    // The option holds delay-unit at 1ms, so the typed 10ms must not reach the file, where spin
    // stays; repeat, given by nothing else, is still saved. setText works on a greyed field too,
    // so the row gets past the greying and tests the saving itself.
    QTest::newRow("an option's value untouched")
        << QByteArray("[General]\ndelay-unit=spin\n") << QStringList{"--delay-unit", "1ms"} << QByteArray()
        << Typed{{"delay-unit", "10ms"}, {"repeat", "5"}}
        << QByteArray("[General]\ndelay-unit=spin\nrepeat=5\n") << QStringList{} << "5";
    // The only field typed is the one the variable holds, so no change is left and the file is not
    // even created.
    QTest::newRow("a variable's value untouched") << none << QStringList{} << QByteArray("BAIRO_REPEAT=4")
                                                  << Typed{{"repeat", "7"}} << none << QStringList{} << "4";
    QTest::newRow("nothing changed, nothing written")
        << none << QStringList{} << QByteArray() << Typed{} << none << QStringList{} << "1";
    QTest::newRow("a bad delay unit") << mine << QStringList{} << QByteArray() << Typed{{"delay-unit", "10"}}
                                      << mine << QStringList{"delay-unit"} << "1";
    // Saving is all or nothing: 10ms is valid, but -1 for repeat keeps both out of the file.
    QTest::newRow("a bad value keeps the good ones unwritten")
        << mine << QStringList{} << QByteArray() << Typed{{"delay-unit", "10ms"}, {"repeat", "-1"}} << mine
        << QStringList{"repeat"} << "1";
    // Checking goes on past the first bad value, so the user sees both marks after one OK.
    QTest::newRow("two bad values, both marked")
        << none << QStringList{} << QByteArray() << Typed{{"port", "lpt1"}, {"repeat", "x"}} << none
        << QStringList{"port", "repeat"} << "1";
    // The setting is well formed and fails only on opening, which must happen before the file is
    // written: repeat=2 is not saved either. The row relies on 0x2f8 not opening with the
    // program's default kinds.
    QTest::newRow("a port that is not there")
        << mine << QStringList{} << QByteArray() << Typed{{"port", "0x2f8"}, {"repeat", "2"}} << mine
        << QStringList{"port"} << "1";
    QTest::newRow("an invert mask") << none << QStringList{} << QByteArray() << Typed{{"invert", "0x0f"}}
                                    << QByteArray("[General]\ninvert=0x0f\n") << QStringList{} << "1";
    // One above 0xff, the largest mask for eight data lines.
    QTest::newRow("a bad invert mask") << none << QStringList{} << QByteArray() << Typed{{"invert", "0x100"}}
                                       << none << QStringList{"invert"} << "1";
    // The value of max-on holds an equals sign of its own, so its line in the file, max-on=D3=10s,
    // has to be split at the first one.
    QTest::newRow("the safety envelope's rules")
        << none << QStringList{} << QByteArray()
        << Typed{{"max-on", "D3=10s"}, {"interlock", "D0+D1"}, {"interlock-gap", "200ms"}, {"min-off", "1min"}}
        << QByteArray("[General]\ninterlock=D0+D1\ninterlock-gap=200ms\nmax-on=D3=10s\nmin-off=1min\n")
        << QStringList{} << "1";
    // D1 stands in both groups. The valid max-on beside it stays unwritten as well.
    QTest::newRow("a line in two interlock groups")
        << none << QStringList{} << QByteArray() << Typed{{"max-on", "1s"}, {"interlock", "D0+D1,D1+D2"}} << none
        << QStringList{"interlock"} << "1";
    QTest::newRow("a max-on beyond a day") << none << QStringList{} << QByteArray() << Typed{{"max-on", "25h"}}
                                           << none << QStringList{"max-on"} << "1";
    // Eight names, one for each line, with "-" for a line without one. The space before valve and
    // the non-ASCII name must reach the file unchanged, as UTF-8.
    QTest::newRow("line names") << none << QStringList{} << QByteArray()
                                << Typed{{"line-names", "pump, valve,-,-,-,-,-,看板"}}
                                << QByteArray("[General]\nline-names=pump, valve,-,-,-,-,-,看板\n") << QStringList{}
                                << "1";
    QTest::newRow("seven line names") << none << QStringList{} << QByteArray()
                                      << Typed{{"line-names", "a,b,c,d,e,f,g"}} << none << QStringList{"line-names"}
                                      << "1";
    QTest::newRow("the simulated port chosen")
        << QByteArray("[General]\nport=auto\n") << QStringList{} << QByteArray()
        << Typed{{"port", "simulated"}} << QByteArray("[General]\nport=simulated\n") << QStringList{} << "1";
  }
  void fieldsAgainstTheFileWritten() {
    QFETCH(QByteArray, before);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, variable);
    QFETCH(Typed, typed);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, marked);
    QFETCH(QString, repeatInForce);

    // The QFile lives only in this block, so its destructor has flushed and closed it before the
    // program reads the file.
    if (before != "(none)") {
      QVERIFY(QDir().mkpath(m_config->path() + "/bairo"));
      QFile file(FilePath());
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(before);
    }
    if (!variable.isEmpty())
      qputenv(variable.left(variable.indexOf('=')), variable.mid(variable.indexOf('=') + 1));
    // Starts the program, so the file and the variable above must be in place by now.
    OpenedSettings opened(arguments);
    QVERIFY(opened.started);
    CSettingsWindow& window = *opened.window;
    for (auto field = typed.begin(); field != typed.end(); ++field) {
      if (field.key() == "lamps")
        window.LampsBox()->setChecked(field.value() == "on");
      else
        window.Field(field.key().toStdString())->setText(field.value());
    }
    // Calls what the OK button leads to directly, so no event loop or visible window is needed.
    window.accept();

    QCOMPARE(FileText(), after);
    QStringList marks;
    // The marks are gathered in this order, so a row's marked list must follow it: port before
    // repeat.
    for (const char* key : {"port", "delay-unit", "repeat", "invert", "max-on", "interlock", "line-names"})
      if (!window.Mark(key).isEmpty())
        marks << key;
    QCOMPARE(marks, marked);
    // A QDialog's result is Rejected until it is accepted, so Rejected here means that OK left the
    // window open.
    QCOMPARE(window.result(), marked.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(QString::fromStdString(opened.program.InForce().Value("repeat")), repeatInForce);
  }

  // A port chosen anew is the one written to from then on, and the lamp panel and the
  // menu's port line follow it.
  void theNewPortIsFollowed() {
    SettingsProgram program;
    QVERIFY(program.Start({}));
    CMainDialog dialog(BairoResources(), &program.Port());
    dialog.Create();
    QVERIFY(!program.Apply(dialog, {{"port", "simulated"}}));
    QCOMPARE(program.InForce().Value("port"), std::string("simulated"));
    program.Port().Write(0x21);
    // Retried while events are processed, because the panel need not show the byte by the time
    // Write returns. 0x21 sets D0 and D5.
    QTRY_COMPARE(dialog.LampPanel()->ShownByte(), 0x21);
    QCOMPARE(dialog.GetSystemMenu().Item(IDM_PORTINFO)->text(), PortMenuLine(program.Port().Facts()));
  }

  // The lamp panel names the lines by the setting at start, and by a new one from the
  // window at once.
  void theLampPanelNamesTheLines() {
    SettingsProgram program;
    QVERIFY(program.Start({"--port", "simulated"}));
    CMainDialog dialog(BairoResources(), &program.Port());
    // Offered before Create, as in the other tests, so that the dialog has its settings when it is
    // built.
    program.OfferSettings(dialog);
    dialog.Create();
    for (int line = 0; line < 8; ++line)
      QCOMPARE(dialog.LampPanel()->NameBeneath(line), QString());
    QVERIFY(!program.Apply(dialog, {{"line-names", "pump,-,-,-,-,-,-,看板"}}));
    QCOMPARE(dialog.LampPanel()->NameBeneath(0), QString("pump"));
    // A "-" in the setting leaves the line without a name; it is not shown as a dash.
    QCOMPARE(dialog.LampPanel()->NameBeneath(1), QString());
    QCOMPARE(dialog.LampPanel()->NameBeneath(7), QString::fromUtf8("看板"));

    SettingsProgram named;
    QVERIFY(named.Start({"--port", "simulated", "--line-names", "-,valve,-,-,-,-,-,-"}));
    CMainDialog started(BairoResources(), &named.Port());
    named.OfferSettings(started);
    started.Create();
    QCOMPARE(started.LampPanel()->NameBeneath(0), QString());
    QCOMPARE(started.LampPanel()->NameBeneath(1), QString("valve"));
  }

  // A settings file that cannot be written is told in a message box; the window stays
  // open and the settings in force stay as they were.
  void aFileThatCannotBeWrittenChangesNothing() {
    // A plain file where the directory should be makes the write fail for every user, root
    // included, which permission bits would not do.
    QFile inTheWay(m_config->path() + "/bairo");
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    OpenedSettings opened({});
    QVERIFY(opened.started);
    CSettingsWindow& window = *opened.window;
    window.Field("repeat")->setText("3");
    // Must exist before accept(), since the message box opens inside that call.
    ModalWatcher watcher;
    window.accept();
    QCOMPARE(watcher.Seen().size(), 1);
    // Only the start is compared; what follows the path is left free.
    QVERIFY2(watcher.Seen()[0].startsWith(QString::fromUtf8("設定ﾌｧｲﾙ ") + FilePath() +
                                          QString::fromUtf8(" に書けません")),
             qPrintable(watcher.Seen()[0]));
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QCOMPARE(opened.program.InForce().Value("repeat"), std::string("1"));
  }

  // The port in use, chosen again with a new invert mask, is let go and opened anew,
  // though it can be held by one program only.
  void thePortInUseIsOpenedAnewForANewInvertMask() {
    QVERIFY(QDir().mkpath(m_config->path() + "/bairo"));
    QFile file(FilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nport=0x2f8\n");
    file.close();
    SettingsProgram program;
    program.UseKinds(EXCLUSIVE_KINDS);
    QVERIFY(program.Start({}));
    CMainDialog dialog(BairoResources(), &program.Port());
    // Only invert changes. With this port a second opening beside the old backend would throw
    // Busy, so an empty refusal proves that the old one was let go first.
    const std::optional<SettingRefusal> refusal = program.Apply(dialog, {{"invert", "0x0f"}});
    QVERIFY2(!refusal, qPrintable(refusal ? refusal->why : QString()));
    QVERIFY(ExclusivePort::held);
    // Drops whatever the starting and reopening wrote, so that only the next byte is compared.
    ExclusivePort::written.clear();
    program.Port().Write(1);
    // The mask flips the low four bits: 1 is 00000001, and with 0x0f it becomes 00001110, which is
    // 14.
    QCOMPARE(ExclusivePort::written, QStringList{"14"});
    QCOMPARE(FileText(), QByteArray("[General]\nport=0x2f8\ninvert=0x0f\n"));
  }

  // The port in use, let go to be opened anew, may not open again: the program goes on with
  // the simulated port, keeps what was saved, and says why beside the port field.
  void aPortThatDoesNotOpenAgainLeavesTheSimulatedPort_data() {
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<OutputError::Reason>("lostAs");
    QTest::newRow("taken by another program") << QByteArray("0x2f8") << OutputError::Reason::Busy;
    QTest::newRow("unplugged") << QByteArray("0x2f8") << OutputError::Reason::Gone;
    QTest::newRow("the first port, taken") << QByteArray("auto") << OutputError::Reason::Busy;
  }
  void aPortThatDoesNotOpenAgainLeavesTheSimulatedPort() {
    QFETCH(QByteArray, port);
    QFETCH(OutputError::Reason, lostAs);
    QVERIFY(QDir().mkpath(m_config->path() + "/bairo"));
    QFile file(FilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nport=" + port + "\n");
    file.close();
    // Can be set before Start, because it takes effect only once one opening has succeeded.
    ExclusivePort::lostOnRelease = lostAs;
    SettingsProgram program;
    program.UseKinds(ExclusiveAndSimulatedKinds());
    QVERIFY(program.Start({}));
    QVERIFY(ExclusivePort::held);
    CMainDialog dialog(BairoResources(), &program.Port());
    dialog.Create();
    std::optional<SettingRefusal> refusal;
    // An exception here would otherwise end the whole test run; caught, it fails just this row.
    try {
      refusal = program.Apply(dialog, {{"invert", "0x0f"}});
    } catch (const std::exception& error) {
      QFAIL(qPrintable(QString("the settings window's OK threw (out of a slot, the program ends): ") +
                       error.what()));
    }
    QVERIFY(refusal);
    QCOMPARE(refusal->key, std::string("port"));
    // Rebuilds the error that ExclusivePort::Open throws. Reason, errno and device must match it,
    // or the expected words below would differ from those shown.
    const OutputError lost(lostAs, lostAs == OutputError::Reason::Busy ? EBUSY : ENODEV, "/dev/parport9");
    QVERIFY2(refusal->why.contains(QString::fromUtf8("模擬ﾎﾟｰﾄを使っています")), qPrintable(refusal->why));
    QVERIFY2(refusal->why.contains(PortErrorWords(lost, &EXCLUSIVE_PORT, PortAdvicePlace::SettingsWindow)),
             qPrintable(refusal->why));
    QVERIFY(program.Port().IsSimulated());
    program.Port().Write(1);
    // Nothing has cleared the list since init(), so this also demands that starting and letting go
    // sent the exclusive port no byte.
    QVERIFY(ExclusivePort::written.isEmpty());
    QCOMPARE(dialog.GetSystemMenu().Item(IDM_PORTINFO)->text(), PortMenuLine(program.Port().Facts()));
    QCOMPARE(FileText(), "[General]\nport=" + port + "\ninvert=0x0f\n");
    QCOMPARE(program.InForce().Value("invert"), std::string("0x0f"));
    // The setting keeps naming the port wanted, not the simulated one in use, and that is what
    // lets a later OK try it again.
    QCOMPARE(program.InForce().Value("port"), port.toStdString());

    // While it is still not back, other changes are saved and used, and it is said again.
    refusal = program.Apply(dialog, {{"invert", "0x0f"}, {"repeat", "3"}});
    QVERIFY(refusal);
    QCOMPARE(refusal->key, std::string("port"));
    QVERIFY2(refusal->why.contains(QString::fromUtf8("このﾎﾟｰﾄは使えません")), qPrintable(refusal->why));
    QVERIFY(program.Port().IsSimulated());
    QCOMPARE(program.InForce().Value("repeat"), std::string("3"));
    QCOMPARE(FileText(), "[General]\nport=" + port + "\ninvert=0x0f\nrepeat=3\n");

    // Once it can be opened, the next OK opens it with the settings saved.
    ExclusivePort::opened = 0;
    // These values are already saved and in force, so an OK must retry a lost port even when no
    // setting differs.
    refusal = program.Apply(dialog, {{"invert", "0x0f"}, {"repeat", "3"}});
    QVERIFY2(!refusal, qPrintable(refusal ? refusal->why : QString()));
    QVERIFY(!program.Port().IsSimulated());
    program.Port().Write(1);
    QCOMPARE(ExclusivePort::written, QStringList{"14"});
    QCOMPARE(dialog.GetSystemMenu().Item(IDM_PORTINFO)->text(), PortMenuLine(program.Port().Facts()));
  }

  // Each mark says, in the windows' words, what would be accepted.
  void marksSayWhatIsAccepted_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("accepted");
    QTest::newRow("port") << "port"
                          << "lpt1"
                          << "ﾊﾟﾗﾚﾙﾎﾟｰﾄのﾃﾞﾊﾞｲｽ (/dev/parport1) または 16進のﾍﾞｰｽｱﾄﾞﾚｽ (0x278、0xd010)";
    QTest::newRow("delay unit") << "delay-unit"
                                << "2s"
                                << "1 ﾏｲｸﾛ秒～1 秒の時間";
    // This is 2 to the 32nd, one more than the largest count accepted.
    QTest::newRow("repeat") << "repeat"
                            << "4294967296"
                            << "0 (止めるまで繰り返す) から 4294967295 までの整数を指定してください";
    QTest::newRow("interlock") << "interlock"
                               << "D0"
                               << "2 本以上の線を「+」でつないだｸﾞﾙｰﾌﾟ";
    QTest::newRow("port not there") << "port"
                                    << "/dev/parport7"
                                    << "このﾎﾟｰﾄは使えません";
  }
  void marksSayWhatIsAccepted() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, accepted);
    OpenedSettings opened({});
    QVERIFY(opened.started);
    CSettingsWindow& window = *opened.window;
    window.Field(key.toStdString())->setText(value);
    window.accept();
    // Only a part of the mark is compared, so the text around it may change freely.
    QVERIFY2(window.Mark(key.toStdString()).contains(accepted), qPrintable(window.Mark(key.toStdString())));
    QCOMPARE(FileText(), QByteArray("(none)"));
  }

  // A program that plays no scripts (zelko) is not asked for a delay unit or a repeat
  // count, which it has no use for.
  void noScriptSettingsWithoutScripts() {
    SettingsProgram program;
    QVERIFY(program.Start({}));
    CMainDialog zelko(ZelkoResources(), &program.Port());
    QVERIFY(!zelko.RunsScripts());
    // No callback is given, so this window must not be accepted; the test only looks at what it
    // shows and at Changes().
    CSettingsWindow window(nullptr, program.InForce(), {}, program.Port().Facts(), {}, zelko.RunsScripts());
    // A child of a window not yet shown counts as invisible, so without this the checks below
    // would pass whatever the window held.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Field may return null for a setting the window leaves out; missing and hidden are both
    // accepted.
    for (const char* key : {"delay-unit", "repeat"})
      QVERIFY2(!window.Field(key) || !window.Field(key)->isVisible(), key);
    for (const QLabel* label : window.findChildren<QLabel*>())
      QVERIFY2(!label->isVisible() || !label->text().contains(QString::fromUtf8("out 1,100")),
               qPrintable(label->text()));
    QVERIFY(window.Field("port")->isVisible());
    QVERIFY(window.Changes().empty());
  }

  // A mark of several lines is shown whole: its row grows with it, and the window.
  void aLongMarkIsShownWhole() {
    OpenedSettings opened({});
    QVERIFY(opened.started);
    CSettingsWindow& window = *opened.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Field("delay-unit")->setText("10");
    window.accept();
    // The layout adjusts through the event loop after the mark is set, so the sizes are read only
    // after a short wait.
    QTest::qWait(50);
    const QString mark = window.Mark("delay-unit");
    QVERIFY(!mark.isEmpty());
    QLabel* shown = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
      if (label->isVisible() && label->text() == mark)
        shown = label;
    QVERIFY(shown);
    // heightForWidth gives the height the wrapped text needs at the label's present width;
    // anything less would cut off lines.
    QVERIFY2(shown->height() >= shown->heightForWidth(shown->width()),
             qPrintable(QString("%1 px tall, its text needs %2")
                            .arg(shown->height())
                            .arg(shown->heightForWidth(shown->width()))));
    QVERIFY(window.rect().contains(QRect(shown->mapTo(&window, QPoint(0, 0)), shown->size())));
  }

  // What is typed stays as typed: the delay unit's list offers, it never completes.
  void typingIsNeverCompleted() {
    OpenedSettings opened({});
    QVERIFY(opened.started);
    CSettingsWindow& window = *opened.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Key presses need the focus, and a field gets it only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit* field = window.Field("delay-unit");
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // "10" is the beginning of 10ms. A completing list would turn it into a valid unit, and the OK
    // below would leave no mark.
    QTest::keyClicks(field, "10");
    QCOMPARE(field->text(), QString("10"));
    window.accept();
    QVERIFY(!window.Mark("delay-unit").isEmpty());
  }

  // A field an option or a variable fills is greyed and says where its value comes from.
  void givenValuesAreGreyedWithTheirOrigin() {
    // Set before Start, which settles where each value comes from.
    qputenv("BAIRO_LAMPS", "on");
    SettingsProgram program;
    QVERIFY(program.Start({"--port=simulated"}));
    CSettingsWindow window(nullptr, program.InForce(), {}, program.Port().Facts(), {});
    QVERIFY(!window.Field("port")->isEnabled());
    QVERIFY(!window.PortList()->isEnabled());
    QCOMPARE(window.Field("port")->text(), QString("simulated"));
    QVERIFY2(window.Origin("port").contains("ｵﾌﾟｼｮﾝ「--port」"), qPrintable(window.Origin("port")));
    QVERIFY(!window.LampsBox()->isEnabled());
    QVERIFY(window.LampsBox()->isChecked());
    QVERIFY2(window.Origin("lamps").contains("環境変数「BAIRO_LAMPS」"), qPrintable(window.Origin("lamps")));
    QVERIFY(window.Field("delay-unit")->isEnabled());
    QCOMPARE(window.Origin("delay-unit"), QString());
  }

  // The list holds what the machine has, the one in use marked; a choice fills the field.
  void thePortListFillsTheField() {
    SettingsProgram program;
    QVERIFY(program.Start({"--delay-unit=1ms"}));
    FoundOutput card;
    card.setting = "0xd010";
    card.facts.through = "ppdev";
    card.facts.device = "/dev/parport1";
    card.facts.address = 0xd010;
    FoundOutput inUse = card;
    inUse.setting = "0x378";
    inUse.facts.device = "/dev/parport0";
    inUse.facts.address = 0x378;
    // The facts passed as in use are those of inUse, and they decide which row is marked.
    CSettingsWindow window(nullptr, program.InForce(), {inUse, card}, inUse.facts, {});
    QStringList rows;
    for (int row = 0; row < window.PortList()->count(); ++row)
      rows << window.PortList()->item(row)->text();
    // The automatic choice, the two ports found, and the simulated port last.
    QCOMPARE(rows.size(), 4);
    QVERIFY2(rows[0].contains("auto"), qPrintable(rows[0]));
    QVERIFY2(rows[1].contains("/dev/parport0 (0x378)") && rows[1].contains("使用中"), qPrintable(rows[1]));
    QVERIFY2(rows[2].contains("/dev/parport1 (0xd010)") && !rows[2].contains("使用中"), qPrintable(rows[2]));
    QVERIFY2(rows[3].contains("simulated"), qPrintable(rows[3]));
    window.PortList()->setCurrentRow(2);
    QCOMPARE(window.Field("port")->text(), QString("0xd010"));
    // Choosing a row counts as typing the port. delay-unit comes from an option, so it is not
    // reported as a change.
    QCOMPARE(window.Changes(), (std::vector<SettingChange>{{"port", "0xd010"}}));
  }

  void whyThisPort_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("why");
    QTest::newRow("no port at 0x378") << "simulated"
                                      << "auto"
                                      << "0x378 にﾊﾟﾗﾚﾙﾎﾟｰﾄがないため";
    QTest::newRow("simulated chosen") << "simulated"
                                      << "simulated"
                                      << "ﾎﾟｰﾄの設定で模擬ﾎﾟｰﾄを選んでいます";
    QTest::newRow("a real port") << "device"
                                 << "auto"
                                 << "";
  }
  void whyThisPort() {
    QFETCH(QString, kind);
    QFETCH(QString, setting);
    QFETCH(QString, why);
    OutputFacts facts;
    facts.simulated = kind == "simulated";
    const QString said = WhyThisPort(facts, setting.toStdString());
    // Every string starts with an empty one, so a row that expects no reason must check for
    // emptiness itself.
    QVERIFY2(why.isEmpty() ? said.isEmpty() : said.startsWith(why), qPrintable(said));
  }

  // The wait is 100 times the unit, told in the unit that suits it: 100 times 500us is 50000us,
  // shown as 50 milliseconds. spin has no fixed length and is told in turns; a bare number gives a
  // dash.
  void whatOutOneHundredLasts_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("lasts");
    QTest::newRow("10ms") << "10ms"
                          << "1 秒";
    QTest::newRow("1ms") << "1ms"
                         << "100 ﾐﾘ秒";
    QTest::newRow("500us") << "500us"
                           << "50 ﾐﾘ秒";
    QTest::newRow("1us") << "1us"
                         << "100 ﾏｲｸﾛ秒";
    QTest::newRow("1s") << "1s"
                        << "100 秒";
    QTest::newRow("spin") << "spin"
                          << "ｽﾋﾟﾝ 100 回分";
    QTest::newRow("not a unit") << "10"
                                << "―";
  }
  void whatOutOneHundredLasts() {
    QFETCH(QString, unit);
    QFETCH(QString, lasts);
    QCOMPARE(OutOneHundredLasts(unit.toStdString()).startsWith("「out 1,100」の待ち時間: " + lasts), true);
    SettingsProgram program;
    QVERIFY(program.Start({}));
    CSettingsWindow window(nullptr, program.InForce(), {}, program.Port().Facts(), {});
    window.Field("delay-unit")->setText(unit);
    // No OK is pressed: the example must follow the field as its text changes.
    QCOMPARE(window.DelayExample(), OutOneHundredLasts(unit.toStdString()));
  }

  // The menu item opens the window; with --settings it opens as the dialog comes up.
  void theMenuAndTheOptionOpenTheWindow() {
    SettingsProgram program;
    QVERIFY(program.Start({"--settings"}));
    CMainDialog dialog(BairoResources(), &program.Port());
    program.OfferSettings(dialog);
    // Put up before DoModal, which does not return until the dialog has closed.
    ModalWatcher watcher;
    dialog.DoModal();
    // value(0) gives an empty string if no window was seen, so the comparison fails cleanly
    // instead of reading past the end.
    QCOMPARE(watcher.Seen().value(0), QString::fromUtf8("設定"));
    QVERIFY(dialog.GetSystemMenu().Item(IDM_SETTINGS));
    QCOMPARE(dialog.GetSystemMenu().Item(IDM_SETTINGS)->text(), QString::fromUtf8("設定(&S)..."));
    // DoModal may have left several entries, so the menu item is judged by the one it adds.
    const qsizetype seen = watcher.Seen().size();
    dialog.OnSysCommand(IDM_SETTINGS);
    QCOMPARE(watcher.Seen().size(), seen + 1);
    QCOMPARE(watcher.Seen().last(), QString::fromUtf8("設定"));
  }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_SettingsWindow)
#include "tst_settingswindow.moc"
