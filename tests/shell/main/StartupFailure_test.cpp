// The real program when building its main form fails (here: settings that cannot be read):
// one error dialog naming the cause, then a clean end with exit code 0, after the threads
// the data modules already started were stopped (a thread still running at the end of main
// would abort the program instead).
#include "core/CoreTexts.h"
#include "tests/common/JsonLines.h"
#include "tests/common/TestUtil.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int ProgramTimeoutMs = 30000;

TEST(StartupFailure, UnreadableSettingsShowOneErrorAndEndWithZero) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A copy, not a link: the program finds its folder (and its settings) from its executable.
    const QString exe = dir.filePath("rudshell");
    ASSERT_TRUE(QFile::copy(testutil::RudshellPath(), exe));
    {
        QFile settings(dir.filePath(QString::fromUtf8(SysConfigFileName)));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("<cfg maxWidth=\"wide\"/>");
    }
    const QString dialogLog = dir.filePath("dialogs.jsonl");

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RUD_DIALOG_LOG", dialogLog);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    shell.setProcessEnvironment(env);
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    shell.setWorkingDirectory(dir.path());
    shell.start(exe, {});
    ASSERT_TRUE(shell.waitForStarted(ProgramTimeoutMs));
    ASSERT_TRUE(shell.waitForFinished(ProgramTimeoutMs));
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shell.exitCode(), 0);

    const QList<QByteArray> dialogs = testutil::ReadLogLines(dialogLog);
    ASSERT_EQ(dialogs.size(), 1);
    const QJsonObject error = QJsonDocument::fromJson(dialogs[0]).object();
    EXPECT_EQ(error["kind"].toString(), "error");
    EXPECT_TRUE(error["text"].toString().contains(QString::fromUtf8(SysConfigFileName)))
        << dialogs[0].constData();
    EXPECT_TRUE(error["text"].toString().contains("maxWidth")) << dialogs[0].constData();
}

} // namespace
