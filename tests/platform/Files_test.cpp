// The private temporary root and the version block of a program file.
#include "platform/FileVersion.h"
#include "platform/TempRoot.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets XDG_RUNTIME_DIR for one test and restores it afterwards.
class TRuntimeDir {
public:
    // Reads the old value and whether it was set before changing it, so the destructor can restore
    // the exact prior state.
    explicit TRuntimeDir(const QByteArray& value)
        : Old(qgetenv("XDG_RUNTIME_DIR")), Had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        // A null QByteArray unsets the variable, while QByteArray("") sets it to an empty string;
        // the fallback test checks these as separate cases.
        if (value.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", value);
    }
    // Had tells "unset" apart from "set to empty", because qgetenv returns an empty array in both
    // cases.
    ~TRuntimeDir() {
        if (Had)
            qputenv("XDG_RUNTIME_DIR", Old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray Old;
    bool Had;
};

// lstat reports a link itself rather than its target. The mask keeps permission and special bits,
// so a folder of mode 040700 gives 0700. A missing path gives 0, which fails any 0700 check.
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
    // A second call on the folder that already exists returns the same path and narrows 0755 back
    // to 0700.
    EXPECT_EQ(PrivateTempRoot(), root);
    EXPECT_EQ(ModeOf(root), 0700u);
}

TEST(TempRoot, RefusesLinksAndFiles) {
    QTemporaryDir runtime, outside;
    TRuntimeDir env(QFile::encodeName(runtime.path()));
    const QString place = runtime.path() + "/rudshell";
    // A link stands where the root folder would go, and it points at a real folder owned by this
    // user.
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
        // cleanPath drops any trailing slash from tempPath, so for uid 1000 the expected value is
        // /tmp/rudshell-1000/ whatever tempPath ends with.
        const QString expected = QDir::cleanPath(QDir::tempPath()) + QString("/rudshell-%1/").arg(::getuid());
        EXPECT_EQ(PrivateTempRoot(), expected) << value.constData();
        EXPECT_EQ(ModeOf(expected), 0700u);
    }
}

TEST(FileVersion, OurExecutableCarriesTheProjectVersion) {
    TFixedFileInfo info;
    ASSERT_TRUE(ReadFixedFileInfo(testutil::RudshellPath(), &info));
    EXPECT_EQ(info.FileVersionMS, 0x00010000u); // 1.0
    EXPECT_EQ(info.FileVersionLS, 0x00000001u); // .0.1
    EXPECT_EQ(info.ProductVersionMS, 0x00010000u);
    EXPECT_EQ(info.ProductVersionLS, 0x00000001u);
}

TEST(FileVersion, OnlyAWholeBlockCounts) {
    QTemporaryDir dir;
    auto write = [&](const QByteArray& bytes) {
        QFile f(dir.path() + "/f.bin");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return f.fileName();
    };
    // Writes each word least significant byte first, so 0xFEEF04BD becomes the bytes BD 04 EF FE.
    auto le = [](std::initializer_list<quint32> words) {
        QByteArray out;
        for (quint32 w : words)
            for (int i = 0; i < 4; ++i)
                out.append(char((w >> (8 * i)) & 0xFF));
        return out;
    };
    // Thirteen words (52 bytes). Each version word is distinct, so a field read from the wrong
    // place fails its check.
    const QByteArray block =
        le({0xFEEF04BD, 0x00010000, 0x00020003, 0x00040005, 0x00060007, 0x00080009, 0x3F, 0, 4, 1, 0, 0, 0});
    TFixedFileInfo info;
    // A stray signature (as in machine code) before the real block is skipped.
    ASSERT_TRUE(ReadFixedFileInfo(write("xyz" + le({0xFEEF04BD, 0x12345678}) + block), &info));
    EXPECT_EQ(info.FileVersionMS, 0x00020003u);
    EXPECT_EQ(info.FileVersionLS, 0x00040005u);
    EXPECT_EQ(info.ProductVersionMS, 0x00060007u);
    EXPECT_EQ(info.ProductVersionLS, 0x00080009u);

    EXPECT_FALSE(ReadFixedFileInfo(write(QByteArray(4096, 'a')), &info));
    EXPECT_FALSE(ReadFixedFileInfo(write(le({0xFEEF04BD, 0x12345678}) + QByteArray(64, 0)), &info));
    // 51 bytes: the signature is present, but the block is one byte short.
    EXPECT_FALSE(ReadFixedFileInfo(write(block.left(block.size() - 1)), &info)); // cut short
    EXPECT_FALSE(ReadFixedFileInfo(write(QByteArray()), &info));
    // A missing path and a folder both give false rather than an error.
    EXPECT_FALSE(ReadFixedFileInfo(dir.path() + "/missing", &info));
    EXPECT_FALSE(ReadFixedFileInfo(dir.path(), &info));
}
