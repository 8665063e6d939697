// SPDX-License-Identifier: MIT
#include "files/filecontents.h"
#include "files/fileerror.h"

#include <QtTest>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t OTHER_USER = 1234;

std::string Read(const std::string& path) { return ReadAll(OpenForReading(path, 1024), path, 1024); }

} // namespace

// Reading and replacing a file's contents: which links are followed, what a save keeps
// of a file with several names, and the size limit of a read.
class tst_FileContents : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;

  std::string PathOf(const std::string& name) const { return m_dir->path().toStdString() + "/" + name; }

  static bool WriteFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  }

  static QByteArray ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  template <class F> static std::optional<FileError> ErrorOf(F&& operation) {
    try {
      operation();
    } catch (const FileError& error) {
      return error;
    }
    return std::nullopt;
  }

private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }

  // As the kernel's protected_symlinks, for the links this code follows itself: in a
  // sticky folder every user may write, a link is followed only when it belongs to the
  // folder's owner or to the user saving or loading. The target sits in a folder only
  // root may enter, as the files a planted link aims at do.
  void linksInSharedFolders_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderOfOther"); // else ours
    QTest::addColumn<bool>("linkOfOther");
    QTest::addColumn<QString>("walk"); // the name opened, from the shared folder
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("followed");
    QTest::newRow("another user's link in our shared folder")
        << 01777 << false << true << "link.txt" << true << false;
    QTest::newRow("the same, to a file a save would create")
        << 01777 << false << true << "link.txt" << false << false;
    QTest::newRow("a link to another user's link")
        << 01777 << false << true << "ours-to-link.txt" << true << false;
    QTest::newRow("another user's link to a folder on the way")
        << 01777 << false << true << "folder-link/target.txt" << true << false;
    QTest::newRow("the folder owner's link") << 01777 << true << true << "link.txt" << true << true;
    QTest::newRow("our link in another's shared folder")
        << 01777 << true << false << "link.txt" << true << true;
    QTest::newRow("folder not sticky") << 0777 << false << true << "link.txt" << true << true;
    QTest::newRow("sticky, not writable by all") << 01775 << false << true << "link.txt" << true << true;
  }
  void linksInSharedFolders() {
    QFETCH(int, folderMode);
    QFETCH(bool, folderOfOther);
    QFETCH(bool, linkOfOther);
    QFETCH(QString, walk);
    QFETCH(bool, targetExists);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
      QSKIP("needs root to give a link and a folder another owner");
    const std::string secret = PathOf("secret");
    const std::string target = secret + "/target.txt";
    QVERIFY(::mkdir(secret.c_str(), 0700) == 0);
    if (targetExists)
      QVERIFY(WriteFile(target, "root only\n"));
    const std::string shared = PathOf("shared");
    QVERIFY(::mkdir(shared.c_str(), 0700) == 0);
    QVERIFY(::chmod(shared.c_str(), mode_t(folderMode)) == 0);
    QVERIFY(::chown(shared.c_str(), folderOfOther ? OTHER_USER : ::geteuid(), 0) == 0);
    const uid_t linkOwner = linkOfOther ? OTHER_USER : ::geteuid();
    const auto plant = [&](const std::string& name, const std::string& to, uid_t owner) {
      QVERIFY(::symlink(to.c_str(), (shared + "/" + name).c_str()) == 0);
      QVERIFY(::lchown((shared + "/" + name).c_str(), owner, 0) == 0);
    };
    plant("link.txt", target, linkOwner);
    plant("ours-to-link.txt", "link.txt", ::geteuid());
    plant("folder-link", secret, linkOwner);
    const std::string path = shared + "/" + walk.toStdString();

    const auto loaded = ErrorOf([&] { QCOMPARE(Read(path), std::string("root only\n")); });
    const auto saved = ErrorOf([&] { ReplaceFileContents(path, "out 1,1\r\n"); });
    if (followed) {
      QVERIFY2(!loaded, loaded ? loaded->what() : "");
      QVERIFY2(!saved, saved ? saved->what() : "");
      QCOMPARE(ReadFile(target), QByteArray("out 1,1\r\n"));
      return;
    }
    for (const auto& error : targetExists ? std::vector{saved, loaded} : std::vector{saved}) {
      QVERIFY2(error && error->kind() == FileError::Kind::UntrustedLink, error ? error->what() : "followed");
      QCOMPARE(error->path(), path);
      QCOMPARE(error->link(), shared + "/" + (walk.startsWith("folder-link") ? "folder-link" : "link.txt"));
      QCOMPARE(error->linkOwner(), OTHER_USER);
    }
    QCOMPARE(ReadFile(target), targetExists ? QByteArray("root only\n") : QByteArray("<missing>"));
    QCOMPARE(QDir(QString::fromStdString(secret)).entryList(QDir::Files | QDir::Hidden).size(),
             targetExists ? 1 : 0);
  }

  // A file with several names is rewritten in place, so that every name still shows the
  // same file; a file with one name is replaced by a new one written beside it.
  void aFileWithSeveralNamesIsWrittenInPlace_data() {
    QTest::addColumn<int>("names");
    QTest::newRow("one name") << 1;
    QTest::newRow("two names") << 2;
    QTest::newRow("three names") << 3;
  }
  void aFileWithSeveralNamesIsWrittenInPlace() {
    QFETCH(int, names);
    const std::string path = PathOf("script.txt");
    QVERIFY(WriteFile(path, "out 1,1\r\n"));
    for (int other = 1; other < names; ++other)
      QVERIFY(::link(path.c_str(), PathOf("name" + std::to_string(other)).c_str()) == 0);
    struct stat before {};
    QVERIFY(::stat(path.c_str(), &before) == 0);
    ReplaceFileContents(path, "out 2,2\r\n");
    struct stat after {};
    QVERIFY(::stat(path.c_str(), &after) == 0);
    QCOMPARE(ReadFile(path), QByteArray("out 2,2\r\n"));
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_ino == before.st_ino, names > 1);
    for (int other = 1; other < names; ++other)
      QCOMPARE(ReadFile(PathOf("name" + std::to_string(other))), QByteArray("out 2,2\r\n"));
  }

  // The limit is the caller's, and the error says which it was.
  void aReadStopsAtItsSizeLimit() {
    const std::string path = PathOf("file");
    QVERIFY(WriteFile(path, QByteArray(10, 'x')));
    QCOMPARE(ReadAll(OpenForReading(path, 10), path, 10), std::string(10, 'x'));
    const auto tooLarge = ErrorOf([&] { OpenForReading(path, 9); });
    QVERIFY(tooLarge && tooLarge->kind() == FileError::Kind::TooLarge);
    QCOMPARE(tooLarge->sizeLimit(), std::uintmax_t(9));
    // A file that grows after it was opened is held to the same limit.
    const FileDescriptor file = OpenForReading(path, 10);
    QVERIFY(WriteFile(path, QByteArray(11, 'x')));
    const auto grown = ErrorOf([&] { ReadAll(file, path, 10); });
    QVERIFY(grown && grown->kind() == FileError::Kind::TooLarge);
  }
};

QTEST_APPLESS_MAIN(tst_FileContents)
#include "tst_filecontents.moc"
