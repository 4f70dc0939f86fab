// The fixed version block of a program file.
#include "platform/FileVersion.h"
#include "tests/common/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    // Each word is written little-endian, low byte first.
    auto le = [](std::initializer_list<quint32> words) {
        QByteArray out;
        for (quint32 w : words)
            for (int i = 0; i < 4; ++i)
                out.append(char((w >> (8 * i)) & 0xFF));
        return out;
    };
    // 13 words make 52 bytes; words two to five are the ones read back as the file and product
    // version halves.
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
    // The signature with zero bytes after it is rejected, although it is longer than a block.
    EXPECT_FALSE(ReadFixedFileInfo(write(le({0xFEEF04BD, 0x12345678}) + QByteArray(64, 0)), &info));
    // 51 bytes, one short of the 52-byte block.
    EXPECT_FALSE(ReadFixedFileInfo(write(block.left(block.size() - 1)), &info)); // cut short
    EXPECT_FALSE(ReadFixedFileInfo(write(QByteArray()), &info));
    EXPECT_FALSE(ReadFixedFileInfo(dir.path() + "/missing", &info));
    // A directory is not a readable file.
    EXPECT_FALSE(ReadFixedFileInfo(dir.path(), &info));
}
