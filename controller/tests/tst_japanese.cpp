// SPDX-License-Identifier: MIT
// Every text the windows show is Japanese: the three programs' dialogs, about boxes,
// system menus and lamp panels, and each message a message box can say. Latin letters
// stand only in device and file names, numbers, what the user wrote (quoted 「」), key
// names and the programs' own names.
#include "controller/controllerdialog.h"
#include "fileerror.h"
#include "framework/errorwords.h"
#include "outputcheck/outputcheckdialog.h"
#include "port/selection/outputkinds.h"
#include "port/testing/recordingbackend.h"
#include "script/scripttrace.h"
#include "scriptmarker.h"
#include "settings/programsettings.h"
#include "shell/lamppanel.h"
#include "shell/maindialog.h"
#include "shell/settingswindow.h"
#include "shell/settingwords.h"
#include "timing/delay.h"
#include "timing/lateness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QtTest>
#include <cerrno>
#include <chrono>

namespace {

// The words of the programs' own names and of their about boxes, as the programs have
// always shown them, and the names a Japanese user knows devices and their rules by.
const QStringList kNames{"Bairo", "Lumex", "Zelko", "Version", "OK",  "Copyright", "GPIO", "USB",
                         "HID",   "ID",    "udev",  "BOM",     "UTF", "DMX",       "OLA",  "sACN"};

// The word list: what a native reader stumbles on (a pattern), and what is written instead,
// alike in the windows, README.ja.md and the Japanese manual pages.
struct AvoidedWord {
  const char* avoided;
  const char* instead;
};
constexpr AvoidedWord kAvoided[] = {
    {"読み方", "解釈 / 読み取り位置"},
    {"期限から", "予定時刻から"},
    {"期限がな", "予定時刻がな"},
    {"には期限", "には予定時刻"},
    {"初めの設定", "既定値"},
    {"初めは", "既定値は"},
    {"知ってい", "認識してい"},
    {"を知らない", "を認識していない"},
    {"知らないキー", "不明なキー"},
    {"固定ビット", "スティッキービット"},
    {"利用者名", "コンシューマー名"},
    {"店のウィンドウ", "ショーウィンドウ"},
    {"あなた", "所有者 / 自分"},
    {"この値は使えません", "この値は正しくありません"},
    {"値は使えません。", "値は正しくありません。"},
    {"前に立つ", "…があるため"},
    {"で停止まで", "停止するまで繰り返す"},
    {"長さ", "時間"},
    {"ｱﾄﾞﾚｽかﾃﾞﾊﾞｲｽ", "ﾎﾟｰﾄの指定"},
    {"いまのﾊﾟｿｺﾝ", "最近のﾊﾟｿｺﾝ"},
    {"確かめられます", "確認できます"},
    {"「戻る」", "「ｷｬﾝｾﾙ」"},
    {"許されていない", "許可されていません"},
    {"ほかの出力(?!先)", "ほかの出力先"},
    {"前の出力には", "前の出力先には"},
    {"ブローカーが切れ", "ブローカーとの接続が切れ"},
    {"(?<!接続が)切れたブローカー", "接続が切れたブローカー"},
    {"root でなく", "root 以外のユーザーで"},
    {"コントローラーと", "bairo と"},
};

// The words of the list a text holds, each as "「avoided」 (instead)".
QStringList AvoidedWordsIn(const QString& text) {
  QStringList found;
  for (const AvoidedWord& word : kAvoided)
    if (text.contains(QRegularExpression(QString::fromUtf8(word.avoided))))
      found << QString::fromUtf8("「%1」(→ %2)")
                   .arg(QString::fromUtf8(word.avoided), QString::fromUtf8(word.instead));
  return found;
}

// Full-width katakana outside 「」, which quote a window's words or the user's: a message
// box is half-width throughout, as every window of the programs.
bool HasFullWidthKatakana(QString text) {
  text.remove(QRegularExpression("「[^」]*」"));
  return text.contains(QRegularExpression("[\\x{30A1}-\\x{30FA}\\x{30FC}]"));
}

// Half-width katakana outside 「」 and code: the documents' prose is full-width, the
// windows' words quoted as they show.
bool HasHalfWidthKatakana(QString text) {
  // A quotation may go on to the next line.
  text.remove(QRegularExpression("「[^」]*」|『[^』]*』|`[^`]*`|\\\\\\(lq.*?\\\\\\(rq|「[^」]*$|^[^「]*」"));
  return text.contains(QRegularExpression("[\\x{FF66}-\\x{FF9F}]"));
}

// The Latin words of a text a window shows, once what may be Latin is taken out.
QStringList LatinWords(QString text) {
  text.remove(QRegularExpression("「[^」]*」"));
  text.remove(QRegularExpression("\\(&[A-Za-z]\\)|&|\\(C\\)|\t.*"));
  text.remove(QRegularExpression("\\S*[/.~]\\S*[A-Za-z0-9]")); // device and file names
  text.remove(QRegularExpression("\\b0x[0-9a-fA-F]+\\b|\\bD[0-7]\\b|\\b[FD]?[0-9]+\\b"));
  QStringList words;
  for (const QRegularExpressionMatch& match : QRegularExpression("[A-Za-z]+").globalMatch(text))
    if (!kNames.contains(match.captured()))
      words << match.captured();
  return words;
}

// Every text a window and its parts show.
QStringList TextsOf(const QWidget& window) {
  QStringList texts{window.windowTitle(), window.toolTip()};
  for (const QWidget* part : window.findChildren<QWidget*>()) {
    texts << part->toolTip() << part->accessibleName();
    if (const auto* label = qobject_cast<const QLabel*>(part))
      texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(part))
      texts << button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(part))
      texts << group->title();
  }
  for (const QAction* action : window.findChildren<QAction*>())
    texts << action->text();
  return texts;
}

