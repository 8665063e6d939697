// SPDX-License-Identifier: MIT
#include "script/scriptfile.h"

#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string Std(const QByteArray& b) { return std::string(b.constData(), size_t(b.size())); }

} // namespace

class tst_ScriptFile : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;

  std::string PathOf(const char* name) const { return (m_dir.path() + "/" + name).toStdString(); }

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

  template <class F> ScriptFileError::Kind ErrorKindOf(F&& operation) {
    try {
      operation();
    } catch (const ScriptFileError& error) {
      return error.kind();
    }
    return ScriptFileError::Kind(-1);
  }

private slots:
  void init() { QVERIFY(m_dir.isValid()); }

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
    QVERIFY(QDir(m_dir.path()).mkdir("folder"));
    QCOMPARE(ErrorKindOf([] { LoadScriptText(""); }), ScriptFileError::Kind::NoName);
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(PathOf("missing.txt")); }), ScriptFileError::Kind::NotFound);
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(PathOf("folder")); }), ScriptFileError::Kind::IsDirectory);
    QCOMPARE(ErrorKindOf([] { SaveScriptText("", "x"); }), ScriptFileError::Kind::NoName);
    QCOMPARE(ErrorKindOf([&] { SaveScriptText(PathOf("folder"), "x"); }), ScriptFileError::Kind::IsDirectory);
    QCOMPARE(ErrorKindOf([&] { SaveScriptText(PathOf("no/such/dir.txt"), "x"); }),
             ScriptFileError::Kind::NotFound);
    QVERIFY(!QFile::exists(QString::fromStdString(PathOf("folder/x"))));
  }

  void errorCarriesPathAndReason() {
    try {
      LoadScriptText(PathOf("missing.txt"));
      QFAIL("no error");
    } catch (const ScriptFileError& error) {
      QCOMPARE(QString::fromStdString(error.path()), QString::fromStdString(PathOf("missing.txt")));
      QCOMPARE(error.errorNumber(), ENOENT);
      QVERIFY2(QString(error.what()).contains("missing.txt: no such file"), error.what());
    }
  }

  void permissionDenied() {
    if (::geteuid() == 0)
      QSKIP("root reads and writes whatever the mode");
    const std::string path = PathOf("locked.txt");
    WriteFile(path, "out 1,100\r\n");
    QVERIFY(::chmod(path.c_str(), 0) == 0);
    QCOMPARE(ErrorKindOf([&] { LoadScriptText(path); }), ScriptFileError::Kind::AccessDenied);
    QCOMPARE(ErrorKindOf([&] { SaveScriptText(path, "x"); }), ScriptFileError::Kind::AccessDenied);
    QVERIFY(::chmod(path.c_str(), 0600) == 0);
    QCOMPARE(ReadFile(path), QByteArray("out 1,100\r\n"));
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
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".save-"), QStringList());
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
    QCOMPARE(kind, ScriptFileError::Kind::WriteFailed);
    QCOMPARE(ReadFile(path), QByteArray("out 1,100\r\n"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".save-"), QStringList());
  }

  void fileStaysOpenUntilClosed() {
    const std::string path = PathOf("open.txt");
    WriteFile(path, "out 1,100");
    CScriptFile file(path);
    QCOMPARE(Bytes(file.ReadScriptText()), QByteArray("out 1,100\r\n"));
    // Still readable after the name is gone: the descriptor is held.
    QVERIFY(::unlink(path.c_str()) == 0);
    file.Close();
  }
};

QTEST_APPLESS_MAIN(tst_ScriptFile)
#include "tst_scriptfile.moc"
