// SPDX-License-Identifier: MIT
#include "framework/testing/modalwatcher.h"
#include "resources/testing/resourcesbyname.h"
#include "shell/programapp.h"
#include "shell/settingsfilewindow.h"
#include "shell/testing/startedprogram.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// The start-up of a dialog program, without its dialog.
class StartOnly final : public StartedProgram {
public:
  using StartedProgram::StartedProgram;
  bool PortOpened() const { return m_port.has_value(); }
  std::string Setting(const std::string& key) const { return m_settings->Value(key); }
  const std::vector<std::string>& Operands() const { return m_operands; }
  std::optional<int> Early(const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& argument : arguments)
      args.push_back(argument.toStdString());
    return EarlyExit(args);
  }
};

// Answers the settings file window as a person would: each time it is up, the next step
// is taken with it (the text edited, then 保存 or ｷｬﾝｾﾙ), after what it said is kept. Any
// other window is closed, what it said kept too.
class SettingsFileAnswers {
public:
  using Step = std::function<void(CSettingsFileWindow&)>;
  explicit SettingsFileAnswers(std::vector<Step> steps) : m_steps(std::move(steps)) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      auto* window = dynamic_cast<CSettingsFileWindow*>(modal);
      if (modal && !window) {
        // Any other window (a message box where none was meant) is said and closed.
        auto* box = qobject_cast<QMessageBox*>(modal);
        m_said << (box ? box->text() : modal->windowTitle());
        modal->accept();
      }
      if (!window)
        return;
      m_said << window->Message();
      m_marked << window->MarkedLine();
      if (m_next < m_steps.size())
        m_steps[m_next++](*window);
      else
        window->reject();
    });
    m_timer.start();
  }
  const QStringList& Said() const { return m_said; }
  const QList<int>& Marked() const { return m_marked; }

private:
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  QTimer m_timer;
  QStringList m_said;
  QList<int> m_marked;
};

SettingsFileAnswers::Step TypeAndSave(QString text) {
  return [text](CSettingsFileWindow& window) {
    window.Editor()->setPlainText(text);
    window.accept();
  };
}

} // namespace

class tst_ProgramApp : public QObject {
  Q_OBJECT

  QTemporaryDir m_config;

private slots:
  void initTestCase() {
    // Only what each case sets counts: no settings of the user running the tests.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qunsetenv("BAIRO_PORT");
  }
  void cleanup() { QFile::remove(m_config.path() + "/bairo/bairo.conf"); }

