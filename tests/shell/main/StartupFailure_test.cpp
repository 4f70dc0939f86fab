// The real program when building its main form fails (here: settings that cannot be read):
// one error dialog naming the cause, then a clean end with exit code 0, after the threads
// the data modules already started were stopped (a thread still running at the end of main
// would abort the program instead). Without a display to open: a line on standard error and
// the same clean end, never the toolkit's abort.
#include "core/CoreTexts.h"
#include "tests/common/JsonLines.h"
#include "tests/common/TestUtil.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int ProgramTimeoutMs = 30000;

// The program in a folder of its own, run to its end, its dialogs logged.
class TProgramCopy {
public:
    // A copy, not a link: the program finds its folder (and its settings) from its executable.
    void Make() {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QFile::copy(testutil::RudshellPath(), Dir.filePath("rudshell")));
    }
    QString FilePath(const QString& name) const { return Dir.filePath(name); }
    QString DialogLog() const { return Dir.filePath("dialogs.jsonl"); }
    // Runs it with its environment changed by adjust; it must end by itself, with exit code 0.
    void RunToTheEnd(const std::function<void(QProcessEnvironment&)>& adjust) {
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUD_DIALOG_LOG", DialogLog());
        adjust(env);
        shell.setProcessEnvironment(env);
        shell.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        shell.setWorkingDirectory(Dir.path());
        shell.start(Dir.filePath("rudshell"), {});
        ASSERT_TRUE(shell.waitForStarted(ProgramTimeoutMs));
        ASSERT_TRUE(shell.waitForFinished(ProgramTimeoutMs));
        Errors = shell.readAllStandardError();
        EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << Errors.constData();
        EXPECT_EQ(shell.exitCode(), 0) << Errors.constData();
    }
    QByteArray Errors; // what it wrote on standard error

private:
    QTemporaryDir Dir;
};

TEST(StartupFailure, UnreadableSettingsShowOneErrorAndEndWithZero) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TProgramCopy program;
    ASSERT_NO_FATAL_FAILURE(program.Make());
    {
        QFile settings(program.FilePath(QString::fromUtf8(SysConfigFileName)));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("<cfg maxWidth=\"wide\"/>");
    }
    ASSERT_NO_FATAL_FAILURE(
        program.RunToTheEnd([](QProcessEnvironment& env) { env.insert("QT_QPA_PLATFORM", "offscreen"); }));

    const QList<QByteArray> dialogs = testutil::ReadLogLines(program.DialogLog());
    ASSERT_EQ(dialogs.size(), 1);
    const QJsonObject error = QJsonDocument::fromJson(dialogs[0]).object();
    EXPECT_EQ(error["kind"].toString(), "error");
    EXPECT_TRUE(error["text"].toString().contains(QString::fromUtf8(SysConfigFileName)))
        << dialogs[0].constData();
    EXPECT_TRUE(error["text"].toString().contains("maxWidth")) << dialogs[0].constData();
}

TEST(StartupFailure, WithoutADisplayTheFirstCopySaysSoAndEndsWithZero) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    // No display named, and one named that no X server serves.
    for (const char* display : {"", ":59997"}) {
        SCOPED_TRACE(display);
        TProgramCopy program;
        ASSERT_NO_FATAL_FAILURE(program.Make());
        ASSERT_NO_FATAL_FAILURE(program.RunToTheEnd([display](QProcessEnvironment& env) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("XAUTHORITY");
            if (*display) env.insert("DISPLAY", display);
        }));
        EXPECT_TRUE(program.Errors.contains("no display")) << program.Errors.constData();
        EXPECT_TRUE(testutil::ReadLogLines(program.DialogLog()).isEmpty());
    }
}

} // namespace
