// Child processes: started by absolute path in their folder, killed through the pidfd,
// always reaped, inheriting none of our descriptors.
#include "platform/Process.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int ExitTimeoutMs = 10000;
// A descriptor number far from anything the test opens otherwise.
constexpr int LeakProbeFd = 57;

class Process : public ::testing::Test {
protected:
    QString Script(const QString& name, const QString& body,
                   QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) {
        const QString path = Dir.path() + '/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(perms);
        return path;
    }
    static QChar State(qint64 pid) {
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return 'X'; // gone: reaped
        const QByteArray s = stat.readAll();
        return QChar(s.at(s.lastIndexOf(')') + 2));
    }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(Process, StartKillAndReap) {
    auto p = TProcess::Start(Script("sleeper", "exec sleep 600"), Dir.path());
    ASSERT_TRUE(p);
    EXPECT_GT(p->Pid(), 0);
    EXPECT_TRUE(p->IsRunning());
    EXPECT_FALSE(p->WaitForExit(1));
    EXPECT_TRUE(p->Terminate());
    EXPECT_FALSE(p->IsRunning());
    EXPECT_EQ(State(p->Pid()), 'X'); // reaped, no zombie
    // Killing what has ended is not an error, and hits nobody.
    EXPECT_FALSE(p->Terminate());
}

TEST_F(Process, KillAfterOwnExit) {
    auto p = TProcess::Start(Script("quick", "exit 3"), Dir.path());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->WaitForExit(ExitTimeoutMs));
    EXPECT_FALSE(p->IsRunning());
    EXPECT_EQ(State(p->Pid()), 'X');
    EXPECT_FALSE(p->Terminate());
}

TEST_F(Process, RefusesWhatCannotBeStarted) {
    const QString plain = Script("plain", "exit 0", QFile::ReadOwner | QFile::WriteOwner);
    struct Case {
        QString exe;
        const char* why;
    } cases[] = {
        {plain, "not executable"},
        {Dir.path() + "/missing", "missing"},
        {Dir.path(), "a folder"},
        {"sleeper", "relative path"},
        {"", "empty"},
    };
    Script("sleeper", "exec sleep 600");
    for (const Case& c : cases)
        EXPECT_FALSE(TProcess::Start(c.exe, Dir.path())) << c.why;
    // An executable file the kernel cannot run (no interpreter line, not a program).
    const QString junk = Dir.path() + "/junk";
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x7f"
                       "ELF garbage",
                       12));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(TProcess::Start(junk, Dir.path()));
}

TEST_F(Process, RunsInItsFolderWithoutOurDescriptors) {
    // A descriptor of ours without close-on-exec, as a library might leave one.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, LeakProbeFd), LeakProbeFd);
    ::close(fd);
    const QString work = Dir.path() + "/work";
    QDir().mkpath(work);
    auto p = TProcess::Start(Script("probe", QString("pwd > out.txt\n"
                                                     "if [ -e /proc/$$/fd/%1 ]; then echo leaked >> out.txt; "
                                                     "else echo clean >> out.txt; fi")
                                                 .arg(LeakProbeFd)),
                             work);
    ::close(LeakProbeFd);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->WaitForExit(ExitTimeoutMs));
    QFile out(work + "/out.txt");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QDir(work).canonicalPath() + "\nclean\n");
}

TEST_F(Process, DroppedHandleIsReapedLater) {
    qint64 pid = 0;
    {
        auto p = TProcess::Start(Script("slow", "read x < /dev/null; sleep 0.2"), Dir.path());
        ASSERT_TRUE(p);
        pid = p->Pid();
    } // dropped while it still runs: the program itself lives on
    EXPECT_TRUE(testutil::WaitFor([&] { return State(pid) == 'Z' || State(pid) == 'X'; }, ExitTimeoutMs));
    // Any later start sweeps the ended ones.
    auto q = TProcess::Start(Script("quick", "exit 0"), Dir.path());
    ASSERT_TRUE(q);
    EXPECT_EQ(State(pid), 'X');
    EXPECT_TRUE(q->WaitForExit(ExitTimeoutMs));
}

TEST_F(Process, DetachedStartLeadsASessionOfItsOwn) {
    // The program notes its pid and its session (field 6 of its stat line) and ends.
    const QString exe = Script("detached", "set -- $(sed 's/.*) //' /proc/$$/stat)\n"
                                           "echo \"$$ $4\" > out.part && mv out.part out.txt");
    EXPECT_TRUE(TProcess::StartDetached(exe, Dir.path()));
    QFile out(Dir.path() + "/out.txt");
    ASSERT_TRUE(testutil::WaitFor([&] { return out.exists(); }, ExitTimeoutMs));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = out.readAll().trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], ids[1]) << "leads its own session";
    EXPECT_NE(ids[1].toLongLong(), qint64(::getsid(0)));
    EXPECT_FALSE(TProcess::StartDetached(Dir.path() + "/missing", Dir.path()));
}