TraceWarning Warning(SlipKind kind, SlipCause cause) {
  TraceWarning warning;
  warning.kind = kind;
  warning.cause = cause;
  warning.written = "16";
  warning.numberRead = 6;
  warning.causeNumber = 1000;
  warning.itemsRead = {{false, 1}, {true, 100}};
  return warning;
}

} // namespace

class tst_Japanese : public QObject {
  Q_OBJECT

  // Checks each text, saying which holds Latin words or words of the list.
  static void CheckAll(const QString& where, const QStringList& texts) {
    for (const QString& text : texts) {
      const QStringList latin = LatinWords(text);
      QVERIFY2(latin.isEmpty(), qPrintable(where + ": " + latin.join(' ') + " in: " + text));
      const QStringList avoided = AvoidedWordsIn(text);
      QVERIFY2(avoided.isEmpty(), qPrintable(where + ": " + avoided.join(' ') + " in: " + text));
    }
  }
  // A message box's texts, of one katakana width besides.
  static void CheckMessages(const QString& where, const QStringList& texts) {
    CheckAll(where, texts);
    for (const QString& text : texts)
      QVERIFY2(!HasFullWidthKatakana(text), qPrintable(where + ": full-width katakana in: " + text));
  }

private slots:
  void initTestCase() { PrepareApplication(BairoResources()); }

