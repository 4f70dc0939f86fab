// The update check: which replies count, the version list and its notes, the offer's exact
// text, and the installer: saved whole or not at all, then only the console and the Room
// program the shell started are stopped, the installer is started and the shell ends.
// Replies come from a real HTTP server on 127.0.0.1 through a real client.
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "platform/Guard.h"
#include "shell/main/NavMainForm.h"
#include "shell/main/UpgradeCheck.h"
#include "shell/siblings/Siblings.h"
#include "tests/common/TestHttpServer.h"
#include "tests/common/TestUtil.h"
#include "tests/common/VersionFiles.h"
#include "tests/shell/SiblingFakes.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace siblingfakes;
using testutil::THttpFraming;
using testutil::THttpReply;

namespace {

constexpr int ReplyWaitMs = 10000;
// An installer long enough to come in several pieces, and where it is cut off.
constexpr qsizetype LargeInstallerBytes = 256 * 1024;
constexpr qsizetype CutShortAtBytes = 1000;
const QByteArray JsonType = "application/json";
const QByteArray InstallerType = "application/octet-stream";
// Newest first; the installed version (see the fixture) is 1.0.0.5.
const QByteArray NewerList = R"([{"v":"2.0.0.1","file":"pkg/setup-2.0.0.1.exe","detail":"second"},
                                  {"v":"1.0.0.9","detail":"ninth"},
                                  {"v":"1.0.0.5","detail":"installed"},
                                  {"v":"1.0.0.1","detail":"first"}])";
// A program that notes it ran, beside itself.
const QByteArray InstallerScript =
    "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/installer.ran.part\" && "
    "mv \"$(dirname \"$0\")/installer.ran.part\" \"$(dirname \"$0\")/installer.ran\"\n";

TEST(UpgradeReplies, StatusAndTypeTable) {
    const struct {
        int Status;
        const char* Type;
        TUpgradeReplyKind Kind;
    } cases[] = {
        {200, "application/json", TUpgradeReplyKind::VersionList},
        {200, "application/json; charset=utf-8", TUpgradeReplyKind::VersionList},
        {200, "application/json;charset=GBK", TUpgradeReplyKind::VersionList},
        {200, "  application/json", TUpgradeReplyKind::VersionList},       // leading blanks skipped
        {200, "application/json charset", TUpgradeReplyKind::VersionList}, // blanks separate too
        {200, "\"application/json\"", TUpgradeReplyKind::VersionList},     // a quoted item
        {200, "application/octet-stream", TUpgradeReplyKind::Installer},
        {200, "APPLICATION/JSON", TUpgradeReplyKind::Ignored},
        {200, "Application/Octet-Stream", TUpgradeReplyKind::Ignored},
        {200, "", TUpgradeReplyKind::Ignored},
        {200, ";application/json", TUpgradeReplyKind::Ignored}, // the first item is empty
        {200, "text/html", TUpgradeReplyKind::Ignored},
        {200, "application/json5", TUpgradeReplyKind::Ignored},
        {404, "application/json", TUpgradeReplyKind::Ignored},
        {404, "application/octet-stream", TUpgradeReplyKind::Ignored},
        {201, "application/json", TUpgradeReplyKind::Ignored},
        {0, "application/json", TUpgradeReplyKind::Ignored},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyUpgradeReply(c.Status, QString::fromUtf8(c.Type)), c.Kind)
            << c.Status << " " << c.Type;
}

