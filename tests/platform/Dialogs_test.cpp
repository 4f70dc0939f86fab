// The dialog service: the guard shows what an event threw, and the log hook answers for tests.
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "tests/common/JsonLines.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
// Records each call as kind, caption and text, in order; it answers No to questions and /x to
// folder choices.
struct TRecorder : IDialogService {
    std::vector<QString> Seen;
    void ShowMessage(const QString& t, const QString& c, TDialogIcon) override {
        Seen.push_back("message:" + c + ":" + t);
    }
    void ShowError(const QString& t) override { Seen.push_back("error:" + t); }
    bool AskYesNo(const QString& t, const QString& c, TDialogIcon) override {
        Seen.push_back("ask:" + c + ":" + t);
        return false;
    }
    QString ChooseFolder(const QString& c, const QString& s) override {
        Seen.push_back("folder:" + c + ":" + s);
        return "/x";
    }
};
} // namespace

TEST(Guard, ShowsTheMessageOfWhatWasThrown) {
    auto recorder = std::make_shared<TRecorder>();
    auto previous = SetDialogService(recorder);
    // GuardEvent returns false when the event throws, and shows the message of what was thrown.
    EXPECT_FALSE(GuardEvent([] { throw AppException("构建临时文件目录失败"); }));
    EXPECT_FALSE(GuardEvent([] { throw std::runtime_error("disk full"); }));
    // Something that is not an exception still gives an error, with empty text, the third entry
    // below.
    EXPECT_FALSE(GuardEvent([] { throw 42; }));
    // An event that does not throw returns true and shows nothing.
    EXPECT_TRUE(GuardEvent([] {}));
    EXPECT_EQ(recorder->Seen,
              (std::vector<QString>{"error:构建临时文件目录失败", "error:disk full", "error:"}));
    // Swapping the service back returns the one that was installed, the recorder.
    EXPECT_EQ(SetDialogService(previous), recorder);
}

TEST(Dialogs, LogHookAnswersWithoutShowing) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/dialogs.jsonl";
    // With this variable set, the real service writes each call to the file as one JSON line
    // instead of showing it; RUD_DIALOG_FOLDER is the answer ChooseFolder gives.
    qputenv("RUD_DIALOG_LOG", QFile::encodeName(log));
    qputenv("RUD_DIALOG_FOLDER", "/srv/pages");
    auto previous = SetDialogService(nullptr); // the real service
    Dialogs().ShowMessage("您已经起动了本程序!", "提醒：禁止多次运行。", TDialogIcon::None);
    // In log mode a question is answered yes.
    EXPECT_TRUE(Dialogs().AskYesNo("继续?", "问", TDialogIcon::Warning));
    EXPECT_EQ(Dialogs().ChooseFolder("选择", "/home"), "/srv/pages");
    Dialogs().ShowError("坏了");
    qunsetenv("RUD_DIALOG_FOLDER");
    // Without the folder variable, the folder choice answers with an empty string.
    EXPECT_EQ(Dialogs().ChooseFolder("选择", "/home"), "");
    Dialogs().ShowMessage("通知", "", TDialogIcon::Information);
    EXPECT_TRUE(Dialogs().AskYesNo("启动?", "", TDialogIcon::Question));
    qunsetenv("RUD_DIALOG_LOG");
    SetDialogService(previous);

    const auto lines = testutil::ReadJsonLines(log);
    struct Expected {
        const char* kind;
        const char* caption;
        const char* text;
        const char* icon; // null: the line has none
    } expected[] = {{"message", "提醒：禁止多次运行。", "您已经起动了本程序!", "none"},
                    {"ask", "问", "继续?", "warning"},
                    {"folder", "选择", "/home", nullptr},
                    {"error", nullptr, "坏了", "critical"},
                    {"folder", "选择", "/home", nullptr},
                    {"message", "", "通知", "information"},
                    {"ask", "", "启动?", "question"}};
    // One line per call, seven in all, in call order.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        const QJsonObject& o = lines[i];
        EXPECT_EQ(o["kind"].toString(), expected[i].kind);
        if (expected[i].caption) {
            EXPECT_EQ(o["caption"].toString(), QString::fromUtf8(expected[i].caption));
        }
        EXPECT_EQ(o["text"].toString(), QString::fromUtf8(expected[i].text));
        EXPECT_EQ(o.contains("icon"), expected[i].icon != nullptr) << i;
        if (expected[i].icon) {
            EXPECT_EQ(o["icon"].toString(), expected[i].icon) << i;
        }
    }
}

// The questions as the teacher sees them: real message boxes, answered by a click on a button.
TEST(Dialogs, QuestionsShowTheirIconAndAnswerWithTheButtonClicked) {
    // Without RUD_DIALOG_LOG the real service shows real QMessageBox dialogs.
    auto previous = SetDialogService(nullptr); // the real service, with the widget dialogs
    const struct {
        bool Warning;
        QMessageBox::StandardButton Click;
        QMessageBox::Icon Icon;
        bool Answer;
    } cases[] = {{false, QMessageBox::Yes, QMessageBox::Question, true},
                 {false, QMessageBox::No, QMessageBox::Question, false},
                 {true, QMessageBox::Yes, QMessageBox::Warning, true},
                 {true, QMessageBox::No, QMessageBox::Warning, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Warning);
        SCOPED_TRACE(int(c.Click));
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        QString text;
        // Looks for the box while it runs its own event loop, answers, and stops looking.
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Stopped before the click, so the box is answered only once.
            answer.stop();
            shown = box->icon();
            text = box->text();
            box->button(c.Click)->click();
        });
        answer.start();
        const bool yes =
            Dialogs().AskYesNo("清除?", "问", c.Warning ? TDialogIcon::Warning : TDialogIcon::Question);
        EXPECT_EQ(yes, c.Answer);
        EXPECT_EQ(shown, c.Icon);
        EXPECT_EQ(text, "清除?");
    }
    SetDialogService(previous);
}
