// SPDX-License-Identifier: MIT
#include "port/testing/opendescriptors.h"
#include "port/testing/unprivileged.h"
#include "script/scriptfile.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string Std(const QByteArray& b) { return std::string(b.constData(), size_t(b.size())); }

} // namespace

class tst_ScriptFile : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;

  std::string PathOf(const char* name) const { return (m_dir->path() + "/" + name).toStdString(); }

  void WriteFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
  }

  QByteArray ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
      return "<missing>";
    return file.readAll();
  }

  // Runs operation in a child process as the unprivileged user nobody; its status.
  static int AsUnprivilegedUser(const std::function<int()>& operation) {
    return RunAsUnprivilegedUser([&](std::string&) { return operation(); }).status;
  }

  // A folder every user may enter, for the unprivileged user's tests.
  std::string SharedFolder(const char* name, mode_t mode) {
    const std::string folder = PathOf(name);
    if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(m_dir->path().toLocal8Bit().constData(), 0755) != 0 ||
        ::chmod(folder.c_str(), mode) != 0)
      return {};
    return folder;
  }

  template <class F> FileError::Kind ErrorKindOf(F&& operation) {
    try {
      operation();
    } catch (const FileError& error) {
      return error.kind();
    }
    return FileError::Kind(-1);
  }