  // The check itself: it finds the words a text must not have, and lets the rest be.
  // The word list's checks themselves.
  void theWordListIsChecked_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("avoided");
    QTest::addColumn<bool>("fullWidth");
    QTest::addColumn<bool>("halfWidth");
    QTest::newRow("fine") << "ｽｸﾘﾌﾟﾄの解釈を確認" << 0 << false << true;
    QTest::newRow("a word to avoid") << "ｽｸﾘﾌﾟﾄの読み方を確認" << 1 << false << true;
    QTest::newRow("full width") << "ファイルを開けません" << 0 << true << false;
    QTest::newRow("a window's words quoted") << "「ﾌｧｲﾙを開き実行」を押します" << 0 << false << false;
    QTest::newRow("quoted full width") << "「パラレル」" << 0 << false << false;
  }
  void theWordListIsChecked() {
    QFETCH(QString, text);
    QFETCH(int, avoided);
    QFETCH(bool, fullWidth);
    QFETCH(bool, halfWidth);
    QCOMPARE(int(AvoidedWordsIn(text).size()), avoided);
    QCOMPARE(HasFullWidthKatakana(text), fullWidth);
    QCOMPARE(HasHalfWidthKatakana(text), halfWidth);
  }

  void theCheckFindsLatinWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("latin");
    QTest::newRow("Japanese") << "ｽｸﾘﾌﾟﾄを開く" << QStringList{};
    QTest::newRow("an English message")
        << "cannot be used: busy" << QStringList{"cannot", "be", "used", "busy"};
    QTest::newRow("names and numbers") << "/dev/parport0 (0x378) a.txt 1024 D7" << QStringList{};
    QTest::newRow("what the user wrote") << "ﾎﾟｰﾄの値「lpt1」は使えません" << QStringList{};
    QTest::newRow("a mnemonic and a shortcut") << "元に戻す(&U)\tCtrl+Z" << QStringList{};
    QTest::newRow("English beside Japanese") << "値は simulated です" << QStringList{"simulated"};
  }
  void theCheckFindsLatinWords() {
    QFETCH(QString, text);
    QFETCH(QStringList, latin);
    QCOMPARE(LatinWords(text), latin);
  }

  void everyWindowOfEveryProgram_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("bairo") << "bairo";
    QTest::newRow("bairo1") << "bairo1";
    QTest::newRow("zelko") << "zelko";
  }
  void everyWindowOfEveryProgram() {
    QFETCH(QString, program);
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    BusySpin spin;
    std::unique_ptr<CMainDialog> dialog;
    if (program == "zelko")
      dialog = std::make_unique<COutputCheckDialog>(port);
    else
      dialog = std::make_unique<CControllerDialog>(
          program == "bairo" ? ControllerEdition::Full : ControllerEdition::WithoutTestButtons, port, spin);
    dialog->Create();
    CheckAll(program + " dialog", TextsOf(*dialog));
    QStringList menu;
    for (const QAction* action : dialog->GetSystemMenu().Menu().actions())
      menu << action->text();
    CheckAll(program + " system menu", menu);
    dialog->OnSysCommand(IDM_LAMPPANEL);
    CheckAll(program + " lamp panel", TextsOf(*dialog->LampPanel()));
    dialog->LampPanel()->OnWrite(5);
    dialog->LampPanel()->EndRun();
    CheckAll(program + " lamp panel after a write", TextsOf(*dialog->LampPanel()));
    LatenessRecord lateness;
    dialog->LampPanel()->ShowRunLateness(&lateness);
    const QString noWrites = dialog->LampPanel()->LatenessText();
    lateness.Add(std::chrono::microseconds(1500));
    dialog->LampPanel()->ShowRunLateness(&lateness);
    const QString late = dialog->LampPanel()->LatenessText();
    dialog->LampPanel()->ShowRunLateness(nullptr);
    CheckAll(program + " lamp panel after runs", {noWrites, late, dialog->LampPanel()->LatenessText()});
    if (auto* controller = dynamic_cast<CControllerDialog*>(dialog.get())) {
      controller->OpenPatternWindow();
      CheckAll(program + " step editor", TextsOf(*controller->PatternWindow()));
      qobject_cast<QPlainTextEdit*>(controller->GetDlgItem(IDC_SCRIPT))
          ->setPlainText("out 1,50\n16,100,300,5\n");
      CheckAll(program + " step editor, read-only", TextsOf(*controller->PatternWindow()));
    }
    CAboutBox about(program == "zelko"    ? ZelkoResources()
                    : program == "bairo1" ? Bairo1Resources()
                                          : BairoResources(),
                    dialog.get());
    about.Create();
    CheckAll(program + " about box", TextsOf(about));
  }

  void theEditBoxesMenu() {
    QLineEdit box;
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
      texts << action->text();
    CheckAll("edit box menu", texts);
  }

  void theControllersQuestions() {
    CheckMessages("questions", {CControllerDialog::UnsavedEditsQuestion(""),
                                CControllerDialog::UnsavedEditsQuestion("/tmp/a.txt"),
                                CControllerDialog::OverwriteQuestion(
                                    "/tmp/a.txt", CControllerDialog::OverwriteReason::NotTheFileLoaded),
                                CControllerDialog::OverwriteQuestion(
                                    "/tmp/a.txt", CControllerDialog::OverwriteReason::ChangedSince)});
  }

  // Each warning the check can give, by its kind and cause, and those of real scripts.
  void theChecksWarnings() {
    QStringList texts;
    for (const SlipKind kind :
         {SlipKind::ReadAsOther, SlipKind::ReadWithoutNumber, SlipKind::ExtraItem, SlipKind::CommentLine})
      for (const SlipCause cause :
           {SlipCause::None, SlipCause::ByteOrderMark, SlipCause::CommentLine,
            SlipCause::KeywordOnFurtherLine, SlipCause::NoKeyword, SlipCause::EndAfterLastDelay,
            SlipCause::ValueTooLong, SlipCause::DelayTooLong, SlipCause::ShortDelayBeforeLineBreak,
            SlipCause::ShortValueAfterLongDelay, SlipCause::ItemsOutOfShape}) {
        TraceWarning warning = Warning(kind, cause);
        texts << WarningText(warning);
        warning.backInStep = TextPosition{2, 3};
        warning.itemsRead.clear();
        texts << WarningText(warning);
      }
    for (const char* script : {"1,100", "out 1,50\n16,100\n", "out 1,100\nout 2,100\n", "# note\nout 1,100\n",
                               "\xEF\xBB\xBFout 1,100", "out 1000,100", "out 1,10000,2,100", "out 1,1000\n"})
      for (const TraceWarning& warning : TraceScript(script).warnings)
        texts << WarningText(warning);
    CheckMessages("warnings", texts);
  }

  void fileErrors() {
    QStringList texts;
    for (const FileError::Kind kind :
         {FileError::Kind::NoName, FileError::Kind::NotFound, FileError::Kind::IsDirectory,
          FileError::Kind::NotRegularFile, FileError::Kind::AccessDenied, FileError::Kind::OpenFailed,
          FileError::Kind::ReadFailed, FileError::Kind::WriteFailed, FileError::Kind::FolderMissing})
      for (const int number : {EACCES, EROFS, ENOSPC, EIO})
        texts << FileErrorMessage(FileError(kind, "/tmp/a.txt", number));
    texts << FileErrorMessage(FileError::TooLarge("/tmp/a.txt", 1024 * 1024))
          << FileErrorMessage(FileError::UntrustedLink("/tmp/a.txt", "/tmp/link", 4242));
    CheckMessages("file errors", texts);
  }

  // The settings window with values of every origin, a list of outputs, and then with
  // every field marked bad.
  void theSettingsWindow() {
    std::vector<std::string> arguments{"--port=/dev/parport1"};
    const Settings settings =
        ReadSettings(ProgramSettingDefinitions(), arguments,
                     {[](const std::string& name) -> std::optional<std::string> {
                        return name == "BAIRO_LAMPS" ? std::optional<std::string>("on") : std::nullopt;
                      },
                      "/home/u/.config/bairo/bairo.conf"});
    FoundOutput card;
    card.setting = "0xd010";
    card.facts.through = "ppdev";
    card.facts.device = "/dev/parport1";
    card.facts.address = 0xd010;
    card.mayOpen = false;
    FoundOutput simulated;
    simulated.setting = "simulated";
    simulated.facts.simulated = true;
    CSettingsWindow window(nullptr, settings, {card, simulated}, card.facts, {});
    QStringList texts = TextsOf(window);
    for (int row = 0; row < window.PortList()->count(); ++row)
      texts << window.PortList()->item(row)->text();
    CheckAll("settings window", texts);
    QStringList lasts;
    for (const char* unit : {"spin", "1s", "10ms", "500us", "x"})
      lasts << OutOneHundredLasts(unit);
    OutputFacts simulatedInUse;
    simulatedInUse.simulated = true;
    lasts << WhyThisPort(simulatedInUse, "auto") << WhyThisPort(simulatedInUse, "simulated");
    CheckAll("what out 1,100 lasts", lasts);
    window.Field("delay-unit")->setText("10");
    window.Field("repeat")->setText("-1");
    window.Field("invert")->setText("0x100");
    window.accept();
    QVERIFY(!window.Mark("delay-unit").isEmpty());
    CheckMessages("settings window with bad values", TextsOf(window));
  }

  void settingErrors() {
    QStringList texts;
    using Problem = SettingError::Problem;
    for (const Problem problem :
         {Problem::FileUnreadable, Problem::NotAGroupHeader, Problem::NotKeyAndValue, Problem::UnknownGroup,
          Problem::UnknownSetting, Problem::OptionNeedsValue, Problem::NotAccepted, Problem::Unusable,
          Problem::UnknownOption, Problem::UnexpectedArgument})
      for (const SettingSource& source :
           {SettingSource{SettingSource::Kind::Default, "", 0},
            SettingSource{SettingSource::Kind::Option, "--port", 0},
            SettingSource{SettingSource::Kind::Environment, "BAIRO_PORT", 0},
            SettingSource{SettingSource::Kind::File, "/home/u/.config/bairo/bairo.conf", 3}})
        for (const char* key : {"port", "delay-unit", "lamps", "repeat", "realtime", "invert", "speed"})
          if (problem != Problem::FileUnreadable || source.kind == SettingSource::Kind::File)
            texts << SettingErrorMessage(
                SettingError("in English", {problem, key, "lpt1", source, "a device or auto"}), "bairo");
    CheckMessages("setting errors", texts);
  }

  // README.ja.md and the Japanese manual pages: the word list, full-width katakana in prose
  // (the windows' words quoted 「」 as they show), menu items as the screen shows them.
  void theJapaneseDocuments_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("README.ja.md") << "README.ja.md";
    for (const char* page : {"bairo.1", "bairo1.1", "zelko.1", "bairo-script.1"})
      QTest::newRow(page) << QString("docs/man/ja/") + page;
  }
  void theJapaneseDocuments() {
    QFETCH(QString, path);
    QFile file(QStringLiteral(BAIRO_SOURCE_DIR "/") + path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QStringList faults;
    for (int line = 0; line < lines.size(); ++line) {
      const QString& text = lines[line];
      const QString where = QString("%1:%2: ").arg(path).arg(line + 1);
      for (const QString& avoided : AvoidedWordsIn(text))
        faults << where + avoided;
      if (HasHalfWidthKatakana(text))
        faults << where + QString::fromUtf8("半角カナが「」の外に: ") + text;
      if (text.contains(QRegularExpression("\\(&[A-Z]\\)")))
        faults << where + QString::fromUtf8("メニュー項目は画面どおり (S) で: ") + text;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
  }

  void outputErrorsAndFailures() {
    QStringList texts;
    using Reason = OutputError::Reason;
    for (const Reason reason : {Reason::Absent, Reason::Busy, Reason::Refused, Reason::Gone, Reason::Failed})
      for (const char* holder : {"", "lp"})
        texts << PortErrorWords(OutputError(reason, EIO, "/dev/parport0", holder));
    texts << PortErrorWords(
        OutputError(Reason::Ambiguous, 0, "hidrelay").WithChoices({"hidrelay:ABCDE", "hidrelay:FGHIJ"}));
    // Each kind's advice, wherever it is read, for a device that is not there and for one
    // that only root may use.
    QTemporaryFile rootsOnly;
    QVERIFY(rootsOnly.open());
    QVERIFY(rootsOnly.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    for (const OutputKind* kind : AllOutputKinds()) {
      for (const Reason reason : {Reason::Absent, Reason::Busy, Reason::Refused, Reason::Gone})
        for (const PortAdvicePlace place :
             {PortAdvicePlace::Run, PortAdvicePlace::StartUp, PortAdvicePlace::SettingsWindow})
          texts << PortErrorWords(OutputError(reason, EIO, "/nonexistent/device", "lampd (pid 4)"), kind,
                                  place);
      texts << PortErrorWords(OutputError(Reason::Refused, EACCES, rootsOnly.fileName().toStdString()), kind)
            << PortErrorWords(OutputError(Reason::Gone, ETIMEDOUT, "/nonexistent/device"), kind)
            << PortErrorWords(OutputError(Reason::Absent, ENODEV, "0x278"), kind);
    }
    for (int number = 1; number < 134; ++number)
      texts << SystemErrorWords(number);
    CheckMessages("output errors and failures", texts);
  }
};

QTEST_MAIN(tst_Japanese)
#include "tst_japanese.moc"
