// What frames in flight may hold all together: the memory budget of bodies and in-memory
// extra parts, the cap of spooled extra parts, and the private folder they spool to.
#include "core/Files.h"
#include "net/DeviceFrames.h"
#include "tests/common/DeviceService.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

namespace {

// A heart-beat is answered for any body and extra part, so its frames show the budgets
// alone at work.
bool HeartBeatAnswered(TDeviceClient& client, std::int32_t seq, std::int32_t bodyLength = 0,
                       std::int32_t extraLength = 0, std::int32_t expectedCode = 0) {
    if (!client.SendRequest(CmdHeartBeat, seq, std::string(bodyLength, 'b'), {}, extraLength)) return false;
    if (!client.SendFiller(extraLength)) return false;
    const auto reply = client.ReadReply();
    return reply && reply->Cmd == CmdHeartBeat && reply->Seq == seq && reply->Code == expectedCode;
}

class FrameBudget : public ::testing::Test {
protected:
    static constexpr std::int64_t MemoryCapBytes = 1000;
    static constexpr std::int64_t SpoolCapBytes = 1000;
    static constexpr std::int32_t InMemoryExtraBytes = 100; // more is spooled
    static constexpr std::size_t ChunkBytes = 1000;

    void SetUp() override {
        ASSERT_TRUE(Spool.isValid());
        TTeamDmOptions o = TestServiceOptions();
        o.Limits.SpoolDir = Spool.path() + "/";
        o.Limits.ExtraSpoolLimit = InMemoryExtraBytes;
        o.Limits.Memory = Memory;
        o.Limits.Spool = Disk;
        // Every frame of these tests is charged, a chunk at a time.
        o.Limits.UnbudgetedFrameBytes = 0;
        o.Limits.ChunkBytes = ChunkBytes;
        Device.Start(o);
    }

    int SpooledFiles() const { return static_cast<int>(QDir(Spool.path()).entryList(QDir::Files).size()); }

    QTemporaryDir Spool;
    std::shared_ptr<TByteBudget> Memory = std::make_shared<TByteBudget>(MemoryCapBytes);
    std::shared_ptr<TByteBudget> Disk = std::make_shared<TByteBudget>(SpoolCapBytes);
    TTestService Device;
};

} // namespace

TEST_F(FrameBudget, AFrameThatWouldPassTheMemoryBudgetIsRefusedAndItsBytesSkipped) {
    // One connection stops short of the end of a frame that holds 800 of the 1000 bytes.
    auto holder = Device.Connect();
    ASSERT_TRUE(holder && holder->SendRequest(CmdHeartBeat, 1, std::string(700, 'b'), {}, 100));
    ASSERT_TRUE(holder->SendFiller(99));
    ASSERT_TRUE(WaitFor([&] { return Memory->InUse() == 800; }));

    auto other = Device.Connect();
    ASSERT_TRUE(other);
    // 150 + 60 more would pass the budget: refused, its bytes skipped, the connection open.
    EXPECT_TRUE(HeartBeatAnswered(*other, 2, 150, 60, ReplyCodeException));
    EXPECT_TRUE(HeartBeatAnswered(*other, 3, 150, 50));  // exactly fills it
    EXPECT_TRUE(HeartBeatAnswered(*other, 4, 150, 101)); // a spooled part costs no memory

    // The frame's end gives its share back.
    ASSERT_TRUE(holder->SendFiller(1));
    ASSERT_TRUE(holder->ReadReply());
    EXPECT_EQ(Memory->InUse(), 0);
    EXPECT_TRUE(HeartBeatAnswered(*other, 5, 150, 60));
    EXPECT_EQ(Memory->InUse(), 0);
}

TEST_F(FrameBudget, ASpoolOverTheCapIsRefusedAndNothingStaysOnDisk) {
    auto holder = Device.Connect();
    ASSERT_TRUE(holder && holder->SendRequest(CmdHeartBeat, 1, {}, {}, 900));
    ASSERT_TRUE(holder->SendFiller(500));
    ASSERT_TRUE(WaitFor([&] { return Disk->InUse() == 900 && SpooledFiles() == 1; }));

    auto other = Device.Connect();
    ASSERT_TRUE(other);
    EXPECT_TRUE(HeartBeatAnswered(*other, 2, 0, 101, ReplyCodeException));
    EXPECT_EQ(SpooledFiles(), 1);
    EXPECT_TRUE(HeartBeatAnswered(*other, 3, 0, 100)); // in memory: no spool share needed

    // A connection that ends mid-part leaves neither its file nor its share behind.
    holder->Close();
    EXPECT_TRUE(WaitFor([&] { return Disk->InUse() == 0 && SpooledFiles() == 0; }));
    EXPECT_TRUE(HeartBeatAnswered(*other, 4, 0, 1000));
    EXPECT_EQ(SpooledFiles(), 0);
}