TEST(UpgradeReplies, NotesOfEveryVersionBeforeTheInstalledOne) {
    const auto list = ParseVersionList(QString::fromUtf8(NewerList));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->File, "pkg/setup-2.0.0.1.exe");
    const struct {
        const char* Local;
        bool Offered;
        QStringList Notes;
    } cases[] = {
        {"1.0.0.5", true, {"second", "ninth"}},
        {"1.0.0.9", true, {"second"}},
        {"2.0.0.1", false, {}},
        {"1.0.0.7", true, {"second", "ninth", "installed", "first"}},  // not listed: all notes
        {"", true, {"second", "ninth", "installed", "first"}},         // no version block
        {"2.0.0.1 ", true, {"second", "ninth", "installed", "first"}}, // exact text comparison
    };
    for (const auto& c : cases) {
        const auto offer = NewerVersionOffer(*list, QString::fromUtf8(c.Local));
        ASSERT_EQ(offer.has_value(), c.Offered) << c.Local;
        if (!offer) continue;
        EXPECT_EQ(offer->Local, QString::fromUtf8(c.Local));
        EXPECT_EQ(offer->Latest, "2.0.0.1");
        EXPECT_EQ(offer->File, "pkg/setup-2.0.0.1.exe");
        EXPECT_EQ(offer->Notes, c.Notes) << c.Local;
    }
}

TEST(UpgradeReplies, MalformedListsCountAsNoNewerVersion) {
    const char* const cases[] = {
        "not json",
        "",
        "{\"v\":\"2.0.0.1\",\"file\":\"a\",\"detail\":\"d\"}", // an object, not an array
        "[]",
        "[1]",
        "[\"2.0.0.1\"]",
        "[{\"v\":\"2.0.0.1\",\"detail\":\"d\"}]",                              // no "file" on the first
        "[{\"v\":\"2.0.0.1\",\"file\":7,\"detail\":\"d\"}]",                   // "file" no string
        "[{\"v\":2,\"file\":\"a\",\"detail\":\"d\"}]",                         // "v" no string
        "[{\"v\":\"2.0.0.1\",\"file\":\"a\"}]",                                // no "detail"
        "[{\"v\":\"2.0.0.1\",\"file\":\"a\",\"detail\":null}]",                // "detail" no string
        "[{\"v\":\"2.0.0.1\",\"file\":\"a\",\"detail\":\"d\"},{\"v\":\"1\"}]", // a later element
        "[{\"v\":\"2.0.0.1\",\"file\":\"a\",\"detail\":\"d\"},[]]",
        "[{\"v\":\"2.0.0.1\",\"file\":\"a\",\"detail\":\"d\"}", // cut off
    };
    for (const char* text : cases)
        EXPECT_FALSE(ParseVersionList(QString::fromUtf8(text))) << text;
    // "file" matters on the first element only.
    EXPECT_TRUE(ParseVersionList(R"([{"v":"2","file":"a","detail":"d"},{"v":"1","file":3,"detail":"e"}])"));
}

