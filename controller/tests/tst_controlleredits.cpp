// SPDX-License-Identifier: MIT
// Writing scripts in the controller: edits are not lost unasked, the path box takes
// names as a user gives them, and the reading of the box's text can be checked.
#include "controllerfixture.h"
#include "framework/testing/modalwatcher.h"
#include "pathcompleter.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The controller with its file chooser answered by the test.
class TestController final : public CControllerDialog {
public:
  using CControllerDialog::CControllerDialog;
  QString chosen;
  QString startFolder; // where the chooser was last opened

protected:
  QString ChooseScriptFile(const QString& folder) override {
    startFolder = folder;
    return chosen;
  }
};

constexpr int NO_QUESTION = -1;

// For one test: the folder is both the home folder and the working folder.
class HomeAndWorkingFolder {
public:
  explicit HomeAndWorkingFolder(const QString& folder) {
    qputenv("HOME", folder.toUtf8());
    QDir::setCurrent(folder);
  }
  ~HomeAndWorkingFolder() {
    qputenv("HOME", m_home);
    QDir::setCurrent(m_working);
  }
  HomeAndWorkingFolder(const HomeAndWorkingFolder&) = delete;
  HomeAndWorkingFolder& operator=(const HomeAndWorkingFolder&) = delete;

private:
  QByteArray m_home = qgetenv("HOME");
  QString m_working = QDir::currentPath();
};

const char* const ENDING_PATHS[] = {
    "OK", "Enter in the path box", "Esc", "close box", "system menu close", "Alt+F4", "open and run"};

} // namespace

class tst_ControllerEdits : public QObject, ControllerFixture<TestController> {
  Q_OBJECT

  void Take(const QString& path) {
    if (path == "OK")
      QTest::mouseClick(m_dialog->GetDlgItem(IDOK), Qt::LeftButton);
    else if (path == "Enter in the path box")
      QTest::keyClick(PathBox(), Qt::Key_Return);
    else if (path == "Esc")
      QTest::keyClick(PathBox(), Qt::Key_Escape);
    else if (path == "close box")
      m_dialog->close();
    else if (path == "system menu close")
      m_dialog->OnSysCommand(SC_CLOSE);
    else if (path == "Alt+F4")
      QTest::keyClick(m_dialog.get(), Qt::Key_F4, Qt::AltModifier);
    else
      QTest::mouseClick(m_dialog->GetDlgItem(IDC_OPEN_AND_RUN), Qt::LeftButton);
  }

  // Whether the path went on: the program ended, or the file was loaded and run.
  bool WentOn(const QString& path) {
    if (path == "open and run")
      return !m_events.isEmpty() && m_events.last() == "0" &&
             ScriptBox()->toPlainText().toUtf8() == OnDiskAsLoaded();
    return !m_dialog->isVisible();
  }

  // The file as the box shows it after a load: every line ends with a break.
  QByteArray OnDiskAsLoaded() {
    QByteArray text = ReadAll(FilePath("file.txt")).replace("\r\n", "\n");
    return text.endsWith('\n') ? text : text + '\n';
  }

  void Drop(QObject* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    data.setText(urls.isEmpty() ? QString() : urls.first().toString());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
  }

private slots:
  void init() { MakeFolder(); }
  void cleanup() { CloseDialog(); }

