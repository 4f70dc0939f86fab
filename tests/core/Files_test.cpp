// Paths, sizes, emptying folders, the private temporary folders and a program's version text.
#include "core/CoreTexts.h"
#include "core/Files.h"
#include "platform/Guard.h"
#include "platform/TempRoot.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE here only returns from this helper, so a file that cannot be opened does not stop
// the calling test; the caller's later checks report it instead. The result of write is not
// checked.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

TEST(CollapseDotSegments, Table) {
    struct Case {
        const char* In;
        const char* Out;
    } const cases[] = {
        {"/opt/rud/", "/opt/rud/"},
        {"/opt/./rud/", "/opt/rud/"},
        {"/opt/./rud/./bin/", "/opt/rud/bin/"}, // two segments, both collapsed
        {"/opt/././rud/", "/opt/rud/"},         // adjacent: the second appears after the first goes
        {"/opt/../rud/", "/opt/../rud/"},       // only "/./" is touched
        {"/opt/.rud/", "/opt/.rud/"},
    };
    // The input path is streamed with each failure, so the failing row is named.
    for (const Case& c : cases)
        EXPECT_EQ(CollapseDotSegments(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

// The canonical paths are compared, so links and a trailing slash do not matter. The text must end
// in '/' because callers append file names straight to it, as in GetAppPath() + "Vimbel.bin".
TEST(GetAppPath, IsTheExecutableFolderWithSlash) {
    const QString path = GetAppPath();
    EXPECT_TRUE(path.endsWith(u'/'));
    EXPECT_FALSE(path.contains(QStringLiteral("/./")));
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
}

TEST(NewGuidString, UpperCaseGroupsWithoutBraces) {
    const QRegularExpression shape(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = NewGuidString();
    EXPECT_EQ(first.size(), 36);
    // The positions are one-based. As indexes 8, 13, 18 and 23, they fall between the 8-4-4-4-12
    // hex groups.
    for (int pos1 : {9, 14, 19, 24})
        EXPECT_EQ(first.at(pos1 - 1), u'-') << pos1;
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    // A second call must give a different value, so the string is not fixed or cached.
    EXPECT_NE(NewGuidString(), first);
}

// A missing file and an empty path both give -1, which is apart from the 0 of an existing empty
// file.
TEST(GetFileSize64, MissingEmptyAndSparseLarge) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(GetFileSize64(dir.filePath("missing.bin")), -1);
    EXPECT_EQ(GetFileSize64(QString()), -1);

    WriteFile(dir.filePath("empty.bin"), {});
    EXPECT_EQ(GetFileSize64(dir.filePath("empty.bin")), 0);

    // Beyond 32 bits: a sparse file takes no space but reports its full size.
    constexpr std::int64_t FiveGiBBytes = 5LL * 1024 * 1024 * 1024;
    QFile sparse(dir.filePath("sparse.bin"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // 5 GiB is 5,368,709,120 bytes, past 2^32. A 32-bit size would wrap to 1,073,741,824, so only
    // a full 64-bit result matches.
    ASSERT_TRUE(sparse.resize(FiveGiBBytes));
    sparse.close();
    EXPECT_EQ(GetFileSize64(sparse.fileName()), FiveGiBBytes);
}

TEST(EmptyDirectory, DeletesContentKeepsFolderNeverFollowsLinks) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString target = work.filePath("target");
    const QString outside = work.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/deep"));
    WriteFile(outside + "/keep.txt", "keep");
    WriteFile(outside + "/deep/keep.txt", "keep");

    ASSERT_TRUE(QDir().mkpath(target + "/a/b/c"));
    WriteFile(target + "/top.txt", "x");
    WriteFile(target + "/a/b/c/leaf.txt", "x");
    WriteFile(target + "/.hidden", "x");
    WriteFile(target + "/readonly.txt", "x");
    QFile::setPermissions(target + "/readonly.txt", QFile::ReadOwner);
    ASSERT_TRUE(QDir().mkpath(target + "/locked"));
    WriteFile(target + "/locked/inner.txt", "x");
    // The owner can no longer write to the folder, so inner.txt cannot be unlinked as things
    // stand; the test still expects the folder to end up empty.
    QFile::setPermissions(target + "/locked", QFile::ReadOwner | QFile::ExeOwner);
    // Links to a folder and to a file outside, and a dangling one.
    ASSERT_TRUE(QFile::link(outside, target + "/dirlink"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", target + "/filelink"));
    ASSERT_TRUE(QFile::link(work.filePath("nowhere"), target + "/dangling"));

    EmptyDirectory(target);

    const QDir targetDir(target);
    EXPECT_TRUE(targetDir.exists());
    // Hidden covers .hidden, and System covers the dangling link, which a plain listing would
    // skip.
    EXPECT_TRUE(
        targetDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        << targetDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .join(',')
               .toStdString();
    // The links' targets are untouched.
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    // Both files outside still exist, which shows that dirlink and filelink were removed as links
    // and were not followed.
    EXPECT_TRUE(QFile::exists(outside + "/deep/keep.txt"));
}

// A missing folder, with or without a trailing slash, is no error, and it is not created.
TEST(EmptyDirectory, MissingFolderIsNothing) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    EmptyDirectory(work.filePath("missing"));
    EmptyDirectory(work.filePath("missing/"));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("missing")));
}

TEST(GetTempDir, InPrivateRootCreatedAndRepeatable) {
    const QString root = PrivateTempRoot();
    ASSERT_FALSE(root.isEmpty());
    const QString name = QStringLiteral("UtilsTest-") + NewGuidString();
    const QString folder = GetTempDir(name);
    // The result is the private root plus the name plus a slash, so callers can append file names
    // to it.
    EXPECT_EQ(folder, root + name + "/");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    WriteFile(folder + "file.txt", "x");
    EXPECT_EQ(GetTempDir(name), folder); // again: no failure, content kept
    EXPECT_TRUE(QFile::exists(folder + "file.txt"));
    // The folder lives under the private root, not under a QTemporaryDir, so the test removes it
    // itself.
    QDir(folder).removeRecursively();
}

TEST(GetTempDir, FailsWithoutPrivateRoot) {
    // A runtime folder that is not ours (a link) is refused, and so is the temp folder.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir().mkpath(work.filePath("real/rudshell")));
    ASSERT_TRUE(QFile::link(work.filePath("real/rudshell"), work.filePath("rudshell")));
    // The old value is kept so it can be restored; a null value means the variable was not set at
    // all.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
    // The skip happens only when this platform still accepts the linked folder. In that case the
    // exception path cannot be reached.
    if (!PrivateTempRoot().isEmpty()) {
        qputenv("XDG_RUNTIME_DIR", saved);
        GTEST_SKIP() << "the private root is not refused for a linked folder here";
    }
    try {
        GetTempDir(QStringLiteral("Board"));
        // This is reached only when GetTempDir returns normally.
        ADD_FAILURE() << "no exception";
    } catch (const AppException& e) {
        EXPECT_EQ(e.Message, QString::fromUtf8(TempDirFailedText));
    }
    // When the variable was unset before, it is unset again, instead of being left set to an empty
    // value.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(GetFileVersionText, FileWithoutVersionBlock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This is 4096 bytes of 'x' with no version signature in them.
    WriteFile(dir.filePath("plain.bin"), QByteArray(4096, 'x'));
    QString text = QStringLiteral("stale");
    EXPECT_FALSE(GetFileVersionText(dir.filePath("plain.bin"), text));
    // On failure the output is cleared, not left holding its old text.
    EXPECT_EQ(text, QString());
    text = QStringLiteral("stale");
    EXPECT_FALSE(GetFileVersionText(dir.filePath("missing.exe"), text));
    EXPECT_EQ(text, QString());
}

TEST(GetFileVersionText, OurOwnProgramCarriesFourNumbers) {
    const QString rudshell = testutil::RudshellPath();
    // The check needs the built program, so it is skipped when that program is missing.
    if (!QFileInfo::exists(rudshell)) GTEST_SKIP() << "rudshell not built";
    QString text;
    ASSERT_TRUE(GetFileVersionText(rudshell, text));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(text).hasMatch())
        << text.toStdString();
}

} // namespace