TEST(FrameBudgetHeaders, HeadersAloneHoldNothingSoALoginStillGetsIn) {
    constexpr std::int64_t CapBytes = 1000;
    constexpr std::size_t ChunkBytes = 100;
    // Each announces a frame as large as the whole budget and sends its first chunk: it
    // holds what arrived and the chunk being read, never what its header announced.
    constexpr int Announcers = 3;
    constexpr std::int64_t HeldEach = 2 * ChunkBytes;
    auto memory = std::make_shared<TByteBudget>(CapBytes);
    TTeamDmOptions o = TestServiceOptions();
    o.Limits.Memory = memory;
    o.Limits.UnbudgetedFrameBytes = 0; // the login is charged too
    o.Limits.ChunkBytes = ChunkBytes;
    TTestService device(o);
    std::vector<std::unique_ptr<TDeviceClient>> announcers;
    for (int i = 0; i < Announcers; ++i) {
        auto c = device.Connect();
        ASSERT_TRUE(c && c->SendRequest(CmdHeartBeat, i, {}, {}, static_cast<std::int32_t>(CapBytes)));
        ASSERT_TRUE(c->SendFiller(ChunkBytes));
        announcers.push_back(std::move(c));
    }
    ASSERT_TRUE(WaitFor([&] { return memory->InUse() == Announcers * HeldEach; }));

    auto team = device.LoginTeam(8);
    EXPECT_TRUE(team) << "login refused";
    EXPECT_NE(FindTeam(8), nullptr);
    // Connections that end part way give back what they held.
    announcers.clear();
    EXPECT_TRUE(WaitFor([&] { return memory->InUse() == 0; }));
}

namespace {
// Puts XDG_CACHE_HOME and HOME back as they were.
struct TRestoreCacheEnv {
    QByteArray Cache = qgetenv("XDG_CACHE_HOME");
    QByteArray Home = qgetenv("HOME");
    ~TRestoreCacheEnv() {
        Cache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", Cache);
        qputenv("HOME", Home);
    }
};
} // namespace

TEST(SpoolFolder, IsAPrivateFolderOfTheCacheAndNeverALink) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    TRestoreCacheEnv restore;

    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const QString folder = SpoolFolder();
    EXPECT_EQ(folder, cache.path() + QStringLiteral("/rudshell/spool/"));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Without XDG_CACHE_HOME: ~/.cache.
    qunsetenv("XDG_CACHE_HOME");
    qputenv("HOME", cache.path().toLocal8Bit());
    EXPECT_EQ(SpoolFolder(), cache.path() + QStringLiteral("/.cache/rudshell/spool/"));

    // A link in place of the folder (pointing anywhere) is refused.
    QTemporaryDir elsewhere;
    const QString linked = cache.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QDir().mkpath(linked + QStringLiteral("/rudshell")));
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(),
                        (linked + QStringLiteral("/rudshell/spool")).toLocal8Bit().constData()),
              0);
    qputenv("XDG_CACHE_HOME", linked.toLocal8Bit());
    EXPECT_TRUE(SpoolFolder().isEmpty());
}

TEST(SpoolFolder, WhatAnEarlierRunLeftIsRemovedWhenTheServiceStarts) {
    QTemporaryDir cache;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(cache.isValid() && elsewhere.isValid());
    TRestoreCacheEnv restore;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const QString folder = SpoolFolder();
    ASSERT_FALSE(folder.isEmpty());
    auto write = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("left") == 4;
    };
    // Two parts a killed run was spooling, and what is not the reader's.
    const QString leftA = folder + NewGuidString();
    const QString leftB = folder + NewGuidString();
    const QString notes = folder + QStringLiteral("notes.txt");
    const QString target = elsewhere.filePath(QStringLiteral("kept"));
    const QString link = folder + NewGuidString();
    const QString subfolder = folder + NewGuidString();
    ASSERT_TRUE(write(leftA) && write(leftB) && write(notes) && write(target));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(subfolder));

    TTeamDmOptions options = TestServiceOptions();
    ASSERT_TRUE(options.Limits.SpoolDir.isEmpty());
    TTeamDm service(options);

    EXPECT_FALSE(QFile::exists(leftA));
    EXPECT_FALSE(QFile::exists(leftB));
    EXPECT_TRUE(QFile::exists(notes));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(subfolder).isDir());
}