// A finished reply of the client goes to the handler (through the guard, as the main form's
// does); completions are counted after it ran.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Http.Listening());
        Exe = Folder.Path() + "rudshell";
        ASSERT_TRUE(testutil::WriteVersionedFile(Exe, 1, 0, 0, 5));
        Site = {Exe, Folder.Path(), [this] {
                    ++Terminations;
                    if (ProbeAtTerminate) ProbeAtTerminate();
                }};
        QObject::connect(&Client, &QNetworkAccessManager::finished, &Client, [this](QNetworkReply* reply) {
            GuardEvent([&] { HandleUpgradeReply(Client, *reply, Site); });
            reply->deleteLater();
            ++Completions;
        });
    }
    void TearDown() override {
        for (const auto& p : {QuadrixExecInfo, RoomExecInfo, ZoairExecInfo})
            if (p) p->Terminate();
        QuadrixExecInfo.reset();
        RoomExecInfo.reset();
        ZoairExecInfo.reset();
    }

    // Asks for path and waits until `replies` replies were handled (the download a Yes asks
    // for is one more).
    bool Get(const QByteArray& path, int replies = 1) {
        const int target = Completions + replies;
        Client.get(QNetworkRequest(QUrl(Http.Origin() + QString::fromUtf8(path))));
        return testutil::WaitFor([&] { return Completions >= target; }, ReplyWaitMs);
    }
    std::vector<TRecordingDialogs::TEntry> Asked() const {
        std::vector<TRecordingDialogs::TEntry> asked;
        for (const auto& e : Dialogs.Recorder->Entries())
            if (e.Kind == "ask") asked.push_back(e);
        return asked;
    }
    // The siblings the shell started: the console, the Room program (a window on the bus
    // that logs what it receives) and the streaming module.
    void StartSiblings() {
        Folder.AddSibling("Quadrix.exe");
        Folder.AddSibling("RudRoom.exe", {"--class", RoomWindowClass, "--caption", RoomWindowCaption});
        Folder.AddSibling("Zoair.exe");
        StartZoair(Folder.Path());
        StartQuadrix(Folder.Path());
        StartRoom(Folder.Path());
        ASSERT_TRUE(QuadrixExecInfo && RoomExecInfo && ZoairExecInfo);
        ASSERT_TRUE(testutil::WaitFor([] { return bool(FindWindow(QString(), RoomWindowCaption)); },
                                      testutil::FakewinWaitMs));
    }
    bool AllSiblingsRun() const {
        return QuadrixExecInfo->IsRunning() && RoomExecInfo->IsRunning() && ZoairExecInfo->IsRunning();
    }
    // Files in the program folder whose name starts with "upgrade.exe" (the installer and
    // any half-written part of it).
    QStringList UpgradeFiles() const {
        return QDir(Folder.Path()).entryList({"upgrade.exe*"}, QDir::Files | QDir::Dirs | QDir::Hidden);
    }
    QByteArray FileBytes(const QString& name) const {
        QFile f(Folder.Path() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TDialogScope Dialogs;
    TProgramFolder Folder;
    testutil::TTestHttpServer Http;
    QNetworkAccessManager Client;
    TUpgradeSite Site;
    QString Exe;
    int Completions = 0;
    int Terminations = 0;
    std::function<void()> ProbeAtTerminate;
};

TEST_F(UpgradeTest, OnlyStatus200WithTheExactTypeIsAList) {
    Dialogs.Recorder->AskAnswer = false;
    const struct {
        int Status;
        std::optional<QByteArray> Type;
        QByteArray Body;
        bool Asked;
    } cases[] = {
        {200, JsonType, NewerList, true},
        {200, "application/json; charset=utf-8", NewerList, true},
        {200, "APPLICATION/JSON", NewerList, false},
        {200, "", NewerList, false},
        {200, std::nullopt, NewerList, false},
        {200, "text/plain", NewerList, false},
        {404, JsonType, NewerList, false},
        {500, JsonType, NewerList, false},
        {200, JsonType, "<html>not json</html>", false},
        {200, JsonType, "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Type ? *c.Type : QByteArray("(none)")).toStdString() + " " +
                     std::to_string(c.Status));
        Http.Route("/list", {c.Status, c.Type, c.Body, -1});
        const size_t before = Asked().size();
        ASSERT_TRUE(Get("/list"));
        EXPECT_EQ(Asked().size() - before, c.Asked ? 1u : 0u);
    }
    // No answered Yes: nothing was fetched but the lists.
    for (const QByteArray& path : Http.Requests())
        EXPECT_EQ(path, "/list");
    EXPECT_EQ(Terminations, 0);
}

TEST_F(UpgradeTest, TheOfferShowsVersionsAndNotesAsTheyStand) {
    Dialogs.Recorder->AskAnswer = false;
    // In the suite's code page, with format sequences in versions and notes.
    QStringEncoder gbk("GBK");
    const QByteArray body = gbk.encode(QString::fromUtf8(
        R"([{"v":"2.0.%1.1","file":"x.exe","detail":"修复了%s问题"},{"v":"1.0.0.9","detail":"100%1 快"},)"
        R"({"v":"1.0.0.5","detail":"no"}])"));
    Http.Route("/list", {200, JsonType, body, -1});
    ASSERT_TRUE(Get("/list"));
    const auto asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Icon, TDialogIcon::Information);
    EXPECT_EQ(
        asked[0].Text,
        QString::fromUtf8(
            "发现新版本！是否立刻升级？\n"
            "  本地版本号: 1.0.0.5\n"
            "  服务器版本号: 2.0.%1.1\n"
            "\n"
            "升级详情:\n"
            "  修复了%s问题\r\n"
            "100%1 快\r\n"
            "\n"
            "\n"
            "注意:如果本软件所在的计算机安装了“磁盘还原”系统，需要关闭“磁盘还原”功能后再运行升级程序！"));
}

