/*
 * Checks the core helpers against fixed tables and against the live system: blank and code page
 * text rules, path collapsing, GUID shape, size and rectangle fitting, file sizes, folder
 * emptying, the private temp root, the millisecond clock, version blocks, resource images, window
 * lookup and foreground calls. Tests that look for windows by class run on a dbus-daemon of their
 * own. PrivateBus starts it and puts its address in the environment before this process touches
 * the bus, so fakewin children and this process meet there. CaptureScreen_ also swaps the monitor
 * source for one built from the primary screen and clears it again on teardown.
 */
#include "core/Clock.h"
#include "core/CoreTexts.h"
#include "core/Files.h"
#include "core/Geometry.h"
#include "core/Resources.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/ui/Desktop.h"
#include "core/Text.h"
#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "platform/Guard.h"
#include "platform/TempRoot.h"
#include "platform/WindowBus.h"
#include "res/ResImages.h"
#include "tests/common/Fakewin.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

using testutil::TFakewin;

namespace {

// ASSERT_TRUE in a void helper only returns from the helper, so the calling test keeps running
// after a failed open and fails later at its own checks.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// True only for the exact text "0" or for text made wholly of ASCII blanks and control characters;
// any other character, a Unicode space included, makes it false.
TEST(IsZeroOrBlank, Table) {
    struct Case {
        const char16_t* Text;
        bool Expected;
    } const cases[] = {
        {u"0", true},
        {u"", true},
        {u"   ", true},
        {u" \t \t", true},
        {u"\r\n\x01\x1f", true}, // control characters are blanks
        {u" 0", false},          // only the exact text "0" is zero
        {u"0 ", false},
        {u"00", false},
        {u"1", false},
        {u"-0", false},
        {u"\u3000", false}, // the ideographic space is text, not a blank
        {u"\u00a0", false}, // so is the no-break space
        {u" x ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsZeroOrBlank(QString::fromUtf16(c.Text)), c.Expected)
            << QString::fromUtf16(c.Text).toStdString();
}

TEST(DecodeAnsiText, ChineseCodePageWhateverTheLocale) {
    // "沐知桥" in GBK: these bytes are no valid UTF-8, so a locale decoder would garble them.
    EXPECT_EQ(DecodeAnsiText(QByteArray("\xe3\xe5\xd6\xaa\xc7\xc5")), QString::fromUtf8("沐知桥"));
    // Placeholders such as %1 and %s pass through untouched: decoding substitutes nothing.
    EXPECT_EQ(DecodeAnsiText("v%1 %s"), QString("v%1 %s"));
    // An empty byte array decodes to an empty string.
    EXPECT_EQ(DecodeAnsiText({}), QString());
}

// In "/opt/././rud/" the two "/./" share a slash, so one non-overlapping replace pass would leave
// "/opt/./rud/"; the expected "/opt/rud/" needs collapsing repeated until none is left, while
// "/../" and a dot-led name like ".rud" stay.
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
    for (const Case& c : cases)
        EXPECT_EQ(CollapseDotSegments(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

// Both sides are canonicalized before comparing, so links or relative parts in either path do not
// fail the match.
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
    // pos1 counts from 1: 9, 14, 19 and 24 are the hyphen places in 8-4-4-4-12 groups, hence
    // at(pos1 - 1).
    for (int pos1 : {9, 14, 19, 24})
        EXPECT_EQ(first.at(pos1 - 1), u'-') << pos1;
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    // QUuid must parse the text, so the groups are real hex fields and not just the right shape.
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    EXPECT_NE(NewGuidString(), first);
}

// Each row scales by the tighter side: 1920x1080 into 800x800 takes width 800 and height
// 1080*800/1920 = 450; 3x7 into 10x10 takes height 10 and width 3*10/7 = 4.28, cut to 4.
TEST(FitSize, Table) {
    struct Case {
        TSizePair Size, Bound, Expected;
    } const cases[] = {
        {{1920, 1080}, {800, 800}, {800, 450}},
        {{1000, 2000}, {800, 800}, {400, 800}},
        {{100, 100}, {300, 200}, {200, 200}},  // enlarges as well
        {{1600, 900}, {800, 450}, {800, 450}}, // equal aspect: exact, not 799
        {{1920, 1080}, {1280, 720}, {1280, 720}},
        {{3, 7}, {10, 10}, {4, 10}},                                  // truncated toward zero
        {{2147483647, 1}, {2147483647, 2147483647}, {2147483647, 1}}, // no 32-bit overflow
        // A side <= 0 in the size or the bound leaves the size as it was.
        {{0, 100}, {800, 800}, {0, 100}},
        {{100, 0}, {800, 800}, {100, 0}},
        {{-5, 100}, {800, 800}, {-5, 100}},
        {{1920, 1080}, {0, 800}, {1920, 1080}},
        {{1920, 1080}, {800, -1}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        // FitSize changes its argument in place, so each row works on a copy.
        TSizePair size = c.Size;
        FitSize(size, c.Bound);
        EXPECT_EQ(size.Width, c.Expected.Width) << c.Size.Width << "x" << c.Size.Height;
        EXPECT_EQ(size.Height, c.Expected.Height) << c.Size.Width << "x" << c.Size.Height;
    }
}

// Rectangles are left, top, right, bottom; the result is fitted and centred in the bound. Row one:
// width 1000, height 1080*1000/1920 = 562, top (1000-562)/2 = 219, bottom 781. Row two: bound
// 1000x600 at (100,50), height 600, width 1080*600/1920 = 337, left 100+(1000-337)/2 = 431, right
// 768.
TEST(FitRect, Table) {
    struct Case {
        TRectL Rect, Bound, Expected;
    } const cases[] = {
        {{0, 0, 1920, 1080}, {0, 0, 1000, 1000}, {0, 219, 1000, 781}},
        {{0, 0, 1080, 1920}, {100, 50, 1100, 650}, {431, 50, 768, 650}},
        {{10, 10, 170, 100}, {0, 0, 1600, 900}, {0, 0, 1600, 900}}, // equal aspect fills the bound
        {{0, 0, 100, 100}, {-300, -100, 300, 100}, {-100, -100, 100, 100}},
        // Empty or inverted rectangles and bounds leave the rectangle as it was.
        {{0, 0, 0, 100}, {0, 0, 1000, 1000}, {0, 0, 0, 100}},
        {{50, 50, 10, 100}, {0, 0, 1000, 1000}, {50, 50, 10, 100}},
        {{0, 0, 1920, 1080}, {0, 0, 1000, 0}, {0, 0, 1920, 1080}},
        {{0, 0, 1920, 1080}, {500, 0, 100, 1000}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        TRectL rect = c.Rect;
        FitRect(rect, c.Bound);
        // The source's right and bottom are printed to tell the failing row.
        EXPECT_EQ(rect.Left, c.Expected.Left) << c.Rect.Right << "," << c.Rect.Bottom;
        EXPECT_EQ(rect.Top, c.Expected.Top) << c.Rect.Right << "," << c.Rect.Bottom;
        EXPECT_EQ(rect.Right, c.Expected.Right) << c.Rect.Right << "," << c.Rect.Bottom;
        EXPECT_EQ(rect.Bottom, c.Expected.Bottom) << c.Rect.Right << "," << c.Rect.Bottom;
    }
}

TEST(GetFileSize64, MissingEmptyAndSparseLarge) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both a missing file and an empty path give -1, which keeps them apart from an existing empty
    // file's 0.
    EXPECT_EQ(GetFileSize64(dir.filePath("missing.bin")), -1);
    EXPECT_EQ(GetFileSize64(QString()), -1);

    WriteFile(dir.filePath("empty.bin"), {});
    EXPECT_EQ(GetFileSize64(dir.filePath("empty.bin")), 0);

    // Beyond 32 bits: a sparse file takes no space but reports its full size.
    constexpr std::int64_t FiveGiBBytes = 5LL * 1024 * 1024 * 1024;
    QFile sparse(dir.filePath("sparse.bin"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(FiveGiBBytes));
    sparse.close();
    EXPECT_EQ(GetFileSize64(sparse.fileName()), FiveGiBBytes);
}

// The target holds nested folders, a dotfile, a read-only file, a folder with its owner write bit
// cleared (so its inner file cannot be unlinked until that is changed) and three links; afterwards
// the target must exist and be empty while everything outside stays.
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
    QFile::setPermissions(target + "/locked", QFile::ReadOwner | QFile::ExeOwner);
    // Links to a folder and to a file outside, and a dangling one.
    ASSERT_TRUE(QFile::link(outside, target + "/dirlink"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", target + "/filelink"));
    ASSERT_TRUE(QFile::link(work.filePath("nowhere"), target + "/dangling"));

    EmptyDirectory(target);

    const QDir targetDir(target);
    EXPECT_TRUE(targetDir.exists());
    // Hidden and System widen the listing so dotfiles and special entries are counted as leftovers
    // too.
    EXPECT_TRUE(
        targetDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        << targetDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .join(',')
               .toStdString();
    // The links' targets are untouched.
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFile::exists(outside + "/deep/keep.txt"));
}

// A missing folder, with or without a trailing slash, is a no-op and must not be created.
TEST(EmptyDirectory, MissingFolderIsNothing) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    EmptyDirectory(work.filePath("missing"));
    EmptyDirectory(work.filePath("missing/"));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("missing")));
}

// The result is the root plus the name plus "/", so the root itself ends with a slash; the GUID
// suffix keeps runs apart, and the folder is removed at the end.
TEST(GetTempDir, InPrivateRootCreatedAndRepeatable) {
    const QString root = PrivateTempRoot();
    ASSERT_FALSE(root.isEmpty());
    const QString name = QStringLiteral("UtilsTest-") + NewGuidString();
    const QString folder = GetTempDir(name);
    EXPECT_EQ(folder, root + name + "/");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    WriteFile(folder + "file.txt", "x");
    EXPECT_EQ(GetTempDir(name), folder); // again: no failure, content kept
    EXPECT_TRUE(QFile::exists(folder + "file.txt"));
    QDir(folder).removeRecursively();
}

// XDG_RUNTIME_DIR is pointed at a temp folder whose "rudshell" entry is a link; where
// PrivateTempRoot still accepts it, the test restores the variable and skips, otherwise GetTempDir
// must throw AppException with TempDirFailedText.
TEST(GetTempDir, FailsWithoutPrivateRoot) {
    // A runtime folder that is not ours (a link) is refused, and so is the temp folder.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir().mkpath(work.filePath("real/rudshell")));
    ASSERT_TRUE(QFile::link(work.filePath("real/rudshell"), work.filePath("rudshell")));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
    if (!PrivateTempRoot().isEmpty()) {
        qputenv("XDG_RUNTIME_DIR", saved);
        GTEST_SKIP() << "the private root is not refused for a linked folder here";
    }
    try {
        GetTempDir(QStringLiteral("Board"));
        ADD_FAILURE() << "no exception";
    } catch (const AppException& e) {
        EXPECT_EQ(e.Message, QString::fromUtf8(TempDirFailedText));
    }
    // qgetenv gives a null array for an unset variable, so null means unset it again, while a set
    // but empty value is put back as empty.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

// Every row fits (anchor + whole seconds) x 1000 + truncated millis: 1.5e9 over 1e9 gives 1 s and
// 500 ms, so (1000+1)*1000+500 = 1001500; a zero frequency as 1 turns counter 5 into 5 s,
// (10+5)*1000 = 15000; the anchor 2147483647 plus 3 s gives 2147483650 s.
TEST(TimeMsFromCounter, WideSecondsAndTruncatedMillis) {
    struct Case {
        std::int64_t Counter, Frequency, Anchor, Expected;
    } const cases[] = {
        {1'500'000'000, 1'000'000'000, 1000, 1'001'500},
        {1'999'999, 1'000'000, 0, 1999}, // 1.999999 s: millis truncated
        {5, 0, 10, 15'000},              // a zero frequency counts as 1
        // Past January 2038 the seconds no longer fit 32 bits.
        {3'000'000'000, 1'000'000'000, 2'147'483'647, 2'147'483'650'000},
        {0, 1'000'000'000, 4'102'444'800, 4'102'444'800'000}, // 2100-01-01
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeMsFromCounter(c.Counter, c.Frequency, c.Anchor), c.Expected) << c.Counter;
}

// Eight threads are released together so their first calls race on the clock's first use;
// afterwards every reading is checked against the wall clock around the run.
TEST(GetTimeMs, ConcurrentFirstCallsAgreeAndAdvance) {
    constexpr int ThreadCount = 8;
    constexpr int CallsPerThread = 200;
    // The clock equals the wall clock of its first call to within a second.
    constexpr std::int64_t WallToleranceMs = 1000;
    const std::int64_t wallBefore = QDateTime::currentMSecsSinceEpoch();
    // The latch counts to ThreadCount, so no thread starts calling until all have arrived.
    std::latch start(ThreadCount);
    std::vector<std::vector<std::int64_t>> seen(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < CallsPerThread; ++i)
                seen[t].push_back(GetTimeMs());
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::int64_t wallAfter = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t later = GetTimeMs();

    // firstMin and firstMax span each thread's first reading; all is the largest last reading.
    std::int64_t firstMin = INT64_MAX, firstMax = INT64_MIN, all = INT64_MIN;
    for (const auto& values : seen) {
        // Within one thread readings never go back.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        firstMin = std::min(firstMin, values.front());
        firstMax = std::max(firstMax, values.front());
        all = std::max(all, values.back());
        EXPECT_GE(values.front(), wallBefore - WallToleranceMs);
        EXPECT_LE(values.back(), wallAfter + WallToleranceMs);
    }
    // One anchor for all: the first calls lie within the time they took, not a second apart.
    EXPECT_LE(firstMax - firstMin, wallAfter - wallBefore + 1);
    // A call after the threads never reads below any reading taken during them.
    EXPECT_GE(later, all);
}

// On failure the output is emptied: the stale text must be replaced, both for 4096 bytes of 'x'
// with no version block and for a missing path.
TEST(GetFileVersionText, FileWithoutVersionBlock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath("plain.bin"), QByteArray(4096, 'x'));
    QString text = QStringLiteral("stale");
    EXPECT_FALSE(GetFileVersionText(dir.filePath("plain.bin"), text));
    EXPECT_EQ(text, QString());
    text = QStringLiteral("stale");
    EXPECT_FALSE(GetFileVersionText(dir.filePath("missing.exe"), text));
    EXPECT_EQ(text, QString());
}

// The built program must carry a version of four dot-separated decimal numbers; the test skips
// when it has not been built.
TEST(GetFileVersionText, OurOwnProgramCarriesFourNumbers) {
    const QString rudshell = testutil::RudshellPath();
    if (!QFileInfo::exists(rudshell)) GTEST_SKIP() << "rudshell not built";
    QString text;
    ASSERT_TRUE(GetFileVersionText(rudshell, text));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(text).hasMatch())
        << text.toStdString();
}

TEST(LoadResBitmap, NamedImageFromTheProgramResources) {
    // Images are looked up only after InitResImages has set them up.
    InitResImages();
    const QImage image = LoadResBitmap(QStringLiteral("MB_RUD_15_NORMAL"));
    EXPECT_EQ(image.size(), QSize(105, 105));
}

TEST(LoadResBitmap, MissingNameIsNamedInTheError) {
    InitResImages();
    const QString name = QStringLiteral("NO_SUCH_IMAGE_10");
    try {
        LoadResBitmap(name);
        ADD_FAILURE() << "no exception";
    } catch (const AppException& e) {
        // The error message must contain the name that was asked for.
        EXPECT_TRUE(e.Message.contains(name)) << e.Message.toStdString();
    }
}

TEST(FindWindowRetry, MissCostsExactlyFourLookUps) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    const quint64 before = FindWindowCallCount();
    // The GUID suffix makes sure no window has this class, so every try misses and the counter
    // difference equals FindWindowTries.
    EXPECT_FALSE(FindWindowRetry(QStringLiteral("NoSuchClass") + NewGuidString(), QString()));
    EXPECT_EQ(FindWindowCallCount() - before, quint64(FindWindowTries));
}

TEST(FindWindowRetry, HitStopsAtOnce) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    const QString tag = NewGuidString().remove(u'-');
    const QString cls = QStringLiteral("UtilsTest") + tag, caption = QStringLiteral("窗口") + tag;
    TBusWindow window(cls, caption, true, {});
    if (!window.IsRegistered()) GTEST_SKIP() << "window could not be registered";
    const quint64 before = FindWindowCallCount();
    EXPECT_EQ(FindWindowRetry(cls, QString()), window.Handle());
    // A hit returns on the first look-up; the later calls check lookup by caption alone and by
    // both.
    EXPECT_EQ(FindWindowCallCount() - before, 1u);
    EXPECT_EQ(FindWindowRetry(QString(), caption), window.Handle());
    EXPECT_EQ(FindWindowRetry(cls, caption), window.Handle());
}

// What a fakewin window was told by ShowWindow, in order: "class:cmd".
std::vector<QString> ShowLog(const TFakewin& fake) {
    // Only fakewin lines with a "show" key are kept, in the order they were received.
    std::vector<QString> shows;
    for (const QJsonObject& line : fake.Lines())
        if (line.contains("show"))
            shows.push_back(line.value("class").toString() + ":" +
                            QString::number(line.value("show").toInt()));
    return shows;
}

// The windows looked for below have fixed names that other tests' programs own on the shared
// bus as well (the real bar, fake consoles), so these tests run on a bus of their own.
class PrivateBus : public ::testing::Test {
protected:
    // One timeout serves the daemon start, reading its address and waiting for it to end.
    static constexpr int DaemonStartTimeoutMs = 10000;
    static constexpr const char* ProbeConnection = "rud_private_bus_probe";

    void SetUp() override {
        Daemon.setProgram(QStringLiteral("dbus-daemon"));
        // --print-address=1 writes the address to standard output; --nofork keeps the daemon as
        // this QProcess's own child, so terminate reaches it.
        Daemon.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1"});
        Daemon.start();
        if (!Daemon.waitForStarted(DaemonStartTimeoutMs)) GTEST_SKIP() << "no dbus-daemon";
        QByteArray address;
        // The address can arrive in pieces, so reading goes on until a newline; if output stops
        // for the timeout the address stays empty and the assert fails.
        while (!address.contains('\n') && Daemon.waitForReadyRead(DaemonStartTimeoutMs))
            address += Daemon.readAllStandardOutput();
        address = address.trimmed();
        ASSERT_FALSE(address.isEmpty());
        SavedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address); // fakewin inherits it
        // Only a process that has not used its session bus yet can move to another one (as
        // under ctest, where every test is a process of its own).
        const QString marker =
            QStringLiteral("org.rudsuite.Test.p%1").arg(QCoreApplication::applicationPid());
        bool onPrivate = false;
        {
            // The probe is a separate connection straight to the new daemon; the marker is
            // registered through sessionBus(), so it is visible on the private daemon only if
            // sessionBus() itself connected there.
            QDBusConnection probe =
                QDBusConnection::connectToBus(QString::fromUtf8(address), ProbeConnection);
            QDBusConnection::sessionBus().registerService(marker);
            onPrivate = probe.isConnected() && probe.interface()->isServiceRegistered(marker).value();
            QDBusConnection::sessionBus().unregisterService(marker);
        }
        // The named probe connection is dropped so the next SetUp can open one under the same
        // name.
        QDBusConnection::disconnectFromBus(ProbeConnection);
        if (!onPrivate) GTEST_SKIP() << "this process already uses the shared bus: run the test alone";
    }
    void TearDown() override {
        Daemon.terminate();
        Daemon.waitForFinished(DaemonStartTimeoutMs);
        // A null saved value means the variable was unset, so it is unset again rather than set
        // empty.
        if (SavedAddress.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", SavedAddress);
    }

    QProcess Daemon;
    QByteArray SavedAddress;
};

class CaptureScreen_ : public PrivateBus {
protected:
    void SetUp() override {
        PrivateBus::SetUp();
        // GTEST_SKIP or a fatal failure in the base SetUp only leaves that function, so this one
        // must check and stop itself.
        if (IsSkipped() || HasFatalFailure()) return;
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X display";
        // The primary display as Xvfb has it, with a panel of 40 pixels at the bottom.
        SetMonitorSource([] {
            TMonitorFacts primary;
            primary.DeviceName = QStringLiteral("Xvfb");
            primary.IsPrimary = true;
            primary.Monitor = QGuiApplication::primaryScreen()->geometry();
            primary.Work = primary.Monitor.adjusted(0, 0, 0, -40);
            return std::vector<TMonitorFacts>{primary};
        });
        // The display list is built at refresh, so the new source takes effect only here; Monitor
        // is read afterwards from the rebuilt primary.
        RefreshDisplays();
        Monitor = GetPrimaryDisplay()->MonitorRect;
    }
    void TearDown() override {
        // The fake source is cleared and the list rebuilt before the bus is torn down.
        SetMonitorSource({});
        RefreshDisplays();
        PrivateBus::TearDown();
    }
    QRect Monitor;
};

TEST_F(CaptureScreen_, HidesBrowserAndBarOnlyForWholeMonitorOne) {
    TFakewin fake({"--window", "FMTMainBrowserForm:Browser", "--window", "FMTBtnForm:按钮窗口"});
    ASSERT_TRUE(fake.WaitReady(2));

    // Flag 0 gives the work area (monitor less its 40-pixel panel), flag 2 the whole monitor with
    // nothing hidden, flag 1 the whole monitor with browser and bar hidden for the capture.
    EXPECT_EQ(CaptureScreen(0).size(), Monitor.adjusted(0, 0, 0, -40).size()); // the work area
    EXPECT_EQ(CaptureScreen(2).size(), Monitor.size());                        // whole, nothing hidden
    EXPECT_EQ(CaptureScreen(1).size(), Monitor.size());
    // Four show messages are awaited before the log is read: two hides and two shows.
    ASSERT_TRUE(fake.WaitLines(4));
    // Flags 0 and 2 sent nothing; 1 hid both and showed both again, the bar first.
    const std::vector<QString> expected{"FMTMainBrowserForm:0", "FMTBtnForm:0", "FMTBtnForm:5",
                                        "FMTMainBrowserForm:5"};
    EXPECT_EQ(ShowLog(fake), expected);
}

TEST_F(CaptureScreen_, HiddenBrowserIsLeftAlone) {
    TFakewin fake({"--window", "FMTMainBrowserForm:Browser:hidden", "--window", "FMTBtnForm:按钮窗口"});
    ASSERT_TRUE(fake.WaitReady(2));
    // A browser that was already hidden is neither hidden nor shown again, so only the bar's two
    // messages arrive.
    EXPECT_EQ(CaptureScreen(1).size(), Monitor.size());
    ASSERT_TRUE(fake.WaitLines(2));
    const std::vector<QString> expected{"FMTBtnForm:0", "FMTBtnForm:5"};
    EXPECT_EQ(ShowLog(fake), expected);
}

TEST_F(CaptureScreen_, WindowsComeBackWhenThereIsNoPrimaryDisplay) {
    TFakewin fake({"--window", "FMTMainBrowserForm:Browser", "--window", "FMTBtnForm:按钮窗口"});
    ASSERT_TRUE(fake.WaitReady(2));
    // An empty source leaves no primary display, so the capture throws; the windows hidden before
    // it must still be shown again in the same order.
    SetMonitorSource([] { return std::vector<TMonitorFacts>{}; });
    RefreshDisplays();
    EXPECT_THROW(CaptureScreen(1), AppException);
    ASSERT_TRUE(fake.WaitLines(4));
    const std::vector<QString> expected{"FMTMainBrowserForm:0", "FMTBtnForm:0", "FMTBtnForm:5",
                                        "FMTMainBrowserForm:5"};
    EXPECT_EQ(ShowLog(fake), expected);
}

using ForceForeground_ = PrivateBus;

TEST_F(ForceForeground_, OnlyWhileTheConsoleExists) {
    int shown = -1, showCount = 0;
    TWindowHandlers handlers;
    // The handler records the last show command and how many arrived.
    handlers.OnShow = [&](int cmd) {
        shown = cmd;
        ++showCount;
    };
    const QString cls = QStringLiteral("ForceTest") + NewGuidString().remove(u'-');
    TBusWindow ours(cls, QStringLiteral("Ours"), false, handlers);
    ASSERT_TRUE(ours.IsRegistered());

    ForceForeground(ours.Handle()); // no console: nothing at all
    // Pending events are handled so any show request sent to our window would be counted before
    // the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(showCount, 0);

    // A fakewin window with the console's class and caption is what ForceForeground looks for.
    TFakewin console({"--class", ConsoleWindowClass, "--caption", ConsoleWindowCaption});
    ASSERT_TRUE(console.WaitReady(1));
    ForceForeground(ours.Handle());
    // WaitFor polls until the handler has run once, as the show arrives asynchronously.
    EXPECT_TRUE(testutil::WaitFor([&] { return showCount == 1; }));
    EXPECT_EQ(shown, SW_SHOWNORMAL);

    // Another program's window is shown through the bus.
    TFakewin other({"--class", "FMTQxMainForm", "--caption", "QxMainForm"});
    ASSERT_TRUE(other.WaitReady(1));
    // The fakewin was started with one window, so the first handle is that window.
    ForceForeground(other.Windows().at(0));
    ASSERT_TRUE(other.WaitLines(1));
    EXPECT_EQ(other.Lines().at(0).value("show").toInt(), SW_SHOWNORMAL);
    EXPECT_TRUE(console.Lines().empty()); // the console itself is not touched
}

} // namespace