  void aSettingThatCannotBeUsedEndsTheProgramUnwritten_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("message");
    const QString wrong = QString::fromUtf8("設定に誤りがあります。\n\n");
    // What a port setting may be, in the box as in --help: every kind of output.
    const QStringList everyKind{"「auto」",    "/dev/parport", "「simulated」",
                                "「gpio:CHIP", "「hidrelay",   "「serialrelay:DEVICE"};
    QTest::newRow("not a port") << QStringList{"--port", "lpt1"} << wrong
                                << QStringList{"ﾎﾟｰﾄの値「lpt1」(ｵﾌﾟｼｮﾝ「--port」) は正しくありません。"} +
                                       everyKind;
    QTest::newRow("missing value") << QStringList{"--port"} << wrong
                                   << QStringList{"ｵﾌﾟｼｮﾝ「--port」には値が必要です。"} + everyKind;
    QTest::newRow("port not there")
        << QStringList{"--port=/nonexistent/parport9"} << QString::fromUtf8("ﾎﾟｰﾄを開けません。\n\n")
        << QStringList{"ﾎﾟｰﾄの値「/nonexistent/parport9」(ｵﾌﾟｼｮﾝ「--port」) は使えません。"
                       "/nonexistent/parport9 が見つかりません。",
                       "「ppdev」を読み込んでください"};
    QTest::newRow("unknown option") << QStringList{"--prot=0x278"} << wrong
                                    << QStringList{"「--prot=0x278」というｵﾌﾟｼｮﾝはありません。"};
    QTest::newRow("a file where none is taken")
        << QStringList{"a.txt"} << wrong << QStringList{"余分な引数「a.txt」があります。"};
  }
  void aSettingThatCannotBeUsedEndsTheProgramUnwritten() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, heading);
    QFETCH(QStringList, message);
    StartOnly app;
    ModalWatcher watcher;
    QVERIFY(!app.Start(arguments));
    QCOMPARE(app.ExitInstance(), 2);
    QVERIFY(!app.PortOpened());
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen()[0].startsWith(heading), qPrintable(watcher.Seen()[0]));
    for (const QString& words : message)
      QVERIFY2(watcher.Seen()[0].contains(words), qPrintable(watcher.Seen()[0] + "\n lacks " + words));
  }

  void aFileOnTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("operands");
    QTest::addColumn<bool>("refused");
    QTest::newRow("none") << QStringList{"--port=simulated"} << QStringList{} << false;
    QTest::newRow("one") << QStringList{"a.txt", "--port=simulated"} << QStringList{"a.txt"} << false;
    QTest::newRow("a dash name after --")
        << QStringList{"--port=simulated", "--", "-a.txt"} << QStringList{"-a.txt"} << false;
    QTest::newRow("two") << QStringList{"a.txt", "b.txt", "--port=simulated"} << QStringList{} << true;
  }
  void aFileOnTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, operands);
    QFETCH(bool, refused);
    StartOnly app(ProgramOperands::OneFile);
    ModalWatcher watcher;
    QCOMPARE(app.Start(arguments), !refused);
    QStringList taken;
    for (const std::string& operand : app.Operands())
      taken << QString::fromStdString(operand);
    if (refused)
      QVERIFY2(watcher.Seen().value(0).contains("余分な引数「b.txt」があります。"),
               qPrintable(watcher.Seen().join('|')));
    else
      QCOMPARE(taken, operands);
  }

  void aBadSettingsFileIsShownToo() {
    QVERIFY(QDir().mkpath(m_config.path() + "/bairo"));
    QFile file(m_config.path() + "/bairo/bairo.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nport=lpt1\n");
    file.close();
    StartOnly app;
    ModalWatcher watcher;
    QVERIFY(!app.Start({}));
    QVERIFY(file.remove());
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen()[0].contains("bairo.conf の 2 行目"), qPrintable(watcher.Seen()[0]));
  }

  // A settings file that cannot be read is told with the reason, as in the terminal.
  void anUnreadableSettingsFileSaysWhy() {
    QVERIFY(QDir().mkpath(m_config.path() + "/bairo/bairo.conf"));
    StartOnly app;
    ModalWatcher watcher;
    QVERIFY(!app.Start({}));
    QVERIFY(QDir(m_config.path() + "/bairo/bairo.conf").removeRecursively());
    QCOMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen()[0].contains("bairo.conf を読めません (ﾌｫﾙﾀﾞｰです)。"),
             qPrintable(watcher.Seen()[0]));
  }

  // A line of the settings file that cannot be read: the message says how to mend it, and
  // with --settings the file opens on that line before any output does. Saved once it
  // reads well, the start goes on with it; cancelled, nothing is opened and it ends with 2.
  void aBadSettingsFileLineIsMendedInTheWindow_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("words");
    QTest::newRow("unknown setting") << QByteArray("[General]\nport=simulated\ncolour=blue\n") << 3
                                     << "「colour」という設定項目はありません。";
    QTest::newRow("unknown group") << QByteArray("[Port]\nport=simulated\n") << 2
                                   << "ｸﾞﾙｰﾌﾟ「[Port]」はありません。";
    QTest::newRow("a line cut off") << QByteArray("[General]\nport=simulated\ndela") << 3
                                    << "「dela」は「ｷｰ=値」の形になっていません。";
    QTest::newRow("a value not accepted, CR LF")
        << QByteArray("[General]\r\nport=simulated\r\nrepeat=-1\r\n") << 3 << "繰り返し回数の値「-1」";
  }
  void aBadSettingsFileLineIsMendedInTheWindow() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, words);
    QVERIFY(QDir().mkpath(m_config.path() + "/bairo"));
    const QString path = m_config.path() + "/bairo/bairo.conf";
    const auto writeFile = [&] {
      QFile settings(path);
      return settings.open(QIODevice::WriteOnly | QIODevice::Truncate) && settings.write(file) == file.size();
    };
    const auto readFile = [&] {
      QFile settings(path);
      return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray("<missing>");
    };

    // Without --settings: refused, and the message says how to open it.
    QVERIFY(writeFile());
    {
      StartOnly app;
      ModalWatcher watcher;
      QVERIFY(!app.Start({}));
      QCOMPARE(app.ExitInstance(), 2);
      QCOMPARE(watcher.Seen().size(), 1);
      QVERIFY2(watcher.Seen()[0].contains(words), qPrintable(watcher.Seen()[0]));
      QVERIFY2(watcher.Seen()[0].contains("「bairo --settings」で起動すると、この設定ﾌｧｲﾙを直せます。"),
               qPrintable(watcher.Seen()[0]));
    }

    // Cancelled: nothing opened, nothing written.
    {
      StartOnly app;
      SettingsFileAnswers answers({[](CSettingsFileWindow& window) { window.reject(); }});
      QVERIFY(!app.Start({"--settings"}));
      QCOMPARE(app.ExitInstance(), 2);
      QVERIFY(!app.PortOpened());
      QCOMPARE(answers.Said().size(), 1);
      QVERIFY2(answers.Said()[0].contains(words), qPrintable(answers.Said()[0]));
      QCOMPARE(answers.Marked(), QList<int>{line});
      QCOMPARE(readFile(), file);
    }

    // Saved with a line still wrong, then mended: the start goes on with the mended file.
    {
      StartOnly app;
      SettingsFileAnswers answers({TypeAndSave("[General]\nport=simulated\n\nlamps=maybe\n"),
                                   TypeAndSave("[General]\nport=simulated\nrepeat=3\n")});
      QVERIFY(app.Start({"--settings"}));
      QVERIFY(app.PortOpened());
      QCOMPARE(app.Setting("repeat"), std::string("3"));
      QCOMPARE(answers.Said().size(), 2);
      QVERIFY2(answers.Said()[1].contains("ﾗﾝﾌﾟ表示の値「maybe」"), qPrintable(answers.Said()[1]));
      QCOMPARE(answers.Marked(), (QList<int>{line, 4}));
      const bool crlf = file.contains("\r\n");
      QCOMPARE(readFile(), crlf ? QByteArray("[General]\r\nport=simulated\r\nrepeat=3\r\n")
                                : QByteArray("[General]\nport=simulated\nrepeat=3\n"));
    }
  }

  // The programs share the settings file with bairo-script serve: a window program reads
  // the station's settings too, checks them as its own, and its settings file window takes
  // them.
  void theStationsSettingsAreReadByEveryProgram() {
    const QByteArray station("[General]\nport=simulated\nmqtt-broker=mqtts://broker.lan:8884\nmqtt-name=lab\n"
                             "mqtt-lost=zero\n");
    QVERIFY(QDir().mkpath(m_config.path() + "/bairo"));
    const auto writeFile = [this](const QByteArray& text) {
      QFile file(m_config.path() + "/bairo/bairo.conf");
      return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };
    QVERIFY(writeFile(station));
    {
      StartOnly app;
      ModalWatcher watcher;
      QVERIFY(app.Start({}));
      QCOMPARE(app.Setting("mqtt-name"), std::string("lab"));
      QVERIFY2(watcher.Seen().isEmpty(), qPrintable(watcher.Seen().join('|')));
    }
    QVERIFY(writeFile("[General]\nport=simulated\nmqtt-broker=a b\n"));
    {
      StartOnly app;
      ModalWatcher watcher;
      QVERIFY(!app.Start({}));
      QVERIFY2(watcher.Seen().value(0).contains("「a b」"), qPrintable(watcher.Seen().join('|')));
    }
    {
      StartOnly app;
      SettingsFileAnswers answers({TypeAndSave(QString::fromUtf8(station))});
      QVERIFY(app.Start({"--settings"}));
      QCOMPARE(app.Setting("mqtt-lost"), std::string("zero"));
      QCOMPARE(answers.Said().size(), 1);
    }
  }

  void aUsableSettingOpensThePortSilently() {
    StartOnly app;
    ModalWatcher watcher;
    QVERIFY(app.Start({"--port", "simulated"}));
    QVERIFY(app.PortOpened());
    QVERIFY(watcher.Seen().isEmpty());
    QCOMPARE(app.ExitInstance(), 0);
  }

  void helpComesBeforeAnyWindow() {
    StartOnly app;
    QCOMPARE(app.Early({"--help"}), std::optional<int>(0));
    QCOMPARE(app.Early({"--version"}), std::optional<int>(0));
    QCOMPARE(app.Early({"--", "--help"}), std::optional<int>());
    QCOMPARE(app.Early({"--port=0x278"}), std::optional<int>());
    const QString help = QString::fromStdString(ProgramHelp(BairoResources()));
    for (const char* words : {"usage: bairo [OPTION...]", "--port VALUE, BAIRO_PORT", "bairo.conf"})
      QVERIFY2(help.contains(words), words);
    // No operand: the usage names none, and no line tells of one (the kinds' settings may
    // well have a FILE in them).
    QCOMPARE(help.section('\n', 0, 0), QString("usage: bairo [OPTION...]"));
    QVERIFY2(!help.contains("not played"), qPrintable(help));
    // The station's settings are bairo-script's to tell.
    QVERIFY2(!help.contains("mqtt"), qPrintable(help));
    const QString withFile = QString::fromStdString(ProgramHelp(BairoResources(), ProgramOperands::OneFile));
    QVERIFY2(withFile.contains("usage: bairo [OPTION...] [FILE]") && withFile.contains("not played"),
             qPrintable(withFile));
  }

  void versionShowsTheVersionResource_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("version");
    QTest::newRow("bairo") << "bairo"
                           << "bairo 1.0.0.1\nパラレル制御用ソフト「バイロ」\nCopyright (C) 2026\n";
    QTest::newRow("bairo1") << "bairo1"
                            << "bairo1 1.0.0.1 (出力点検なし)\nパラレル制御用ソフト「バイロ」 "
                               "データ点検なし\nCopyright (C) 2026\n";
    QTest::newRow("zelko") << "zelko"
                           << "zelko 1.0.0.1\n出力点検用プログラム\nCopyright (C) 2026\n";
  }
  void versionShowsTheVersionResource() {
    QFETCH(QString, program);
    QFETCH(QString, version);
    QCOMPARE(QString::fromStdString(ProgramVersion(*ResourcesOfProgram(program.toStdString()))), version);
  }
};

QTEST_MAIN(tst_ProgramApp)
#include "tst_programapp.moc"