TEST_F(UpgradeTest, TheInstalledVersionFirstInTheListShowsNothing) {
    ASSERT_TRUE(testutil::WriteVersionedFile(Exe, 2, 0, 0, 1));
    Http.Route("/list", {200, JsonType, NewerList, -1});
    ASSERT_TRUE(Get("/list"));
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(Http.Requests().size(), 1);
}

TEST_F(UpgradeTest, YesFetchesSavesAndRunsTheInstallerAndStopsOnlyTheShellsConsoleAndRoom) {
    StartSiblings();
    Folder.AddPlainFile("upgrade.exe"); // an earlier one is replaced
    Http.Route("/list", {200, JsonType, NewerList, -1});
    Http.Route("/app/room/pkg/setup-2.0.0.1.exe", {200, InstallerType, InstallerScript, -1});
    struct {
        bool Console = true, Room = true, Streaming = false, Saved = false;
    } atEnd;
    ProbeAtTerminate = [&] {
        atEnd = {QuadrixExecInfo->IsRunning(), RoomExecInfo->IsRunning(), ZoairExecInfo->IsRunning(),
                 FileBytes("upgrade.exe") == InstallerScript};
    };
    ASSERT_TRUE(Get("/list", 2));
    EXPECT_EQ(Http.Requests(), QList<QByteArray>({"/list", "/app/room/pkg/setup-2.0.0.1.exe"}));
    ASSERT_EQ(Asked().size(), 1u);
    // Saved before anything stopped, then the shell was asked to end once.
    ASSERT_EQ(Terminations, 1);
    EXPECT_TRUE(atEnd.Saved);
    EXPECT_FALSE(atEnd.Console);
    EXPECT_FALSE(atEnd.Room);
    EXPECT_TRUE(atEnd.Streaming) << "the streaming module keeps running";
    EXPECT_TRUE(testutil::ReadJsonLines(Folder.Path() + "RudRoom.exe.log").empty())
        << "no exit request to the Room";
    EXPECT_TRUE(QFileInfo(Folder.Path() + "upgrade.exe").isExecutable());
    EXPECT_EQ(UpgradeFiles(), QStringList{"upgrade.exe"});
    ASSERT_TRUE(testutil::WaitFor([&] { return !FileBytes("installer.ran").isEmpty(); }, ReplyWaitMs));
    EXPECT_EQ(FileBytes("installer.ran").trimmed(), (Folder.Path() + "upgrade.exe").toUtf8());
}

TEST_F(UpgradeTest, NoAnswersNo) {
    Dialogs.Recorder->AskAnswer = false;
    Http.Route("/list", {200, JsonType, NewerList, -1});
    ASSERT_TRUE(Get("/list"));
    EXPECT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Http.Requests().size(), 1);
}

