// SPDX-License-Identifier: MIT
#include "controllerfixture.h"
#include "framework/testing/modalwatcher.h"

#include <QGroupBox>
#include <QPushButton>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The controller program started with a command line of the test's.
class StartedWith final : public CControllerApp {
public:
  explicit StartedWith(const QStringList& arguments) : CControllerApp(ControllerEdition::Full) {
    for (const QString& argument : arguments)
      m_arguments.push_back(argument.toStdString());
  }
};

} // namespace

class tst_ControllerDialog : public QObject, ControllerFixture<CControllerDialog> {
  Q_OBJECT

  void TypePath(const QString& path) {
    PathBox()->setFocus();
    PathBox()->selectAll();
    QTest::keyClicks(PathBox(), path);
  }

private slots:
  void init() { MakeFolder(); }
  void cleanup() { CloseDialog(); }

  void startsEmptyWithTheFocusOnOk() {
    CControllerDialog& dialog = Open();
    QCOMPARE(PathBox()->text(), QString());
    QCOMPARE(ScriptBox()->toPlainText(), QString());
    QCOMPARE(QApplication::focusWidget(), dialog.GetDlgItem(IDOK));
  }

  // bairo FILE: the window opens with FILE in the path box, loaded and not played.
  void aFileOnTheCommandLineIsLoaded_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("a script") << "start.txt"
                              << "out 1,100\n"
                              << "";
    QTest::newRow("a file that is not there") << "missing.txt"
                                              << ""
                                              << "missing.txt が見つかりませんでした。";
  }
  void aFileOnTheCommandLineIsLoaded() {
    QFETCH(QString, name);
    QFETCH(QString, script);
    QFETCH(QString, message);
    WriteFile("start.txt", "out 1,100\r\n");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    QStringList messages;
    QString pathShown, scriptShown;
    // Answers the message boxes; reads the window once it is up, and closes it.
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        messages << box->text();
        box->accept();
      } else if (auto* dialog = dynamic_cast<CControllerDialog*>(modal)) {
        pathShown = qobject_cast<QLineEdit*>(dialog->GetDlgItem(IDC_PATH))->text();
        scriptShown = qobject_cast<QPlainTextEdit*>(dialog->GetDlgItem(IDC_SCRIPT))->toPlainText();
        dialog->close();
      }
    });
    watcher.start(10);
    StartedWith program({"--port=simulated", FilePath(qPrintable(name))});
    QVERIFY(!program.InitInstance());
    qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(program.ExitInstance(), 0);
    QCOMPARE(pathShown, FilePath(qPrintable(name)));
    QCOMPARE(scriptShown, script);
    QCOMPARE(messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
      QVERIFY2(messages[0].contains(message), qPrintable(messages[0]));
  }

  void openAndRunPlaysTheFile() {
    Open();
    WriteFile("example.txt", "out 1,100,2,100,4,100\r\n");
    TypePath(FilePath("example.txt"));
    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(m_events, (QStringList{"1", "spin 1000000", "2", "spin 1000000", "4", "spin 1000000", "0"}));
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 1,100,2,100,4,100\n"));
    QCOMPARE(m_dialog->m_scriptText, std::string("out 1,100,2,100,4,100\r\n"));
    QCOMPARE(PathBox()->text(), FilePath("example.txt"));
  }

  // A delay set after the settings changed makes the waits of the next run.
  void aNewDelayMakesTheNextRunsWaits() {
    Open();
    WriteFile("example.txt", "out 1,100\r\n");
    TypePath(FilePath("example.txt"));
    QStringList later;
    RecordingDelay laterDelay(later);
    m_dialog->SetDelay(laterDelay);
    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(m_events, (QStringList{"1", "0"}));
    QCOMPARE(later, QStringList{"spin 1000000"});
  }

  void openAndRunReplacesUnsavedEditsAndRunsTheFile() {
    Open();
    WriteFile("file.txt", "out 8,1\r\n");
    ScriptBox()->setFocus();
    QTest::keyClicks(ScriptBox(), "out 128,1");
    TypePath(FilePath("file.txt"));
    ModalWatcher discard(QString::fromUtf8("保存しない"));
    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(m_events, (QStringList{"8", "spin 10000", "0"}));
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 8,1\n"));
  }

  void openAndRunErrorsChangeNothing_data() {
    QTest::addColumn<QString>("name"); // in the test's folder; "." is the folder itself
    QTest::addColumn<QString>("message");
    QTest::newRow("empty path") << ""
                                << "ﾌｧｲﾙ名が指定されていません。";
    QTest::newRow("missing file") << "missing.txt"
                                  << "missing.txt が見つかりませんでした。";
    QTest::newRow("a folder") << "."
                              << "はﾌｫﾙﾀﾞｰです。";
  }
  void openAndRunErrorsChangeNothing() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    Open();
    ModalWatcher watcher(QString::fromUtf8("保存しない"));
    ScriptBox()->setPlainText("out 1,1");
    TypePath(name.isEmpty() ? QString() : m_dir->path() + "/" + name);
    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(watcher.Seen().size(), 2); // the unsaved edits, then the file
    QVERIFY2(watcher.Seen()[1].contains(message), qPrintable(watcher.Seen()[1]));
    QCOMPARE(m_events, QStringList());
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 1,1"));
    QVERIFY(m_dialog->isVisible());
  }

  // A link another user planted in a shared folder is followed neither to load nor to
  // save; the message names the link and its owner.
  void aLinkPlantedInASharedFolderIsNotFollowed() {
    if (::geteuid() != 0)
      QSKIP("needs root to give a link another owner");
    WriteFile("target.txt", "out 1,1\r\n");
    QVERIFY(QDir(m_dir->path()).mkdir("shared"));
    const QString link = FilePath("shared/link.txt");
    QVERIFY(::chmod(FilePath("shared").toLocal8Bit().constData(), 01777) == 0);
    QVERIFY(::symlink(FilePath("target.txt").toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0);
    QVERIFY(::lchown(link.toLocal8Bit().constData(), 4242, 4242) == 0);
    Open();
    ModalWatcher watcher(QString::fromUtf8("上書きする"));
    TypePath(link);
    Click(IDC_OPEN_AND_RUN);
    ScriptBox()->setPlainText("out 2,2");
    Click(IDC_SAVE);
    const QString refusal = link + " を安全のため開きませんでした。共有ﾌｫﾙﾀﾞｰにあるﾘﾝｸ " + link +
                            " は ﾕｰｻﾞｰ番号 4242 のものです。";
    QVERIFY2(!watcher.Seen().isEmpty() && watcher.Seen().first().startsWith(refusal),
             qPrintable(watcher.Seen().join('|')));
    QVERIFY2(watcher.Seen().last().startsWith(refusal), qPrintable(watcher.Seen().join('|')));
    QCOMPARE(m_events, QStringList());
    QCOMPARE(ReadAll(FilePath("target.txt")), QByteArray("out 1,1\r\n"));
  }

  void saveWritesTheBoxAndReloadsByteForByte() {
    Open();
    TypePath(FilePath("saved.txt"));
    ScriptBox()->setFocus();
    QTest::keyClicks(ScriptBox(), "out 1,100");
    QTest::keyClick(ScriptBox(), Qt::Key_Return);
    QTest::keyClicks(ScriptBox(), "2,100");
    Click(IDC_SAVE);
    QCOMPARE(ReadAll(FilePath("saved.txt")), QByteArray("out 1,100\r\n2,100"));
    QCOMPARE(m_events, QStringList());

    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 1,100\n2,100\n"));
    QCOMPARE(m_events, (QStringList{"1", "spin 1000000", "2", "spin 1000000", "0"}));
    Click(IDC_SAVE);
    const QByteArray once = ReadAll(FilePath("saved.txt"));
    QCOMPARE(once, QByteArray("out 1,100\r\n2,100\r\n"));
    Click(IDC_OPEN_AND_RUN);
    Click(IDC_SAVE);
    QCOMPARE(ReadAll(FilePath("saved.txt")), once);
  }

  void bytesTheBoxCannotShowSurviveLoadAndSave() {
    Open();
    const QByteArray file("out 1,100\r\r\n\x83\x65\xff\r\n");
    WriteFile("odd.txt", file);
    TypePath(FilePath("odd.txt"));
    Click(IDC_OPEN_AND_RUN);
    Click(IDC_SAVE);
    QCOMPARE(ReadAll(FilePath("odd.txt")), file);
  }

  void saveWithAnEmptyPathWritesNothing() {
    Open();
    ModalWatcher watcher;
    ScriptBox()->setPlainText("out 1,100");
    Click(IDC_SAVE);
    QCOMPARE(watcher.Seen(), QStringList{"ﾌｧｲﾙ名が指定されていません。"});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  void resetAndTestButtons() {
    Open();
    // Ids as the resources give them, each button's value as its text says.
    const std::pair<int, int> buttons[] = {{1005, 1},  {1006, 2},  {1007, 4},  {1008, 8},
                                           {1009, 16}, {1010, 32}, {1011, 64}, {1012, 128}};
    for (const auto& [id, value] : buttons) {
      Click(id);
      QCOMPARE(m_events.last(), QString::number(value));
    }
    Click(IDC_TEST_128);
    Click(IDC_TEST_1);
    QCOMPARE(m_events.last(), QString("1"));
    Click(IDC_RESET);
    QCOMPARE(m_events.last(), QString("0"));
    QCOMPARE(m_events.size(), 11);
  }

  // A board unplugged mid-run: the run stops at once, one message says so, and the window
  // stays usable: clicks while it is away say nothing more, and the first after it is
  // back reaches it.
  void anOutputUnpluggedMidRunIsToldOnce() {
    Open();
    WriteFile("run.txt", "out 1,100,2,100,4,100\r\n");
    TypePath(FilePath("run.txt"));
    ModalWatcher watcher;
    m_goneAfter = 1;
    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(m_events, (QStringList{"1", "spin 1000000"}));
    Click(IDC_TEST_8);
    Click(IDC_RESET);
    QTRY_COMPARE(watcher.Seen().size(), 1);
    QVERIFY2(watcher.Seen()[0].contains(QString::fromUtf8("/dev/hidraw3 が外されたか")),
             qPrintable(watcher.Seen()[0]));
    m_goneAfter = -1;
    Click(IDC_TEST_8);
    QCOMPARE(m_events.last(), QString("8"));
    QCOMPARE(watcher.Seen().size(), 1);
  }

  void closingAfter128LeavesIt() {
    CControllerDialog& dialog = Open();
    Click(IDC_TEST_128);
    Click(IDOK);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), IDOK);
    QCOMPARE(m_events, QStringList{"128"});
  }

  void enterInThePathBoxClosesWithTheBoxesCopied() {
    CControllerDialog& dialog = Open();
    TypePath("typed.txt");
    QTest::keyClick(PathBox(), Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), IDOK);
    QCOMPARE(dialog.m_fileName, std::string("typed.txt"));
  }

  void escapeClosesWithoutCopying() {
    CControllerDialog& dialog = Open();
    TypePath("typed.txt");
    QTest::keyClick(PathBox(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), IDCANCEL);
    QCOMPARE(dialog.m_fileName, std::string());
    QCOMPARE(m_events, QStringList());
  }

  void scriptBoxTakesEnterAndPassesTab() {
    CControllerDialog& dialog = Open();
    ScriptBox()->setFocus();
    QTest::keyClicks(ScriptBox(), "a");
    QTest::keyClick(ScriptBox(), Qt::Key_Return);
    QTest::keyClicks(ScriptBox(), "b");
    QVERIFY(dialog.isVisible());
    QCOMPARE(ScriptBox()->toPlainText(), QString("a\nb"));
    QTest::keyClick(ScriptBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.GetDlgItem(IDC_RESET));
  }

  void editionWithoutTestButtons() {
    CControllerDialog& dialog = Open(ControllerEdition::WithoutTestButtons);
    for (int id = IDC_TEST_1; id <= IDC_TEST_128; ++id)
      QCOMPARE(dialog.GetDlgItem(id), nullptr);
    QCOMPARE(dialog.findChildren<QGroupBox*>().size(), 0);
    QCOMPARE(dialog.GetDlgItem(IDC_RESET)->y(), dialog.GetDlgItem(IDOK)->y());
    Click(IDC_RESET);
    QCOMPARE(m_events, QStringList{"0"});
    QCOMPARE(dialog.windowTitle(), QString("パラレル制御用ソフト「バイロ」"));
  }

  void editionWithoutTestButtonsRunsScripts() {
    Open(ControllerEdition::WithoutTestButtons);
    WriteFile("example.txt", "out 5,2\r\n");
    TypePath(FilePath("example.txt"));
    Click(IDC_OPEN_AND_RUN);
    QCOMPARE(m_events, (QStringList{"5", "spin 20000", "0"}));
  }
};

QTEST_MAIN(tst_ControllerDialog)
#include "tst_controllerdialog.moc"