private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }

  void readingRules_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("one line") << QByteArray("out 1,100\r\n") << QByteArray("out 1,100\r\n");
    QTest::newRow("no final line break") << QByteArray("out 1,100") << QByteArray("out 1,100\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    QTest::newRow("empty line between") << QByteArray("a\r\n\r\nb\r\n") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("CR CR LF") << QByteArray("out 1,100\r\r\n2,100") << QByteArray("out 1,100\r\r\n2,100\r\n");
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR kept") << QByteArray("a\rb") << QByteArray("a\rb\r\n");
    QTest::newRow("CR at the very end") << QByteArray("a\r") << QByteArray("a\r\r\n");
    QTest::newRow("only a line break") << QByteArray("\n") << QByteArray("\r\n");
    QTest::newRow("8-bit bytes") << QByteArray("\x83\x41\xff\r\n") << QByteArray("\x83\x41\xff\r\n");
  }
  void readingRules() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QCOMPARE(Bytes(ScriptTextFromFileBytes(Std(file))), text);
    const std::string path = PathOf("read.txt");
    WriteFile(path, file);
    QCOMPARE(Bytes(LoadScriptText(path)), text);
    QCOMPARE(Bytes(LoadScriptFileBytes(path)), file);
  }

  void writingRules_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("box text, two lines")
        << QByteArray("out 1,100\r\n2,100") << QByteArray("out 1,100\r\n2,100");
    QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\rb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QByteArray("a\r\r\n");
    QTest::newRow("no line break added") << QByteArray("out 1,100") << QByteArray("out 1,100");
    QTest::newRow("empty") << QByteArray() << QByteArray();
  }
  void writingRules() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, file);
    QCOMPARE(Bytes(FileBytesFromScriptText(Std(text))), file);
    const std::string path = PathOf("write.txt");
    WriteFile(path, "old content that is longer");
    SaveScriptText(path, Std(text));
    QCOMPARE(ReadFile(path), file);
  }

  // A loaded file saves back byte for byte, so a script that reads in step still does.
  void loadThenSaveKeepsTheFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("lines") << QByteArray("out 1,100\r\n2,100\r\n");
    QTest::newRow("empty lines") << QByteArray("\r\n\r\nout 1,100\r\n");
    QTest::newRow("CR CR LF") << QByteArray("out 1,100\r\r\n2,100\r\n");
  }
  void loadThenSaveKeepsTheFile() {
    QFETCH(QByteArray, file);
    const std::string path = PathOf("keep.txt");
    WriteFile(path, file);
    SaveScriptText(path, LoadScriptText(path));
    QCOMPARE(ReadFile(path), file);
  }

  void openErrors() {
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    QCOMPARE(ErrorKindOf([] { LoadScriptText(""); }), FileError::Kind::NoName);
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(PathOf("missing.txt")); }), FileError::Kind::NotFound);
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(PathOf("folder")); }), FileError::Kind::IsDirectory);
    QCOMPARE(ErrorKindOf([] { SaveScriptText("", "x"); }), FileError::Kind::NoName);
    QCOMPARE(ErrorKindOf([&] { SaveScriptText(PathOf("folder"), "x"); }), FileError::Kind::IsDirectory);
    QCOMPARE(ErrorKindOf([&] { SaveScriptText(PathOf("no/such/dir.txt"), "x"); }),
             FileError::Kind::FolderMissing);
    QVERIFY(!QFile::exists(QString::fromStdString(PathOf("folder/x"))));
  }

  void errorCarriesPathAndReason() {
    try {
      LoadScriptText(PathOf("missing.txt"));
      QFAIL("no error");
    } catch (const FileError& error) {
      QCOMPARE(QString::fromStdString(error.path()), QString::fromStdString(PathOf("missing.txt")));
      QCOMPARE(error.errorNumber(), ENOENT);
      QVERIFY2(QString(error.what()).contains("missing.txt: no such file"), error.what());
    }
  }

  void permissionDenied() {
    if (::geteuid() != 0)
      QSKIP("needs root to become another user");
    const std::string folder = SharedFolder("shared", 0777);
    QVERIFY(!folder.empty());
    const std::string path = folder + "/locked.txt";
    WriteFile(path, "out 1,100\r\n");
    QVERIFY(::chmod(path.c_str(), 0600) == 0);
    const int status = AsUnprivilegedUser([&] {
      const bool load = ErrorKindOf([&] { LoadScriptText(path); }) == FileError::Kind::AccessDenied;
      const bool save =
          ErrorKindOf([&] { SaveScriptText(path, "x"); }) == FileError::Kind::AccessDenied;
      return load && save ? 0 : 1;
    });
    QCOMPARE(status, 0);
    QCOMPARE(ReadFile(path), QByteArray("out 1,100\r\n"));
  }

  // Another user's writable file keeps its owner, group and hard links; a writable file
  // in a folder the user may not write can still be saved.
  void savingAFileOfAnotherUserKeepsItTheirs_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("shared folder") << 01777 << false;
    QTest::newRow("shared folder, hard link") << 01777 << true;
    QTest::newRow("folder not writable") << 0755 << false;
  }
  void savingAFileOfAnotherUserKeepsItTheirs() {
    QFETCH(int, folderMode);
    QFETCH(bool, hardLink);
    if (::geteuid() != 0)
      QSKIP("needs root to become another user");
    const std::string folder = SharedFolder("others", mode_t(folderMode));
    QVERIFY(!folder.empty());
    const std::string path = folder + "/theirs.txt";
    WriteFile(path, "out 1,100\r\n");
    QVERIFY(::chown(path.c_str(), 1234, 5678) == 0);
    QVERIFY(::chmod(path.c_str(), 0666) == 0);
    if (hardLink)
      QVERIFY(::link(path.c_str(), (folder + "/other-name.txt").c_str()) == 0);
    struct stat before {};
    QVERIFY(::stat(path.c_str(), &before) == 0);
    QCOMPARE(AsUnprivilegedUser([&] {
               return ErrorKindOf([&] { SaveScriptText(path, "out 2,200\r\n"); }) == FileError::Kind(-1)
                          ? 0
                          : 1;
             }),
             0);
    struct stat after {};
    QVERIFY(::stat(path.c_str(), &after) == 0);
    QCOMPARE(ReadFile(path), QByteArray("out 2,200\r\n"));
    QCOMPARE(after.st_uid, uid_t(1234));
    QCOMPARE(after.st_gid, gid_t(5678));
    QCOMPARE(after.st_mode & 07777, mode_t(0666));
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (hardLink)
      QCOMPARE(ReadFile(folder + "/other-name.txt"), QByteArray("out 2,200\r\n"));
  }

  // A pipe or a device is never waited on or read without end: refused at once.
  void refusesWhatIsNotARegularFile_data() {
    QTest::addColumn<QString>("path"); // FIFO: a pipe made here
    QTest::addColumn<bool>("save");
    for (const char* path : {"FIFO", "/dev/zero", "/dev/null", "/dev/full"}) {
      QTest::addRow("load %s", path) << path << false;
      QTest::addRow("save %s", path) << path << true;
    }
  }
  void refusesWhatIsNotARegularFile() {
    QFETCH(QString, path);
    QFETCH(bool, save);
    std::string target = path.toStdString();
    if (path == "FIFO") {
      target = PathOf("fifo");
      QVERIFY(::mkfifo(target.c_str(), 0600) == 0);
    }
    const auto kind = save ? ErrorKindOf([&] { SaveScriptText(target, "out 1,1\r\n"); })
                           : ErrorKindOf([&] { LoadScriptText(target); });
    QCOMPARE(kind, FileError::Kind::NotRegularFile);
  }

  void refusesAFileLargerThanAScript() {
    const std::string path = PathOf("large.txt");
    WriteFile(path, QByteArray(qsizetype(MAX_SCRIPT_FILE_SIZE), '1'));
    QCOMPARE(LoadScriptText(path).size(), MAX_SCRIPT_FILE_SIZE + 2);
    WriteFile(path, QByteArray(qsizetype(MAX_SCRIPT_FILE_SIZE + 1), '1'));
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(path); }), FileError::Kind::TooLarge);
  }

  void aLoopOfLinksIsAnError() {
    for (const auto& [from, to] :
         {std::pair{"a.txt", "b.txt"}, std::pair{"b.txt", "c.txt"}, std::pair{"c.txt", "a.txt"}})
      QVERIFY(::symlink(to, PathOf(from).c_str()) == 0);
    try {
      SaveScriptText(PathOf("a.txt"), "out 1,1\r\n");
      QFAIL("saved through a loop of links");
    } catch (const FileError& error) {
      QCOMPARE(error.errorNumber(), ELOOP);
    }
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      QVERIFY(QFileInfo(QString::fromStdString(PathOf(name))).isSymLink());
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(PathOf("a.txt")); }), FileError::Kind::OpenFailed);
  }

  void saveKeepsModeAndFollowsLinks() {
    const std::string target = PathOf("target.txt");
    const std::string link = PathOf("link.txt");
    WriteFile(target, "old");
    QVERIFY(::chmod(target.c_str(), 0640) == 0);
    QVERIFY(::symlink("target.txt", link.c_str()) == 0);
    SaveScriptText(link, "out 1,100\r\n");
    QFileInfo linkInfo(QString::fromStdString(link));
    QVERIFY(linkInfo.isSymLink());
    QCOMPARE(ReadFile(target), QByteArray("out 1,100\r\n"));
    struct stat status {};
    QVERIFY(::stat(target.c_str(), &status) == 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Hidden | QDir::Files).filter(".save-"), QStringList());
  }

  void failedSaveLeavesTheOldFile() {
    const std::string path = PathOf("precious.txt");
    WriteFile(path, "out 1,100\r\n");
    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const auto kind = ErrorKindOf([&] { SaveScriptText(path, "out 2,200\r\nout 4,400\r\n"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(kind, FileError::Kind::WriteFailed);
    QCOMPARE(ReadFile(path), QByteArray("out 1,100\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Hidden | QDir::Files).filter(".save-"), QStringList());
  }

  void fileStaysOpenUntilClosed() {
    const std::string path = PathOf("open.txt");
    WriteFile(path, "out 1,100");
    const long before = OpenDescriptorCount();
    CScriptFile file(path);
    QCOMPARE(Bytes(file.ReadScriptText()), QByteArray("out 1,100\r\n"));
    // Held after the read, and after the name is gone.
    QVERIFY(::unlink(path.c_str()) == 0);
    QCOMPARE(OpenDescriptorCount(), before + 1);
    file.Close();
    QCOMPARE(OpenDescriptorCount(), before);
  }

  // Every way a load or a save fails leaves no descriptor open, including those that
  // fail after the file was opened (a folder, a pipe, too large, a write that fails).
  void errorPathsCloseWhatTheyOpened_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("kind");
    using Kind = FileError::Kind;
    QTest::newRow("load, no name") << "load none" << int(Kind::NoName);
    QTest::newRow("load, missing") << "load missing" << int(Kind::NotFound);
    QTest::newRow("load, folder") << "load folder" << int(Kind::IsDirectory);
    QTest::newRow("load, pipe") << "load fifo" << int(Kind::NotRegularFile);
    QTest::newRow("load, device") << "load /dev/null" << int(Kind::NotRegularFile);
    QTest::newRow("load, too large") << "load large" << int(Kind::TooLarge);
    QTest::newRow("load, loop of links") << "load loop" << int(Kind::OpenFailed);
    QTest::newRow("save, folder") << "save folder" << int(Kind::IsDirectory);
    QTest::newRow("save, pipe") << "save fifo" << int(Kind::NotRegularFile);
    QTest::newRow("save, no such folder") << "save nofolder" << int(Kind::FolderMissing);
    QTest::newRow("save, write fails") << "save small" << int(Kind::WriteFailed);
    QTest::newRow("save in place, write fails") << "save linked" << int(Kind::WriteFailed);
  }
  void errorPathsCloseWhatTheyOpened() {
    QFETCH(QString, operation);
    QFETCH(int, kind);
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    QVERIFY(::mkfifo(PathOf("fifo").c_str(), 0600) == 0);
    WriteFile(PathOf("large"), QByteArray(qsizetype(MAX_SCRIPT_FILE_SIZE + 1), '1'));
    QVERIFY(::symlink("loop", PathOf("loop").c_str()) == 0);
    WriteFile(PathOf("small"), "out 1,1\r\n");
    // A second name makes the save write the file in place.
    WriteFile(PathOf("linked"), "out 1,1\r\n");
    QVERIFY(::link(PathOf("linked").c_str(), PathOf("other-name").c_str()) == 0);

    const QString verb = operation.section(' ', 0, 0);
    const QString name = operation.section(' ', 1);
    const std::string path = name == "none"         ? std::string()
                             : name.startsWith('/') ? name.toStdString()
                             : name == "nofolder"   ? PathOf("no/such.txt")
                                                    : PathOf(qPrintable(name));
    // A file size limit makes a write fail part way, as a full disk would.
    struct rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4;

    const long before = OpenDescriptorCount();
    if (verb == "save")
      QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const auto failed = verb == "load"
                            ? ErrorKindOf([&] { LoadScriptText(path); })
                            : ErrorKindOf([&] { SaveScriptText(path, "out 2,200\r\nout 4,400\r\n"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(int(failed), kind);
    QCOMPARE(OpenDescriptorCount(), before);
  }
};

QTEST_APPLESS_MAIN(tst_ScriptFile)
#include "tst_scriptfile.moc"