TEST_F(UpgradeTest, AnIncompleteOrRefusedInstallerIsNeverWrittenOrRun) {
    StartSiblings();
    Folder.AddPlainFile("upgrade.exe");
    const QByteArray earlier = FileBytes("upgrade.exe");
    const QByteArray big(LargeInstallerBytes, 'x');
    const struct {
        const char* Why;
        THttpReply Reply;
    } cases[] = {
        {"cut short", {200, InstallerType, InstallerScript + big, CutShortAtBytes}},
        {"nothing after the head", {200, InstallerType, InstallerScript, 0}},
        {"status 404", {404, InstallerType, InstallerScript, -1}},
        {"no type", {200, std::nullopt, InstallerScript, -1}},
        // Without a length or chunks, a cut transfer looks like a whole one: its length is
        // never known, so neither counts.
        {"no length, cut short",
         {200, InstallerType, InstallerScript + big, CutShortAtBytes, THttpFraming::UntilClose}},
        {"no length, whole", {200, InstallerType, InstallerScript, -1, THttpFraming::UntilClose}},
        {"chunked, the last chunk missing",
         {200, InstallerType, InstallerScript + big, CutShortAtBytes, THttpFraming::Chunked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        Http.Route("/setup.exe", c.Reply);
        ASSERT_TRUE(Get("/setup.exe"));
        EXPECT_EQ(FileBytes("upgrade.exe"), earlier);
        EXPECT_EQ(UpgradeFiles(), QStringList{"upgrade.exe"});
        EXPECT_EQ(Terminations, 0);
        EXPECT_TRUE(AllSiblingsRun());
    }
    EXPECT_TRUE(Dialogs.Recorder->Entries().empty());
}

TEST_F(UpgradeTest, AnInstallerWhoseEndIsMarkedIsSavedAndRun) {
    const QByteArray installer = InstallerScript + "# " + QByteArray(LargeInstallerBytes, 'x') + '\n';
    const struct {
        const char* Why;
        THttpFraming Framing;
    } cases[] = {{"with its length", THttpFraming::Length}, {"chunked", THttpFraming::Chunked}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        QFile::remove(Folder.Path() + "upgrade.exe");
        const int terminations = Terminations;
        Http.Route("/setup.exe", {200, InstallerType, installer, -1, c.Framing});
        ASSERT_TRUE(Get("/setup.exe"));
        EXPECT_EQ(FileBytes("upgrade.exe"), installer);
        EXPECT_EQ(Terminations, terminations + 1);
    }
}

TEST_F(UpgradeTest, AnInstallerThatCannotBeWrittenRaisesAndStopsNothing) {
    StartSiblings();
    // A folder in the installer's place: the file can never be put there.
    ASSERT_TRUE(QDir(Folder.Path()).mkdir("upgrade.exe"));
    Http.Route("/setup.exe", {200, InstallerType, InstallerScript, -1});
    ASSERT_TRUE(Get("/setup.exe"));
    const auto shown = Dialogs.Recorder->Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "error");
    EXPECT_TRUE(shown[0].Text.startsWith("Cannot create file \"" + Folder.Path() + "upgrade.exe\". "))
        << shown[0].Text.toStdString();
    EXPECT_EQ(Terminations, 0);
    EXPECT_TRUE(AllSiblingsRun());
    EXPECT_EQ(UpgradeFiles(), QStringList{"upgrade.exe"}) << "no part left behind";
    EXPECT_TRUE(QFileInfo(Folder.Path() + "upgrade.exe").isDir());
}

// The main form's own client delivers to its handler: a list asked for through it is
// offered, and Yes fetches the installer from the same server's base path.
TEST(UpgradeThroughTheMainForm, ItsClientDeliversToItsHandler) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    UseOnePrimaryDisplay(96.0);
    TDialogScope dialogs;
    TProgramFolder folder;
    ASSERT_TRUE(testutil::WriteVersionedFile(folder.Path() + "rudshell", 1, 0, 0, 5));
    testutil::TTestHttpServer http;
    http.Route("/list", {200, JsonType, NewerList, -1});
    {
        TNavMainForm form;
        form.UpgradeSite = {folder.Path() + "rudshell", folder.Path(), [] {}};
        int replies = 0;
        QObject::connect(form.UpgradeHttp, &QNetworkAccessManager::finished, &form, [&] { ++replies; });
        form.UpgradeHttp->get(QNetworkRequest(QUrl(http.Origin() + "/list")));
        ASSERT_TRUE(testutil::WaitFor([&] { return replies == 2; }, ReplyWaitMs));
    }
    ASSERT_EQ(dialogs.Recorder->Entries().size(), 1u);
    EXPECT_EQ(dialogs.Recorder->Entries()[0].Kind, "ask");
    // The download was not there (404): nothing was saved.
    EXPECT_EQ(http.Requests(), QList<QByteArray>({"/list", "/app/room/pkg/setup-2.0.0.1.exe"}));
    EXPECT_FALSE(QFileInfo::exists(folder.Path() + "upgrade.exe"));
    SetMonitorSource({});
}

} // namespace
