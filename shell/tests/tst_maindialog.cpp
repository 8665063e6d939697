// SPDX-License-Identifier: MIT
#include "framework/dialogunits.h"
#include "framework/testing/modalwatcher.h"
#include "port/invert.h"
#include "port/selection/outputkinds.h"
#include "port/testing/recordingbackend.h"
#include "resources/testing/resourcesbyname.h"
#include "shell/lamppanel.h"
#include "shell/maindialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <cerrno>

namespace {

const ProgramResources& ProgramNamed(const QString& name) { return *ResourcesOfProgram(name.toStdString()); }

// A main dialog whose commands a test runs.
class CommandRunner final : public CMainDialog {
public:
  using CDialog::RunCommand;
  using CMainDialog::CMainDialog;
};

} // namespace

class tst_MainDialog : public QObject {
  Q_OBJECT

private slots:
  void programs_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("menuText");
    QTest::newRow("bairo") << "bairo"
                           << "ﾊﾞｰｼﾞｮﾝ情報(Bairo) (&A)...";
    QTest::newRow("bairo1") << "bairo1"
                            << "ﾊﾞｰｼﾞｮﾝ情報(Bairo) (&A)...";
    QTest::newRow("zelko") << "zelko"
                           << "ﾊﾞｰｼﾞｮﾝ情報(Lumex) (&A)...";
  }

  void mainDialogMenuAndIcon_data() { programs_data(); }
  void mainDialogMenuAndIcon() {
    QFETCH(QString, program);
    QFETCH(QString, menuText);
    CMainDialog dialog(ProgramNamed(program));
    dialog.Create();
    QCOMPARE(dialog.GetSystemMenu().CommandIds(), (std::vector<int>{SC_CLOSE, 0, IDM_ABOUTBOX}));
    QCOMPARE(dialog.GetSystemMenu().Menu().actions().last()->text(), menuText);
    QCOMPARE(dialog.windowType(), Qt::Window); // its own taskbar entry
    const QIcon icon = dialog.windowIcon();
    QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
  }

  // With a port: its line and the lamp panel, then the separator and the about item.
  void aDialogWithAPortNamesItAboveTheAboutItem() {
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    CMainDialog dialog(ZelkoResources(), &port);
    dialog.Create();
    QCOMPARE(dialog.GetSystemMenu().CommandIds(),
             (std::vector<int>{SC_CLOSE, 0, IDM_PORTINFO, IDM_LAMPPANEL, 0, IDM_ABOUTBOX}));
    QVERIFY(!dialog.GetSystemMenu().Item(IDM_PORTINFO)->isEnabled());
  }

  // A relay board reports its relays when it is opened: the lamp panel shows them before
  // the first write, as the program's byte (inverted lines turned back).
  void theLampsStartFromWhatTheOutputShows_data() {
    QTest::addColumn<int>("shown"); // -1: the output does not tell
    QTest::addColumn<int>("invert");
    QTest::addColumn<int>("lamps");
    QTest::newRow("a board with relays on") << 0x81 << 0 << 0x81;
    QTest::newRow("active-low relays") << 0x7e << 0xff << 0x81;
    QTest::newRow("an output that does not tell") << -1 << 0 << -1;
  }
  void theLampsStartFromWhatTheOutputShows() {
    QFETCH(int, shown);
    QFETCH(int, invert);
    QFETCH(int, lamps);
    class ReportingBackend final : public IPortBackend {
    public:
      explicit ReportingBackend(int shown) : m_shown(shown) {}
      void WriteData(std::uint8_t) override {}
      OutputFacts Facts() const override {
        OutputFacts facts;
        if (m_shown >= 0)
          facts.shownAtOpen = static_cast<std::uint8_t>(m_shown);
        return facts;
      }

    private:
      int m_shown;
    };
    CParallelPort port(WithInvertedLines(std::make_unique<ReportingBackend>(shown), std::uint8_t(invert)));
    CMainDialog dialog(ZelkoResources(), &port);
    dialog.Create();
    QTRY_COMPARE(dialog.LampPanel()->ShownByte(), lamps);
  }

  void thePortLineIsMadeFromThePortsFacts_data() {
    QTest::addColumn<QString>("fact"); // "simulated", "stands in" or none
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<int>("address"); // 0 for none
    QTest::addColumn<QString>("line");
    QTest::newRow("ppdev") << ""
                           << "/dev/parport0"
                           << "parport0" << 0x378 << "ﾎﾟｰﾄ: /dev/parport0 (0x378)";
    QTest::newRow("ppdev, a card") << ""
                                   << "/dev/parport1"
                                   << "parport1" << 0xd010 << "ﾎﾟｰﾄ: /dev/parport1 (0xd010)";
    QTest::newRow("direct I/O") << "stands in"
                                << "/dev/parport0"
                                << "parport0" << 0x378 << "ﾎﾟｰﾄ: 直接入出力 (0x378)";
    QTest::newRow("simulated") << "simulated"
                               << ""
                               << "" << 0 << "ﾎﾟｰﾄ: 模擬 (ﾊﾟﾗﾚﾙﾎﾟｰﾄなし)";
    QTest::newRow("a chip with a label") << ""
                                         << "/dev/gpiochip0"
                                         << "pinctrl" << 0 << "ﾎﾟｰﾄ: /dev/gpiochip0 (pinctrl)";
    QTest::newRow("a device alone") << ""
                                    << "/dev/ttyUSB0"
                                    << "" << 0 << "ﾎﾟｰﾄ: /dev/ttyUSB0";
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << "" << 0 << "ﾎﾟｰﾄ: 不明";
  }
  void thePortLineIsMadeFromThePortsFacts() {
    QFETCH(QString, fact);
    QFETCH(QString, device);
    QFETCH(QString, identity);
    QFETCH(int, address);
    QFETCH(QString, line);
    OutputFacts facts;
    facts.simulated = fact == "simulated";
    facts.standsIn = fact == "stands in";
    facts.device = device.toStdString();
    facts.identity = identity.toStdString();
    if (address)
      facts.address = static_cast<unsigned long>(address);
    QCOMPARE(PortMenuLine(facts), line);
  }

  void anOutputErrorIsSaidInJapanese_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("said");
    using Reason = OutputError::Reason;
    QTest::newRow("absent") << int(Reason::Absent) << ""
                            << "/dev/parport1 が見つかりません。";
    QTest::newRow("busy") << int(Reason::Busy) << ""
                          << "/dev/parport1 はほかのﾌﾟﾛｸﾞﾗﾑが使っています。何も書き込んでいません。"
                             "使い終わってから、もう一度試してください。";
    QTest::newRow("busy, its holder known")
        << int(Reason::Busy) << "lampd (pid 4)"
        << "/dev/parport1 は「lampd」(ﾌﾟﾛｾｽ ID 4) が使っています。何も書き込んでいません。"
           "使い終わってから、もう一度試してください。";
    // Of a port of no known kind, lp is no driver known to hold it.
    QTest::newRow("held by lp")
        << int(Reason::Busy) << "lp"
        << "/dev/parport1 は「lp」 "
           "が使っています。何も書き込んでいません。使い終わってから、もう一度試してください。";
    QTest::newRow("refused")
        << int(Reason::Refused) << ""
        << "/dev/parport1 を使う権限がありません。udev ﾙｰﾙで自分のｸﾞﾙｰﾌﾟに割り当ててから、"
           "そのｸﾞﾙｰﾌﾟに自分を追加してください。";
    QTest::newRow("gone") << int(Reason::Gone) << ""
                          << "/dev/parport1 が外されたか、なくなりました。つなぎ直してください。";
    QTest::newRow("failed") << int(Reason::Failed) << ""
                            << "/dev/parport1 に出力できませんでした (入出力ｴﾗｰです)。";
  }
  void anOutputErrorIsSaidInJapanese() {
    QFETCH(int, reason);
    QFETCH(QString, holder);
    QFETCH(QString, said);
    const OutputError error(static_cast<OutputError::Reason>(reason), EIO, "/dev/parport1",
                            holder.toStdString());
    QCOMPARE(PortErrorWords(error), said);
    CommandRunner dialog(ZelkoResources());
    dialog.Create();
    ModalWatcher watcher;
    dialog.RunCommand([&] { throw error; });
    QCOMPARE(watcher.Seen(), QStringList{QString::fromUtf8("処理を続けられませんでした。\n\n") + said});
  }

  // A run's failure is told with the step of the kind in use: a daemon that stopped
  // answering is to be started again, not plugged in.
  void aRunsFailureHasTheStepOfItsKind() {
    class DaemonBackend final : public IPortBackend {
    public:
      void WriteData(std::uint8_t) override {}
      OutputFacts Facts() const override {
        OutputFacts facts;
        facts.kind = KindOfSetting("ola:1");
        return facts;
      }
    };
    CParallelPort port(std::make_unique<DaemonBackend>());
    CommandRunner dialog(BairoResources(), &port);
    dialog.Create();
    ModalWatcher watcher;
    dialog.RunCommand([] { throw OutputError(OutputError::Reason::Gone, EPIPE, "olad (127.0.0.1:9010)"); });
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen().front().contains(QString::fromUtf8("「olad」を起動してください")),
             qPrintable(watcher.Seen().front()));
  }

  // Every window the programs open has the main dialog's font.
  void oneFontInEveryWindow() {
    PrepareApplication(BairoResources());
    CParallelPort port(std::make_unique<RecordingBackend>([](std::uint8_t) {}));
    CommandRunner dialog(BairoResources(), &port);
    dialog.Create();
    dialog.OnSysCommand(IDM_LAMPPANEL);
    QMessageBox box(QMessageBox::Warning, "bairo", QString::fromUtf8("設定に誤りがあります。"));
    const QString family = DialogFont().family();
    for (const QWidget* window :
         {static_cast<const QWidget*>(&dialog), static_cast<const QWidget*>(dialog.LampPanel()),
          static_cast<const QWidget*>(&box)})
      for (const QWidget* part : window->findChildren<QWidget*>())
        QVERIFY2(part->font().family() == family,
                 qPrintable(QString("%1 in %2: %3")
                                .arg(part->metaObject()->className(), window->metaObject()->className(),
                                     part->font().family())));
  }

  void aboutBoxIconAndOwner_data() { programs_data(); }
  void aboutBoxIconAndOwner() {
    QFETCH(QString, program);
    CAboutBox about(ProgramNamed(program), nullptr);
    about.Create();
    QCOMPARE(qobject_cast<QLabel*>(about.Controls().front())->pixmap().size(), QSize(32, 32));
    QCOMPARE(about.windowType(), Qt::Dialog);
  }

  void aboutItemFollowsString101_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("appended");
    QTest::newRow("present") << true << "About" << true;
    QTest::newRow("empty") << true << "" << false;
    QTest::newRow("missing") << false << "" << false;
  }
  void aboutItemFollowsString101() {
    QFETCH(bool, present);
    QFETCH(QString, text);
    QFETCH(bool, appended);
    const QByteArray utf8 = text.toUtf8();
    const StringResource strings[] = {{present ? IDS_ABOUTBOX : 999, utf8.constData()}};
    const ProgramResources& base = BairoResources();
    const ProgramResources resources{base.programName, base.mainDialog, base.aboutBox, strings,
                                     base.icon32,      base.icon16,     base.version};
    CMainDialog dialog(resources);
    dialog.Create();
    const std::vector<int> expected =
        appended ? std::vector<int>{SC_CLOSE, 0, IDM_ABOUTBOX} : std::vector<int>{SC_CLOSE};
    QCOMPARE(dialog.GetSystemMenu().CommandIds(), expected);
  }

  void systemCommandsMaskTheLowBits_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("opensAbout");
    QTest::newRow("0x0010") << 0x0010 << true;
    QTest::newRow("0x0013") << 0x0013 << true;
    QTest::newRow("0x001F") << 0x001F << true;
    QTest::newRow("0x0020") << 0x0020 << false;
    QTest::newRow("0x0000") << 0x0000 << false;
    QTest::newRow("0xF010") << 0xF010 << false;
  }
  void systemCommandsMaskTheLowBits() {
    QFETCH(int, command);
    QFETCH(bool, opensAbout);
    CMainDialog dialog(BairoResources());
    dialog.Create();
    dialog.show();
    ModalWatcher watcher;
    dialog.OnSysCommand(command);
    QCOMPARE(watcher.Seen(), opensAbout ? QStringList{"ﾊﾞｰｼﾞｮﾝ情報 「バイロ」"} : QStringList{});
    QVERIFY(dialog.isVisible());
  }

  void aboutItemInTheMenuOpensTheAboutBox() {
    CMainDialog dialog(ZelkoResources());
    dialog.Create();
    dialog.show();
    ModalWatcher watcher;
    dialog.GetSystemMenu().Menu().actions().last()->trigger();
    QCOMPARE(watcher.Seen(), QStringList{"ﾊﾞｰｼﾞｮﾝ情報 Lumex"});
  }

  // Qt's own texts follow the programs, not the user's locale (the tests run in C).
  void qtsOwnTextsAreJapanese() {
    PrepareApplication(BairoResources());
    QLineEdit box;
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
      if (!action->isSeparator())
        texts << action->text().section(QChar('\t'), 0, 0); // without its shortcut
    QVERIFY2(texts.contains(QString::fromUtf8("元に戻す(&U)")) &&
                 texts.contains(QString::fromUtf8("貼り付け(&P)")),
             qPrintable(texts.join(" | ")));
    QMessageBox question(QMessageBox::Question, "", "", QMessageBox::Save | QMessageBox::Cancel);
    QCOMPARE(question.button(QMessageBox::Cancel)->text(), QString::fromUtf8("キャンセル"));
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
  }

  void minimisedIconPosition_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("40 wide") << QSize(40, 40) << QPoint(4, 4);
    QTest::newRow("41 wide") << QSize(41, 41) << QPoint(5, 5);
    QTest::newRow("20 wide truncates toward zero") << QSize(20, 20) << QPoint(-5, -5);
    QTest::newRow("32") << QSize(32, 100) << QPoint(0, 34);
  }
  void minimisedIconPosition() {
    QFETCH(QSize, client);
    QFETCH(QPoint, position);
    QCOMPARE(MinimisedIconPosition(client, QSize(32, 32)), position);
  }
};

QTEST_MAIN(tst_MainDialog)
#include "tst_maindialog.moc"
