// The single-instance marker, alone and in the real program: a second start tells the
// teacher, wakes the running copy with one broadcast and ends; the marker dies with its
// holder, however that ends.
#include "core/CoreTexts.h"
#include "core/Suite.h"
#include "platform/SingleInstance.h"
#include "platform/WindowBus.h"
#include "tests/common/Fakewin.h"
#include "tests/common/JsonLines.h"
#include "tests/common/PrivateBus.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::ReadLogLines;
using testutil::TFakewin;

namespace {

constexpr int ProgramTimeoutMs = 30000;
const QString ShellMutexName = QString(MutexBusPrefix) + EscapeBusPart(SingleInstanceMutexName);

bool NameOwned(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

struct TStartOptions {
    QString BusAddress;                                  // empty: the test's own bus
    std::function<void(QProcessEnvironment&)> AdjustEnv; // last word on the environment
    bool CaptureErrors = false;                          // standard error read by the test
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    }

    // Starts the real program with its dialogs answered into a log.
    std::unique_ptr<QProcess> StartShell(const QString& dialogLog, const TStartOptions& options = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUD_DIALOG_LOG", dialogLog);
        if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!options.BusAddress.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", options.BusAddress);
        if (options.AdjustEnv) options.AdjustEnv(env);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(options.CaptureErrors ? QProcess::ForwardedOutputChannel
                                                       : QProcess::ForwardedChannels);
        p->setWorkingDirectory(Dir.path());
        p->start(testutil::RudshellPath(), {});
        EXPECT_TRUE(p->waitForStarted(ProgramTimeoutMs));
        return p;
    }
    static void Kill(QProcess& p) {
        p.kill(); // SIGKILL: nothing of the program runs on the way out
        p.waitForFinished(ProgramTimeoutMs);
    }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(SingleInstance, MarkerIsANameThatDiesWithItsHolder) {
    // The running shell holds the marker: we cannot take it, until the shell is killed.
    auto shell = StartShell(Dir.path() + "/first.jsonl");
    ASSERT_TRUE(testutil::WaitFor([&] { return NameOwned(ShellMutexName); }, ProgramTimeoutMs));
    EXPECT_EQ(CreateNamedMutex(SingleInstanceMutexName), TMutexResult::AlreadyExists);
    Kill(*shell);
    // Gone with its holder (a later start of the shell is a first instance again: see
    // below). The shell's own marker is left alone here, as a marker taken by this test
    // program would stay until it ends.
    EXPECT_TRUE(testutil::WaitFor([&] { return !NameOwned(ShellMutexName); }, ProgramTimeoutMs));

    EXPECT_EQ(CreateNamedMutex("其他 marker"), TMutexResult::Created);
    EXPECT_TRUE(NameOwned(QString(MutexBusPrefix) + "_e5_85_b6_e4_bb_96_20marker"));
    // Held for the process's lifetime: a second request, even of ours, is refused.
    EXPECT_EQ(CreateNamedMutex("其他 marker"), TMutexResult::AlreadyExists);
}

TEST_F(SingleInstance, BusSocketsAreCloseOnExec) {
    ASSERT_EQ(CreateNamedMutex("cloexec probe"), TMutexResult::Created);
    TBusWindow window("FMTProbe", "probe", true, {});
    ASSERT_TRUE(window.IsRegistered());
    FindWindow("FMTProbe", ""); // the outgoing connection too
    int sockets = 0;
    for (const QString& entry :
         QDir("/proc/self/fd").entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        ++sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket descriptor " << fd;
    }
    EXPECT_GE(sockets, 3);
}

TEST_F(SingleInstance, SecondStartNotifiesBroadcastsAndEnds) {
    // A window of a sibling program, under a name of this test alone.
    TFakewin witness({"--class", QString("FMTRoomForm%1").arg(QCoreApplication::applicationPid()),
                      "--caption", "RoomForm"});
    ASSERT_TRUE(witness.WaitReady(1));
    const QString firstLog = Dir.path() + "/first.jsonl";
    const QString secondLog = Dir.path() + "/second.jsonl";
    auto first = StartShell(firstLog);
    ASSERT_TRUE(testutil::WaitFor([&] { return NameOwned(ShellMutexName); }, ProgramTimeoutMs));

    auto second = StartShell(secondLog);
    ASSERT_TRUE(second->waitForFinished(ProgramTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const auto notices = ReadLogLines(secondLog);
    ASSERT_EQ(notices.size(), 1);
    const QJsonObject notice = QJsonDocument::fromJson(notices[0]).object();
    EXPECT_EQ(notice["kind"].toString(), "message");
    EXPECT_EQ(notice["text"].toString(), QString::fromUtf8("您已经起动了本程序!"));
    EXPECT_EQ(notice["caption"].toString(), QString::fromUtf8("提醒：禁止多次运行。"));
    EXPECT_EQ(notice["icon"].toString(), "none");

    // The broadcast left before the second copy ended: one line, exactly this.
    const UINT zelmo = RegisterWindowMessage("WM_ZELMO_RUD");
    ASSERT_TRUE(witness.WaitMessages(zelmo, 1));
    EXPECT_EQ(witness.RawLines(QString("\"msg\":%1,").arg(zelmo).toUtf8()),
              QList<QByteArray>{QString("{\"msg\":%1,\"wParam\":0,\"lParam\":0}").arg(zelmo).toUtf8()});

    // The first copy runs on, untouched.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(NameOwned(ShellMutexName));
    EXPECT_TRUE(ReadLogLines(firstLog).isEmpty());

    // Once it is killed, the next start is a first instance again.
    Kill(*first);
    ASSERT_TRUE(testutil::WaitFor([&] { return !NameOwned(ShellMutexName); }, ProgramTimeoutMs));
    const QString thirdLog = Dir.path() + "/third.jsonl";
    auto third = StartShell(thirdLog);
    ASSERT_TRUE(testutil::WaitFor([&] { return NameOwned(ShellMutexName); }, ProgramTimeoutMs));
    const uint owner = QDBusConnection::sessionBus().interface()->servicePid(ShellMutexName).value();
    EXPECT_EQ(qint64(owner), third->processId());
    EXPECT_EQ(third->state(), QProcess::Running);
    EXPECT_TRUE(ReadLogLines(thirdLog).isEmpty());
    Kill(*third);
}

// Started from a text console (no X display), a second copy cannot show its notice: it
// writes it to standard error, still wakes the running copy, and ends normally.
TEST_F(SingleInstance, SecondStartWithoutADisplayLogsBroadcastsAndEnds) {
    TFakewin witness({"--class", QString("FMTRoomForm%1").arg(QCoreApplication::applicationPid()),
                      "--caption", "RoomForm"});
    ASSERT_TRUE(witness.WaitReady(1));
    auto first = StartShell(Dir.path() + "/first.jsonl");
    ASSERT_TRUE(testutil::WaitFor([&] { return NameOwned(ShellMutexName); }, ProgramTimeoutMs));

    const UINT zelmo = RegisterWindowMessage("WM_ZELMO_RUD");
    struct Case {
        const char* What;
        const char* Platform; // null: unset
    } const cases[] = {{"platform unset", nullptr}, {"platform xcb", "xcb"}};
    size_t broadcasts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString log = Dir.path() + "/second-" + QString::number(broadcasts) + ".jsonl";
        TStartOptions headless;
        headless.AdjustEnv = [&](QProcessEnvironment& env) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            if (c.Platform)
                env.insert("QT_QPA_PLATFORM", c.Platform);
            else
                env.remove("QT_QPA_PLATFORM");
        };
        headless.CaptureErrors = true;
        auto second = StartShell(log, headless);
        ASSERT_TRUE(second->waitForFinished(ProgramTimeoutMs));
        const QString errors = QString::fromUtf8(second->readAllStandardError());
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(second->exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(SecondInstanceText))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(SecondInstanceCaption))) << errors.toStdString();
        EXPECT_TRUE(ReadLogLines(log).isEmpty()); // no dialog was tried
        ++broadcasts;
        ASSERT_TRUE(witness.WaitMessages(zelmo, broadcasts));
    }
    EXPECT_EQ(witness.RawLines(QString("\"msg\":%1,").arg(zelmo).toUtf8()),
              QList<QByteArray>(qsizetype(broadcasts),
                                QString("{\"msg\":%1,\"wParam\":0,\"lParam\":0}").arg(zelmo).toUtf8()));
    EXPECT_EQ(first->state(), QProcess::Running);
    Kill(*first);
}

TEST_F(SingleInstance, WithoutABusTheShellTreatsItselfAsSecond) {
    const QString log = Dir.path() + "/nobus.jsonl";
    TStartOptions noBus;
    noBus.BusAddress = "unix:path=" + Dir.path() + "/no-such-bus";
    auto shell = StartShell(log, noBus);
    ASSERT_TRUE(shell->waitForFinished(ProgramTimeoutMs));
    EXPECT_EQ(shell->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shell->exitCode(), 0);
    const auto notices = ReadLogLines(log);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(notices[0]).object()["text"].toString(),
              QString::fromUtf8(SecondInstanceText));
}