  void everyPathAsksBeforeEditsAreLost_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer"); // "": no edits, so no question
    QTest::addColumn<bool>("wentOn");
    QTest::addColumn<QByteArray>("onDisk");
    for (const char* path : ENDING_PATHS) {
      QTest::addRow("%s, no edits", path) << path << "" << true << QByteArray("out 8,1\r\n");
      QTest::addRow("%s, save", path) << path << "保存する" << true << QByteArray("out 8,1\r\nout 2,2");
      QTest::addRow("%s, discard", path) << path << "保存しない" << true << QByteArray("out 8,1\r\n");
      QTest::addRow("%s, go back", path) << path << "ｷｬﾝｾﾙ" << false << QByteArray("out 8,1\r\n");
    }
  }
  void everyPathAsksBeforeEditsAreLost() {
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(bool, wentOn);
    QFETCH(QByteArray, onDisk);
    Open();
    WriteFile("file.txt", "out 8,1\r\n");
    PathBox()->setText(FilePath("file.txt"));
    QTest::mouseClick(m_dialog->GetDlgItem(IDC_OPEN_AND_RUN), Qt::LeftButton);
    m_events.clear();
    if (!answer.isEmpty()) {
      ScriptBox()->moveCursor(QTextCursor::End);
      QTest::keyClicks(ScriptBox(), "out 2,2");
    }
    PathBox()->setFocus();
    ModalWatcher watcher(answer);
    Take(path);
    QCOMPARE(watcher.Seen(),
             answer.isEmpty()
                 ? QStringList()
                 : QStringList{CControllerDialog::UnsavedEditsQuestion(FilePath("file.txt").toStdString())});
    QCOMPARE(WentOn(path), wentOn);
    QCOMPARE(ReadAll(FilePath("file.txt")), onDisk);
    if (!wentOn)
      QCOMPARE(ScriptBox()->toPlainText(), QString("out 8,1\nout 2,2"));
  }

  void aFailedSaveDoesNotGoOn_data() {
    QTest::addColumn<QString>("path");
    for (const char* path : ENDING_PATHS)
      QTest::newRow(path) << path;
  }
  void aFailedSaveDoesNotGoOn() {
    QFETCH(QString, path);
    Open();
    ScriptBox()->setPlainText("out 1,1");
    PathBox()->setText(FilePath("no/such/folder.txt"));
    ModalWatcher watcher(QString::fromUtf8("保存する"));
    Take(path);
    QCOMPARE(watcher.Seen().size(), 2);
    QVERIFY2(watcher.Seen()[1].contains("に保存できません。ﾌｫﾙﾀﾞｰ"), qPrintable(watcher.Seen()[1]));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_events, QStringList());
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 1,1"));
  }

  void aDroppedFileGoesIntoThePathBox_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("local");
    for (const char* target : {"window", "path box", "script box"}) {
      QTest::addRow("local file on the %s", target) << target << true;
      QTest::addRow("remote URL on the %s", target) << target << false;
    }
  }
  void aDroppedFileGoesIntoThePathBox() {
    QFETCH(QString, target);
    QFETCH(bool, local);
    Open();
    WriteFile("dropped.txt", "out 1,1\r\n");
    PathBox()->setText("before.txt");
    ScriptBox()->setPlainText("out 4,4");
    QObject* receiver = target == "window"     ? static_cast<QObject*>(m_dialog.get())
                        : target == "path box" ? static_cast<QObject*>(PathBox())
                                               : static_cast<QObject*>(ScriptBox()->viewport());
    ModalWatcher watcher;
    Drop(receiver,
         {local ? QUrl::fromLocalFile(FilePath("dropped.txt")) : QUrl("https://example.org/blink.txt")});
    QCOMPARE(PathBox()->text(), local ? FilePath("dropped.txt") : QString("before.txt"));
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 4,4"));
    QCOMPARE(watcher.Seen().size(), local ? 0 : 1);
    if (!local)
      QVERIFY2(watcher.Seen()[0].contains("https://example.org/blink.txt"), qPrintable(watcher.Seen()[0]));
  }

  void aTildeMeansTheHomeFolder() {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", m_dir->path().toLocal8Bit());
    WriteFile("blink.txt", "out 2,3\r\n");
    Open();
    PathBox()->setText("~/blink.txt");
    QTest::mouseClick(m_dialog->GetDlgItem(IDC_OPEN_AND_RUN), Qt::LeftButton);
    QCOMPARE(m_events, (QStringList{"2", "spin 30000", "0"}));
    PathBox()->setText("~/saved.txt");
    QTest::mouseClick(m_dialog->GetDlgItem(IDC_SAVE), Qt::LeftButton);
    QCOMPARE(ReadAll(FilePath("saved.txt")), QByteArray("out 2,3\r\n"));
    qputenv("HOME", home);
  }

  void theCompleterOffersNamesInTheFormTyped() {
    QVERIFY(QDir(m_dir->path()).mkpath("scripts"));
    WriteFile("scripts/blink.txt", "out 1,1\r\n");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QLineEdit box;
    CPathCompleter completer(nullptr);
    completer.AttachTo(&box);
    // No list of names until the box is used, neither the model nor its view.
    const auto lists = [] {
      int views = 0;
      for (const QWidget* window : QApplication::topLevelWidgets())
        views += qobject_cast<const QAbstractItemView*>(window) != nullptr;
      return views;
    };
    const int listsBefore = lists();
    QVERIFY(!completer.model());
    QTest::keyClick(&box, Qt::Key_S);
    QVERIFY(completer.model());
    QCOMPARE(lists(), listsBefore + 1);
    // The file system model reads folders as it is asked for them: ask until it has.
    const auto completion = [&](const QString& prefix) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        completer.setCompletionPrefix(prefix);
        if (completer.setCurrentRow(0) && !completer.currentCompletion().isEmpty())
          return completer.currentCompletion();
        QTest::qWait(50);
      }
      return QString();
    };
    QCOMPARE(completion("scripts/bl"), QString("scripts/blink.txt"));
    QCOMPARE(completion(m_dir->path() + "/scripts/bl"), m_dir->path() + "/scripts/blink.txt");
    // "~" as a load reads it: the home folder where $HOME names one, else a folder "~".
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", m_dir->path().toLocal8Bit());
    QCOMPARE(completion("~/scripts/bl"), QString("~/scripts/blink.txt"));
    QVERIFY(QDir(m_dir->path()).mkpath("~/scripts"));
    WriteFile("~/scripts/blue.txt", "out 1,1\r\n");
    qunsetenv("HOME");
    QCOMPARE(completion("~/scripts/bl"), QString("~/scripts/blue.txt"));
    qputenv("HOME", home);
    QVERIFY(QDir::setCurrent(previous));
  }

  // A click outside the list of names closes it and still reaches what was clicked.
  void aClickBesideTheListOfNamesReachesWhatIsThere() {
    const HomeAndWorkingFolder folder(m_dir->path());
    WriteFile("blink.txt", "out 1,1\r\n");
    QWidget window;
    auto* box = new QLineEdit(&window);
    auto* button = new QPushButton("OK", &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addSpacing(200);
    layout->addWidget(button);
    CPathCompleter completer(nullptr);
    completer.AttachTo(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setFocus();
    QTest::keyClicks(box, "bl");
    QWidget* list = completer.popup();
    for (int attempt = 0; attempt < 100 && !list->isVisible(); ++attempt) {
      completer.complete();
      QTest::qWait(50);
    }
    QVERIFY(list->isVisible());
    QSignalSpy clicks(button, &QPushButton::clicked);
    const QPoint global = button->mapToGlobal(button->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, list->mapFromGlobal(global), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &press);
    QTRY_COMPARE(clicks.size(), 1);
    QVERIFY(!list->isVisible());
  }

  void ctrlOLoadsWithoutPlaying_data() {
    QTest::addColumn<QString>("edits");  // typed into the box after file.txt was loaded
    QTest::addColumn<QString>("chosen"); // "": the chooser was cancelled
    QTest::addColumn<QString>("answer"); // to the question about unsaved edits
    QTest::addColumn<QString>("pathAfter");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<QByteArray>("fileAfter"); // file.txt
    QTest::newRow("no edits") << ""
                              << "chosen.txt"
                              << ""
                              << "chosen.txt"
                              << "out 9,9\n"
                              << QByteArray("out 8,1\r\n");
    QTest::newRow("cancelled") << ""
                               << ""
                               << ""
                               << "file.txt"
                               << "out 8,1\n"
                               << QByteArray("out 8,1\r\n");
    QTest::newRow("edits saved") << "out 2,2"
                                 << "chosen.txt"
                                 << "保存する"
                                 << "chosen.txt"
                                 << "out 9,9\n"
                                 << QByteArray("out 8,1\r\nout 2,2");
    QTest::newRow("edits dropped") << "out 2,2"
                                   << "chosen.txt"
                                   << "保存しない"
                                   << "chosen.txt"
                                   << "out 9,9\n"
                                   << QByteArray("out 8,1\r\n");
    QTest::newRow("edits kept, going back") << "out 2,2"
                                            << "chosen.txt"
                                            << "ｷｬﾝｾﾙ"
                                            << "file.txt"
                                            << "out 8,1\nout 2,2" << QByteArray("out 8,1\r\n");
    QTest::newRow("a file that cannot be loaded") << ""
                                                  << "missing.txt"
                                                  << ""
                                                  << "missing.txt"
                                                  << "out 8,1\n"
                                                  << QByteArray("out 8,1\r\n");
  }
  void ctrlOLoadsWithoutPlaying() {
    QFETCH(QString, edits);
    QFETCH(QString, chosen);
    QFETCH(QString, answer);
    QFETCH(QString, pathAfter);
    QFETCH(QString, boxAfter);
    QFETCH(QByteArray, fileAfter);
    TestController& dialog = Open();
    WriteFile("file.txt", "out 8,1\r\n");
    WriteFile("chosen.txt", "out 9,9\r\n");
    dialog.LoadFile(FilePath("file.txt").toStdString());
    ScriptBox()->moveCursor(QTextCursor::End);
    QTest::keyClicks(ScriptBox(), edits);
    dialog.chosen = chosen.isEmpty() ? QString() : FilePath(qPrintable(chosen));
    {
      ModalWatcher watcher(answer);
      QTest::keyClick(&dialog, Qt::Key_O, Qt::ControlModifier);
      if (chosen == "missing.txt")
        QVERIFY2(watcher.Seen().value(0).contains("missing.txt"), qPrintable(watcher.Seen().join('|')));
      else
        QCOMPARE(watcher.Seen(), edits.isEmpty() || chosen.isEmpty()
                                     ? QStringList()
                                     : QStringList{CControllerDialog::UnsavedEditsQuestion(
                                           FilePath("file.txt").toStdString())});
    }
    QCOMPARE(m_events, QStringList());
    QCOMPARE(PathBox()->text(), FilePath(qPrintable(pathAfter)));
    QCOMPARE(ScriptBox()->toPlainText(), boxAfter);
    QCOMPARE(ReadAll(FilePath("file.txt")), fileAfter);
    if (boxAfter != "out 9,9\n")
      return;
    // The file chosen is the one loaded: Ctrl+S writes it back unasked, byte for byte.
    ModalWatcher watcher;
    QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(watcher.Seen(), QStringList());
    QCOMPARE(ReadAll(FilePath("chosen.txt")), QByteArray("out 9,9\r\n"));
  }

  void theChooserStartsInThePathBoxFolder_data() {
    QTest::addColumn<QString>("typed");  // DIR: the test's folder
    QTest::addColumn<QString>("folder"); // "examples": the example scripts' folder
    QTest::newRow("empty path box") << ""
                                    << "examples";
    QTest::newRow("a file in a folder") << "DIR/scripts/a.txt"
                                        << "DIR/scripts";
    QTest::newRow("a folder that does not exist") << "DIR/none/a.txt"
                                                  << "examples";
    QTest::newRow("from the home folder") << "~/scripts/b.txt"
                                          << "DIR/scripts";
    QTest::newRow("relative to the working folder") << "scripts/c.txt"
                                                    << "DIR/scripts";
  }
  void theChooserStartsInThePathBoxFolder() {
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QVERIFY(QDir().mkpath(FilePath("scripts")));
    const HomeAndWorkingFolder folders(m_dir->path());
    TestController& dialog = Open();
    PathBox()->setText(QString(typed).replace("DIR", m_dir->path()));
    QTest::keyClick(&dialog, Qt::Key_O, Qt::ControlModifier);
    if (folder == "examples")
      QVERIFY2(QFileInfo::exists(dialog.startFolder + "/example.txt"), qPrintable(dialog.startFolder));
    else
      QCOMPARE(dialog.startFolder, QString(folder).replace("DIR", m_dir->path()));
  }

  void aSaveAsksBeforeWritingOverAFile_data() {
    QTest::addColumn<bool>("loadFirst");       // file.txt, before the save
    QTest::addColumn<QString>("changeOnDisk"); // "": none; "write": rewritten; "replace": renamed over
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("reason"); // an OverwriteReason, or NO_QUESTION
    QTest::addColumn<bool>("written");
    constexpr int other = static_cast<int>(CControllerDialog::OverwriteReason::NotTheFileLoaded);
    constexpr int changed = static_cast<int>(CControllerDialog::OverwriteReason::ChangedSince);
    QTest::newRow("the file loaded") << true << ""
                                     << "file.txt"
                                     << "" << NO_QUESTION << true;
    QTest::newRow("a new file") << true << ""
                                << "new.txt"
                                << "" << NO_QUESTION << true;
    QTest::newRow("another file, overwritten") << true << ""
                                               << "other.txt"
                                               << "上書きする" << other << true;
    QTest::newRow("another file, going back") << true << ""
                                              << "other.txt"
                                              << "ｷｬﾝｾﾙ" << other << false;
    QTest::newRow("nothing loaded, a file there") << false << ""
                                                  << "file.txt"
                                                  << "ｷｬﾝｾﾙ" << other << false;
    QTest::newRow("changed since, overwritten") << true << "write"
                                                << "file.txt"
                                                << "上書きする" << changed << true;
    QTest::newRow("changed since, going back") << true << "write"
                                               << "file.txt"
                                               << "ｷｬﾝｾﾙ" << changed << false;
    QTest::newRow("replaced since") << true << "replace"
                                    << "file.txt"
                                    << "ｷｬﾝｾﾙ" << changed << false;
  }
  void aSaveAsksBeforeWritingOverAFile() {
    QFETCH(bool, loadFirst);
    QFETCH(QString, changeOnDisk);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(int, reason);
    QFETCH(bool, written);
    TestController& dialog = Open();
    WriteFile("file.txt", "out 8,1\r\n");
    WriteFile("other.txt", "out 4,4\r\n");
    if (loadFirst)
      dialog.LoadFile(FilePath("file.txt").toStdString());
    if (changeOnDisk == "write") {
      WriteFile("file.txt", "out 16,16\r\n");
    } else if (changeOnDisk == "replace") {
      WriteFile("replacement.txt", "out 8,1\r\n");
      QVERIFY(QFile::remove(FilePath("file.txt")));
      QVERIFY(QFile::rename(FilePath("replacement.txt"), FilePath("file.txt")));
    }
    const QByteArray before = QFile::exists(FilePath(qPrintable(target)))
                                  ? ReadAll(FilePath(qPrintable(target)))
                                  : QByteArray("<missing>");
    PathBox()->setText(FilePath(qPrintable(target)));
    ScriptBox()->setPlainText("out 1,2");
    {
      ModalWatcher watcher(answer);
      Click(IDC_SAVE);
      QCOMPARE(watcher.Seen(), reason == NO_QUESTION
                                   ? QStringList()
                                   : QStringList{CControllerDialog::OverwriteQuestion(
                                         FilePath(qPrintable(target)).toStdString(),
                                         static_cast<CControllerDialog::OverwriteReason>(reason))});
    }
    QCOMPARE(ReadAll(FilePath(qPrintable(target))), written ? QByteArray("out 1,2") : before);
    if (!written)
      return;
    // Now it is the file last saved: the next save asks nothing.
    ModalWatcher watcher;
    ScriptBox()->setPlainText("out 3,4");
    Click(IDC_SAVE);
    QCOMPARE(watcher.Seen(), QStringList());
    QCOMPARE(ReadAll(FilePath(qPrintable(target))), QByteArray("out 3,4"));
  }

  void theQuestionsNameTheFileInFull_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("absolute") << "DIR/file.txt";
    QTest::newRow("from the home folder") << "~/file.txt";
    QTest::newRow("relative") << "file.txt";
  }
  void theQuestionsNameTheFileInFull() {
    QFETCH(QString, typed);
    const HomeAndWorkingFolder folders(m_dir->path());
    Open();
    WriteFile("file.txt", "out 8,1\r\n");
    PathBox()->setText(QString(typed).replace("DIR", m_dir->path()));
    ScriptBox()->setPlainText("out 1,2");
    ModalWatcher watcher("ｷｬﾝｾﾙ");
    Click(IDC_SAVE);
    m_dialog->close();
    const QStringList seen = watcher.Seen();
    const std::string full = FilePath("file.txt").toStdString();
    QCOMPARE(seen, (QStringList{CControllerDialog::OverwriteQuestion(
                                    full, CControllerDialog::OverwriteReason::NotTheFileLoaded),
                                CControllerDialog::UnsavedEditsQuestion(full)}));
  }

  // The script box marks where its reading slips as the text changes, loaded or typed.
  void theScriptBoxMarksTheSlips() {
    TestController& dialog = Open();
    WriteFile("file.txt", "out 1,100\r\nout 2,100\r\n");
    dialog.LoadFile(FilePath("file.txt").toStdString());
    QTRY_COMPARE(ScriptBox()->extraSelections().size(), 1);
    QCOMPARE(ScriptBox()->extraSelections()[0].cursor.selectionStart(), 10);
    QCOMPARE(ScriptBox()->extraSelections()[0].format.underlineStyle(), QTextCharFormat::WaveUnderline);
    ScriptBox()->setFocus();
    ScriptBox()->moveCursor(QTextCursor::Start);
    QTest::keyClick(ScriptBox(), Qt::Key_Down);
    for (int key = 0; key < 4; ++key)
      QTest::keyClick(ScriptBox(), Qt::Key_Delete);
    QCOMPARE(ScriptBox()->toPlainText(), QString("out 1,100\n2,100\n"));
    QTRY_COMPARE(ScriptBox()->extraSelections().size(), 0);
  }

  void theReadingIsCheckedFromTheMenu_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QString>("maxOn"); // with a delay unit of 1 ms
    QTest::addColumn<QString>("interlock");
    QTest::newRow("in step") << "out 1,100,2,100" << QStringList{"ｽｸﾘﾌﾟﾄは書いたとおりに読まれます。"} << "none"
                             << "none";
    QTest::newRow("the envelope's spots")
        << "out 1,100,3,300"
        << QStringList{"ｽｸﾘﾌﾟﾄは書いたとおりに読まれます。", "安全のための制限がはたらくところ:",
                       "100 ﾐﾘ秒: D0 を同時ｵﾝ禁止でｵﾌにします", "100 ﾐﾘ秒: D1 を同時ｵﾝ禁止のあとでｵﾝにします",
                       "300 ﾐﾘ秒: D1 を最長ｵﾝ時間でｵﾌにします"}
        << "200ms" << "D0+D1";
    QTest::newRow("an envelope that never acts")
        << "out 1,100,2,100" << QStringList{"安全のための制限がはたらくところはありません。"} << "1s" << "none";
    QTest::newRow("out of step")
        << "out 1,1000\nout 2,1000\nout 4,1000\n"
        << QStringList{"ｽｸﾘﾌﾟﾄの読み取り位置がずれるところがあります。",
                       "2 行目 5 文字目: 値 2 は 0 として読まれます (2 行目 1 文字目から読むため)。",
                       "続きの行のｷｰﾜｰﾄﾞが値として読まれます。"}
        << "none" << "none";
  }
  void theReadingIsCheckedFromTheMenu() {
    QFETCH(QString, text);
    QFETCH(QStringList, said);
    QFETCH(QString, maxOn);
    QFETCH(QString, interlock);
    TestController& dialog = Open();
    dialog.SetDelayUnit(*ParseDelayUnitSetting("1ms"));
    dialog.SetEnvelopeRules(*ParseEnvelopeRules(maxOn.toStdString(), interlock.toStdString(), "0", "none"));
    QVERIFY(dialog.GetSystemMenu().CommandIds() ==
            (std::vector<int>{SC_CLOSE, 0, IDM_PORTINFO, IDM_LAMPPANEL, IDM_STOP, IDM_CHECKSCRIPT,
                              IDM_PATTERN, 0, IDM_ABOUTBOX}));
    ScriptBox()->setPlainText(text);
    ModalWatcher watcher;
    dialog.OnSysCommand(IDM_CHECKSCRIPT);
    QCOMPARE(watcher.Seen().size(), 1);
    for (const QString& words : said)
      QVERIFY2(watcher.Seen()[0].contains(words), qPrintable(watcher.Seen()[0]));
    QCOMPARE(m_events, QStringList());
  }
};

QTEST_MAIN(tst_ControllerEdits)
#include "tst_controlleredits.moc"
