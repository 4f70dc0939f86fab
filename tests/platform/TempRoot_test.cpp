// The private temporary root: under the runtime folder, else per user under the temp folder;
// links, files and foreign folders in its place are refused.
#include "platform/TempRoot.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable (null: unsets it) for one scope and restores it afterwards.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : Name(name), Old(qgetenv(name)), Had(qEnvironmentVariableIsSet(name)) {
        if (value.isNull())
            qunsetenv(Name);
        else
            qputenv(Name, value);
    }
    ~TScopedEnv() {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* Name;
    QByteArray Old;
    bool Had;
};

class TRuntimeDir : public TScopedEnv {
public:
    explicit TRuntimeDir(const QByteArray& value) : TScopedEnv("XDG_RUNTIME_DIR", value) {}
};

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(TempRoot, PrivateFolderUnderRuntimeDir) {
    QTemporaryDir runtime;
    TRuntimeDir env(QFile::encodeName(runtime.path()));
    const QString root = PrivateTempRoot();
    EXPECT_EQ(root, runtime.path() + "/rudshell/");
    EXPECT_EQ(ModeOf(root), 0700u);
    // An existing folder of ours that others could read is tightened.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    EXPECT_EQ(PrivateTempRoot(), root);
    EXPECT_EQ(ModeOf(root), 0700u);
}

TEST(TempRoot, RefusesLinksAndFiles) {
    QTemporaryDir runtime, outside;
    TRuntimeDir env(QFile::encodeName(runtime.path()));
    const QString place = runtime.path() + "/rudshell";
    ASSERT_TRUE(QFile::link(outside.path(), place));
    EXPECT_EQ(PrivateTempRoot(), "");
    EXPECT_EQ(ModeOf(outside.path()), 0700u); // QTemporaryDir's own mode: the target untouched
    ASSERT_TRUE(QFile::remove(place));

    QFile file(place);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(PrivateTempRoot(), "");
}

TEST(TempRoot, FallsBackToTheTempFolderPerUser) {
    for (const QByteArray& value : {QByteArray(), QByteArray(""), QByteArray("relative/dir")}) {
        TRuntimeDir env(value);
        const QString expected = QDir::cleanPath(QDir::tempPath()) + QString("/rudshell-%1/").arg(::getuid());
        EXPECT_EQ(PrivateTempRoot(), expected) << value.constData();
        EXPECT_EQ(ModeOf(expected), 0700u);
    }
}

// A runtime folder that cannot take ours sends the root to <tmp>/rudshell-<uid>/; the
// temporary folder is one of the test's own (TMPDIR), so nothing outside it is touched.
TEST(TempRoot, AnUnusableRuntimeDirFallsBackToTheTempFolder) {
    QTemporaryDir work, tmp;
    ASSERT_TRUE(work.isValid() && tmp.isValid());
    TScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const QString fallback = tmp.path() + QString("/rudshell-%1/").arg(::getuid());
    QFile file(work.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkpath(work.filePath("readonly")));
    ASSERT_EQ(::chmod(QFile::encodeName(work.filePath("readonly")).constData(), 0500), 0);
    // Root writes into a folder whatever its mode bits say; /proc takes no new entry from anyone.
    const bool modeBitsBind = ::access(QFile::encodeName(work.filePath("readonly")).constData(), W_OK) != 0;
    struct Case {
        const char* What;
        QString Runtime;
    } const cases[] = {
        {"missing folder", work.filePath("missing")},
        {"missing parents", work.filePath("missing/user/1000")},
        {"a file in the folder's place", work.filePath("file")},
        {"a folder no one may add to", "/proc"},
        {"a folder we may not write to", modeBitsBind ? work.filePath("readonly") : QString()},
    };
    for (const Case& c : cases) {
        if (c.Runtime.isEmpty()) continue; // as root, mode bits stop no write: the case above stands in
        SCOPED_TRACE(c.What);
        TRuntimeDir env(QFile::encodeName(c.Runtime));
        EXPECT_EQ(PrivateTempRoot(), fallback);
        EXPECT_EQ(ModeOf(fallback), 0700u);
        EXPECT_FALSE(QFileInfo::exists(c.Runtime + "/rudshell")); // nothing made in the broken place
        ASSERT_TRUE(QDir(fallback).removeRecursively());
    }
}

// Something that is not a private folder of ours where one of the two roots should be is
// refused: no root at all, and a refused runtime folder is not traded for the fallback.
TEST(TempRoot, RefusesALinkInPlaceOfTheFallback) {
    QTemporaryDir tmp, outside;
    ASSERT_TRUE(tmp.isValid() && outside.isValid());
    TScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    TRuntimeDir env(QFile::encodeName(tmp.filePath("missing")));
    const QString place = tmp.path() + QString("/rudshell-%1").arg(::getuid());
    ASSERT_TRUE(QFile::link(outside.path(), place));
    EXPECT_EQ(PrivateTempRoot(), "");
    EXPECT_TRUE(QFileInfo(place).isSymLink());
    ASSERT_TRUE(QFile::remove(place));
    // A dangling link is refused too: the folder is never made at the link's target.
    ASSERT_TRUE(QFile::link(outside.filePath("target"), place));
    EXPECT_EQ(PrivateTempRoot(), "");
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("target")));
}

TEST(TempRoot, RefusesAForeignFolderWithoutFallingBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    constexpr uid_t ForeignUid = 65534; // nobody
    QTemporaryDir runtime, tmp;
    ASSERT_TRUE(runtime.isValid() && tmp.isValid());
    TScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const auto foreignFolder = [](const QString& place) {
        return QDir().mkpath(place) &&
               ::chown(QFile::encodeName(place).constData(), ForeignUid, ForeignUid) == 0;
    };
    const QString fallback = tmp.path() + QString("/rudshell-%1").arg(::getuid());
    {
        ASSERT_TRUE(foreignFolder(runtime.filePath("rudshell")));
        TRuntimeDir env(QFile::encodeName(runtime.path()));
        EXPECT_EQ(PrivateTempRoot(), "");
        EXPECT_FALSE(QFileInfo::exists(fallback));
    }
    ASSERT_TRUE(foreignFolder(fallback));
    TRuntimeDir env(QFile::encodeName(runtime.filePath("missing")));
    EXPECT_EQ(PrivateTempRoot(), "");
}
