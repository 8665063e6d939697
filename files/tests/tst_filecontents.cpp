// SPDX-License-Identifier: MIT
#include "files/filecontents.h"
#include "files/fileerror.h"
#include "files/testing/childprocess.h"

#include <QtTest>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t OTHER_USER = 1234;

std::string Read(const std::string& path) { return ReadAll(OpenForReading(path, 1024), path, 1024); }

// A file's text, a long one in short.
std::string ReadOrMissing(const std::string& path) {
  try {
    const std::string text = ReadAll(OpenForReading(path, 1 << 20), path, 1 << 20);
    return text.size() <= 40 ? text : std::to_string(text.size()) + " bytes starting " + text.substr(0, 8);
  } catch (const FileError& error) {
    return std::string("<") + error.what() + ">";
  }
}

// An access control list with an entry for a named user (this one, the only user a user
// namespace may know), as setfacl writes it.
bool GiveANamedUserReading(const std::string& path) {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  struct List {
    std::uint32_t version = 2;
    Entry entries[5] = {
        {0x01, 6, ~0u}, {0x02, 4, ::geteuid()}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
  } list;
  return ::setxattr(path.c_str(), "system.posix_acl_access", &list, sizeof list, 0) == 0;
}

// How a save that could not be finished ended: its error and what each name then holds.
std::string SaveAndSay(const std::string& path, const std::string& otherName, const std::string& bytes) {
  std::string said;
  try {
    ReplaceFileContents(path, bytes);
    said = "saved";
  } catch (const FileError& error) {
    said = "refused: " + std::string(std::strerror(error.errorNumber()));
  }
  said += "; holds: " + ReadOrMissing(path);
  if (!otherName.empty())
    said += "; other name holds: " + ReadOrMissing(otherName);
  return said;
}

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

  // A save that runs out of room leaves the old text under every name, and says why. A
  // file with two names or an access control list is written in place; one with one name
  // is replaced by a new one. The filesystem is a small tmpfs of the child's own.
  void aSaveOnAFullDiskLeavesTheOldText_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("one name") << "one name";
    QTest::newRow("two names") << "two names";
    QTest::newRow("an access control list") << "acl";
  }
  void aSaveOnAFullDiskLeavesTheOldText() {
    QFETCH(QString, kind);
    const std::string folder = PathOf("small");
    QVERIFY(::mkdir(folder.c_str(), 0755) == 0);
    const std::string path = folder + "/script.txt";
    const std::string otherName = kind == "two names" ? folder + "/other.txt" : std::string();
    const std::string oldText = "out 1,1\r\n";
    const std::string newText(20000, '2');
    const ChildReport report = RunInChild(SmallFilesystemOn(folder, 64 * 1024), [&] {
      if (!child_process_detail::WriteFileText(path, oldText))
        return std::string("cannot write the old text");
      if (!otherName.empty() && ::link(path.c_str(), otherName.c_str()) != 0)
        return std::string("cannot give the file a second name");
      if (kind == "acl" && !GiveANamedUserReading(path))
        return std::string("cannot give the file an access control list: ") + std::strerror(errno);
      FillFilesystem(folder);
      return SaveAndSay(path, otherName, newText);
    });
    if (report.notPossible)
      QSKIP(report.notPossible->c_str());
    std::string expected = "refused: " + std::string(std::strerror(ENOSPC)) + "; holds: " + oldText;
    if (!otherName.empty())
      expected += "; other name holds: " + oldText;
    QCOMPARE(QString::fromStdString(report.said), QString::fromStdString(expected));
  }

  // A write that fails part of the way, though the room was found (here a file size
  // limit; a copy-on-write filesystem or a quota can do the same), leaves the old text.
  void aWriteThatFailsPartWayLeavesTheOldText() {
    const std::string path = PathOf("script.txt");
    const std::string otherName = PathOf("other.txt");
    const std::string oldText = "out 1,1\r\nout 2,2\r\n";
    QVERIFY(WriteFile(path, QByteArray::fromStdString(oldText)));
    QVERIFY(::link(path.c_str(), otherName.c_str()) == 0);
    const ChildReport report =
        RunInChild(FileSizeLimit(8192), [&] { return SaveAndSay(path, otherName, std::string(20000, '2')); });
    if (report.notPossible)
      QSKIP(report.notPossible->c_str());
    QCOMPARE(QString::fromStdString(report.said),
             QString::fromStdString("refused: " + std::string(std::strerror(EFBIG)) + "; holds: " + oldText +
                                    "; other name holds: " + oldText));
  }

  // A save keeps the file's mode, whichever way it goes; a new file gets the mode any new
  // file gets.
  void aSaveKeepsTheMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("names");
    QTest::newRow("owner only, one name") << 0600 << 1;
    QTest::newRow("executable, one name") << 0750 << 1;
    QTest::newRow("group writes, one name") << 0664 << 1;
    QTest::newRow("owner only, two names") << 0600 << 2;
  }
  void aSaveKeepsTheMode() {
    QFETCH(int, mode);
    QFETCH(int, names);
    const std::string path = PathOf("script.txt");
    QVERIFY(WriteFile(path, "out 1,1\r\n"));
    QVERIFY(::chmod(path.c_str(), mode_t(mode)) == 0);
    if (names > 1)
      QVERIFY(::link(path.c_str(), PathOf("other.txt").c_str()) == 0);
    ReplaceFileContents(path, "out 2,2\r\n");
    struct stat after {};
    QVERIFY(::stat(path.c_str(), &after) == 0);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(ReadFile(path), QByteArray("out 2,2\r\n"));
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
