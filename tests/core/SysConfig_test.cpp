/*
 * Checks how TSysConfig reads its settings file, and how it fails. A missing or non-regular file
 * gives one set of defaults. A readable XML file takes values from attributes on its root element,
 * field by field, over a second set of defaults. An unreadable file throws AppException with the
 * path and, for bad numbers, the attribute name. The SysConfigFile fixture gives each test a fresh
 * temporary folder and writes the file there under SysConfigFileName. Fields flattens a config so
 * that one EXPECT_EQ compares all eleven values.
 */
#include "core/CoreTexts.h"
#include "core/Files.h"
#include "core/SysConfig.h"
#include "platform/Guard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Every field in declaration order, so one comparison shows all of them.
using TFields = std::array<int, 11>;
// The order must match the column header below and both default arrays; autoEnter is given as 1 or
// 0.
TFields Fields(const TSysConfig& c) {
    return {c.autoEnter ? 1 : 0, c.maxWidth, c.maxHeight, c.bkg,         c.penColor,    c.penWidth,
            c.penModel,          c.gridType, c.gridSize,  c.marginRight, c.marginBottom};
}
//                                 auto  maxW  maxH bkg col wid mod typ siz mR mB
constexpr TFields NoFileDefaults{0, 7680, 6480, 0, 0, 0, 1, 0, 0, 0, 0};
// These are the defaults when the file exists but an attribute is absent. They differ from
// NoFileDefaults in maxWidth, maxHeight and penModel, so each test shows which path was taken.
constexpr TFields AbsentDefaults{0, 5760, 3240, 0, 0, 0, 0, 0, 0, 0, 0};

class SysConfigFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    // Truncate lets each case in a loop overwrite the one before. The path is returned even if the
    // open failed.
    QString Write(const QByteArray& content) {
        const QString path = Dir.filePath(QString::fromUtf8(SysConfigFileName));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(SysConfigFile, MissingFileGivesTheNoFileDefaults) {
    EXPECT_EQ(Fields(TSysConfig(Dir.filePath("Vimbel.bin"))), NoFileDefaults);
    // A link to nowhere is a missing file as well.
    ASSERT_TRUE(QFile::link(Dir.filePath("nowhere"), Dir.filePath("dangling.bin")));
    // A link whose target does not exist gives the same defaults as no file at all.
    EXPECT_EQ(Fields(TSysConfig(Dir.filePath("dangling.bin"))), NoFileDefaults);
}

TEST_F(SysConfigFile, ReadsTheDocumentElementOnly) {
    struct Case {
        const char* What;
        const char* Xml;
        TFields Expected;
    } const cases[] = {
        {"no attributes", "<cfg/>", AbsentDefaults},
        {"declaration and any root name", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings></Settings>",
         AbsentDefaults},
        {"only maxWidth", "<cfg maxWidth=\"4000\"/>", {0, 4000, 3240, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"all eleven",
         "<cfg autoEnter=\"true\" maxWidth=\"1920\" maxHeight=\"1080\" bkg=\"3\" penColor=\"5\" "
         "penWidth=\"2\" "
         "penModel=\"1\" gridType=\"2\" gridSize=\"1\" marginRight=\"-20\" marginBottom=\"35\"/>",
         {1, 1920, 1080, 3, 5, 2, 1, 2, 1, -20, 35}},
        {"autoEnter True", "<cfg autoEnter=\"True\"/>", AbsentDefaults},
        {"autoEnter 1", "<cfg autoEnter=\"1\"/>", AbsentDefaults},
        {"autoEnter empty", "<cfg autoEnter=\"\"/>", AbsentDefaults},
        {"autoEnter padded", "<cfg autoEnter=\" true\"/>", AbsentDefaults},
        {"names are case-sensitive", "<cfg MaxWidth=\"100\" PENMODEL=\"1\" AutoEnter=\"true\"/>",
         AbsentDefaults},
        {"child attributes ignored", "<cfg><board maxWidth=\"100\" penModel=\"1\" autoEnter=\"true\"/></cfg>",
         AbsentDefaults},
        {"other attributes and children ignored",
         "<cfg version=\"2\" bkg=\"2\"><x/>text<!-- c --></cfg>",
         {0, 5760, 3240, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"32-bit limits",
         "<cfg marginRight=\"2147483647\" marginBottom=\"-2147483648\" maxWidth=\"+7\"/>",
         {0, 7, 3240, 0, 0, 0, 0, 0, 0, 2147483647, -2147483648}},
        {"entity in a value", "<cfg maxHeight=\"&#52;&#48;\"/>", {0, 5760, 40, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Values the board would index out of range fall back to their absent default.
        {"indexes out of range",
         "<cfg bkg=\"4\" penColor=\"6\" penWidth=\"-1\" penModel=\"2\" gridType=\"3\" gridSize=\"99\"/>",
         AbsentDefaults},
        {"indexes at their upper ends",
         "<cfg bkg=\"3\" penColor=\"5\" penWidth=\"2\" penModel=\"1\" gridType=\"2\" gridSize=\"2\"/>",
         {0, 5760, 3240, 3, 5, 2, 1, 2, 2, 0, 0}},
        {"non-positive export limits", "<cfg maxWidth=\"0\" maxHeight=\"-480\"/>", AbsentDefaults},
    };
    // SCOPED_TRACE names the case in any failure. An unexpected AppException is recorded as a
    // failure, and the loop goes on to the remaining cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            EXPECT_EQ(Fields(TSysConfig(Write(c.Xml))), c.Expected);
        } catch (const AppException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// An InMessage of "" matches any message, because contains("") is true. The structural errors only
// have to name the path.
TEST_F(SysConfigFile, UnreadableFilesFail) {
    struct Case {
        const char* What;
        const char* Xml;
        const char* InMessage; // a part of the message that says what went wrong
    } const cases[] = {
        {"empty file", "", ""},
        {"not XML", "maxWidth=4000", ""},
        {"unclosed root", "<cfg maxWidth=\"4000\">", ""},
        {"malformed after the root tag", "<cfg maxWidth=\"4000\"><a></b></cfg>", ""},
        {"content after the root", "<cfg/><cfg/>", ""},
        {"duplicate attribute", "<cfg bkg=\"1\" bkg=\"2\"/>", ""},
        {"non-numeric", "<cfg penColor=\"red\"/>", "penColor"},
        {"empty number", "<cfg maxWidth=\"\"/>", "maxWidth"},
        {"beyond 32 bits", "<cfg maxHeight=\"2147483648\"/>", "maxHeight"},
        {"below 32 bits", "<cfg marginRight=\"-2147483649\"/>", "marginRight"},
        {"decimal fraction", "<cfg bkg=\"1.5\"/>", "bkg"},
        {"boolean word", "<cfg gridType=\"true\"/>", "gridType"},
        {"hexadecimal", "<cfg gridSize=\"0x1\"/>", "gridSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = Write(c.Xml);
        // The global stays as it was: the program never comes up with half-read settings.
        TSysConfig* const before = SysConfig;
        try {
            // When the constructor throws, the assignment never happens, so SysConfig keeps the
            // old pointer.
            SysConfig = new TSysConfig(path);
            ADD_FAILURE() << "read without error";
            // When the read succeeds against expectations, the new object is deleted and the old
            // global is put back.
            delete SysConfig;
            SysConfig = before;
        } catch (const AppException& e) {
            EXPECT_FALSE(e.Message.isEmpty());
            EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.InMessage))) << e.what();
            EXPECT_TRUE(e.Message.contains(path)) << e.what();
        }
        EXPECT_EQ(SysConfig, before);
        // The file is left as it was.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file must read back byte for byte as written.
        EXPECT_EQ(file.readAll(), QByteArray(c.Xml));
    }
}

TEST_F(SysConfigFile, NoRegularFileInPlaceOfTheFileGivesTheNoFileDefaults) {
    // A folder (even one holding a settings file), a link to a folder and a pipe, where
    // the file should be, are no settings file; a pipe would block a reader for good.
    const QString folder = Dir.filePath("Vimbel.bin");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile inner(folder + "/Vimbel.bin");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("<cfg maxWidth=\"4000\"/>");
    inner.close();
    ASSERT_TRUE(QFile::link(folder, Dir.filePath("folderlink.bin")));
    const QString pipe = Dir.filePath("pipe.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Each of the three paths is tried in turn. If the pipe were opened for reading, the test
    // would hang waiting for a writer.
    for (const QString& path : {folder, Dir.filePath("folderlink.bin"), pipe}) {
        SCOPED_TRACE(path.toStdString());
        std::optional<TSysConfig> config;
        // std::optional lets the construction run inside ASSERT_NO_THROW while the object is still
        // used after it.
        ASSERT_NO_THROW(config.emplace(path));
        EXPECT_EQ(Fields(*config), NoFileDefaults);
    }
}

TEST(SysConfigDefaultFileName, InTheProgramFolder) {
    // GetAppPath already ends in '/', so the name is joined with no separator.
    EXPECT_EQ(TSysConfig::DefaultFileName(), GetAppPath() + "Vimbel.bin");
}

} // namespace
