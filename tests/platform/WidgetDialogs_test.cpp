// The dialogs as the teacher sees them: real message boxes and the real folder chooser on
// the test's display, read and answered through their own buttons. Their icons, Qt's own
// texts in Chinese whatever the locale, a text too large for the display, and where the
// folder chooser opens.
#include "platform/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Ten seconds without a visible modal dialog makes the poll reject every visible dialog, so a show
// that blocks on a dialog the poll cannot recognise still returns.
constexpr int DialogWaitMs = 10000;
// At 10 ms the poll checks the active modal widget about a thousand times before DialogWaitMs
// passes.
constexpr int DialogPollMs = 10;

// The real dialogs (no log hook) for the test's lifetime.
class WidgetDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real message boxes and file dialogs need a widget application on an X display; offscreen
        // or core-only runs skip before anything is saved, so TearDown then finds Previous empty.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display";
        // The variable is kept and removed for the test, and put back in TearDown only if it held
        // something.
        LogHook = qgetenv("RUD_DIALOG_LOG");
        qunsetenv("RUD_DIALOG_LOG");
        // SetDialogService returns the service it replaces, which TearDown reinstates.
        Previous = SetDialogService(nullptr);
    }
    void TearDown() override {
        // With no previous service, neither the service nor the variable is restored.
        if (!Previous) return;
        SetDialogService(Previous);
        if (!LogHook.isEmpty()) qputenv("RUD_DIALOG_LOG", LogHook);
    }

    // Runs show (which opens a modal dialog and returns once it closed); the dialog is handed
    // to answer as soon as it is on the display, and answer's button (none: the dialog is
    // closed) ends it. A dialog that never appears fails the test, and one that is never
    // answered is closed after DialogWaitMs.
    static void Answer(const std::function<void()>& show,
                       const std::function<QAbstractButton*(QDialog&)>& answer) {
        // Only the poll sets this, and only once a visible dialog was handed to answer; it is read
        // after show returns.
        bool seen = false;
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(DialogPollMs);
        // show blocks in the dialog's own modal loop, and this timer keeps firing inside that
        // loop, which is what lets the test reach the open dialog.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The active modal widget may be null, not yet shown, or not a QDialog; each case
            // keeps polling.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                if (waited.hasExpired(DialogWaitMs)) CloseEveryDialog();
                return;
            }
            // Stopped first so the same dialog, or one opened by the click, is never answered
            // twice.
            poll.stop();
            seen = true;
            // The QPointer turns null if the click deletes the dialog, so the check below never
            // touches a freed object.
            QPointer<QDialog> open(dialog);
            if (QAbstractButton* button = answer(*dialog)) button->click();
            // Rejecting covers a null button and a button that did not close the dialog; either
            // way show can return.
            if (open && open->isVisible()) open->reject();
        });
        poll.start();
        // Returns only after the dialog closed, by the answer, the reject above or
        // CloseEveryDialog.
        show();
        EXPECT_TRUE(seen) << "no dialog appeared";
    }
    static void CloseEveryDialog() {
        // Rejects each visible top-level dialog, which ends every modal loop still waiting.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    }
    // Takes the first button box below the dialog; Button yields null when there is none or it
    // lacks the asked button, as for NoButton.
    static QDialogButtonBox* Buttons(QDialog& dialog) { return dialog.findChild<QDialogButtonBox*>(); }
    static QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
        QDialogButtonBox* box = Buttons(dialog);
        return box ? box->button(which) : nullptr;
    }

    // Holds RUD_DIALOG_LOG as it was before SetUp removed it.
    QByteArray LogHook;
    std::shared_ptr<IDialogService> Previous;
};

TEST_F(WidgetDialogsTest, MessageBoxesShowTheirIconAndQtsButtonsInChinese) {
    // Qt's own Chinese labels, mnemonics included, expected whatever the locale.
    const QString yes = QString::fromUtf8("是(&Y)");
    const QString no = QString::fromUtf8("否(&N)");
    const QString ok = QString::fromUtf8("确定");
    enum class TKind { Message, Error, Ask };
    const struct {
        const char* Why;
        TKind Kind;
        TDialogIcon Icon;
        QMessageBox::Icon Shown;
        QDialogButtonBox::StandardButton Pressed; // NoButton: closed without a button
        bool Answer;                              // what AskYesNo returns
    } cases[] = {
        {"a notice without an icon", TKind::Message, TDialogIcon::None, QMessageBox::NoIcon,
         QDialogButtonBox::Ok, false},
        {"an informing notice", TKind::Message, TDialogIcon::Information, QMessageBox::Information,
         QDialogButtonBox::Ok, false},
        {"an error", TKind::Error, TDialogIcon::Critical, QMessageBox::Critical, QDialogButtonBox::Ok, false},
        {"an informing question, Yes", TKind::Ask, TDialogIcon::Information, QMessageBox::Information,
         QDialogButtonBox::Yes, true},
        {"a warning question, No", TKind::Ask, TDialogIcon::Warning, QMessageBox::Warning,
         QDialogButtonBox::No, false},
        {"a question, closed", TKind::Ask, TDialogIcon::Question, QMessageBox::Question,
         QDialogButtonBox::NoButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        const QString text = QString::fromUtf8("清屏将清除本页全部内容，且不能恢复！请确认是否继续？");
        const QString caption = QString::fromUtf8("提醒：禁止多次运行。");
        // Starts opposite the expected answer, so an AskYesNo that never ran or returned too early
        // fails the check.
        bool answer = !c.Answer;
        Answer(
            [&] {
                switch (c.Kind) {
                case TKind::Message:
                    Dialogs().ShowMessage(text, caption, c.Icon);
                    break;
                case TKind::Error:
                    Dialogs().ShowError(text);
                    break;
                case TKind::Ask:
                    answer = Dialogs().AskYesNo(text, caption, c.Icon);
                    break;
                }
            },
            [&](QDialog& dialog) -> QAbstractButton* {
                auto* box = qobject_cast<QMessageBox*>(&dialog);
                EXPECT_TRUE(box);
                if (!box) return nullptr;
                EXPECT_EQ(box->icon(), c.Shown);
                EXPECT_EQ(box->text(), text);
                // ShowError takes no caption, so only its text and icon are compared.
                if (c.Kind != TKind::Error) {
                    EXPECT_EQ(box->windowTitle(), caption);
                }
                QStringList labels;
                for (QAbstractButton* b : Buttons(dialog)->buttons())
                    labels << b->text();
                // Sorting makes the check independent of the style's button order; by code point 否
                // (U+5426) comes before 是 (U+662F).
                labels.sort();
                if (c.Kind == TKind::Ask) {
                    EXPECT_EQ(labels, QStringList({no, yes})) << labels.join(' ').toStdString();
                    EXPECT_EQ(box->defaultButton(), Button(dialog, QDialogButtonBox::Yes));
                } else {
                    EXPECT_EQ(labels, QStringList({ok})) << labels.join(' ').toStdString();
                }
                // For NoButton this is null, so Answer rejects the box, as closing its window
                // would, and AskYesNo must return false.
                return Button(dialog, c.Pressed);
            });
        if (c.Kind == TKind::Ask) {
            EXPECT_EQ(answer, c.Answer);
        }
    }
}

// What a dialog shows of its text (a label's or a text view's), its line breaks as line feeds.
QString ShownText(QDialog& dialog) {
    // A long text may sit in a plain text view rather than the box's label, so the view is read
    // first.
    if (auto* view = dialog.findChild<QPlainTextEdit*>()) return view->toPlainText();
    // The label's text is compared with its CRLF pairs turned into line feeds, as the view shows
    // them.
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return box->text().replace("\r\n", "\n");
    return {};
}

TEST_F(WidgetDialogsTest, AQuestionTooLargeForTheDisplayFitsOnItWithItsButtons) {
    // Joins numbered lines with CRLF, e.g. lines(2, "n%1") gives "n0\r\nn1".
    auto lines = [](int count, const QString& line) {
        QStringList all;
        for (int i = 0; i < count; ++i)
            all << line.arg(i);
        return all.join(QLatin1String("\r\n"));
    };
    const struct {
        const char* Why;
        QString Text;
        TDialogIcon Icon;
    } cases[] = {
        {"a thousand notes", lines(1000, QString::fromUtf8("修复了第 %1 个问题")), TDialogIcon::Information},
        {"a hundred thousand notes", lines(100000, QString::fromUtf8("修复了第 %1 个问题")),
         TDialogIcon::Information},
        {"two hundred long words", lines(200, QString(300, u'x') + "%1"), TDialogIcon::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        bool answer = false;
        Answer([&] { answer = Dialogs().AskYesNo(c.Text, QString::fromUtf8("升级"), c.Icon); },
               [&](QDialog& dialog) -> QAbstractButton* {
                   // The whole screen, compared with the frame geometry so the title bar counts
                   // too.
                   const QRect display = dialog.screen()->geometry();
                   EXPECT_TRUE(display.contains(dialog.frameGeometry()))
                       << dialog.frameGeometry().height() << " px tall";
                   QPushButton* yes = Button(dialog, QDialogButtonBox::Yes);
                   EXPECT_TRUE(yes && yes->isVisible());
                   if (!yes) return nullptr;
                   // The Yes button's rectangle, in screen coordinates, must lie on the display so
                   // it can be clicked.
                   EXPECT_TRUE(display.contains(QRect(yes->mapToGlobal(QPoint(0, 0)), yes->size())));
                   EXPECT_EQ(yes->text(), QString::fromUtf8("是(&Y)"));
                   EXPECT_TRUE(yes->isDefault());
                   // Every note is there to read.
                   EXPECT_TRUE(ShownText(dialog) == QString(c.Text).replace("\r\n", "\n"));
                   // The icon the caller named.
                   const QStyle::StandardPixmap named = c.Icon == TDialogIcon::Warning
                                                            ? QStyle::SP_MessageBoxWarning
                                                            : QStyle::SP_MessageBoxInformation;
                   // The expected icon is rendered at the style's message box icon size, so the
                   // two images can match pixel for pixel.
                   const int size =
                       dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
                   // The first label found is taken to be the one showing the icon.
                   auto* picture = dialog.findChild<QLabel*>();
                   EXPECT_TRUE(picture && picture->pixmap().toImage() ==
                                              dialog.style()->standardIcon(named).pixmap(size).toImage());
                   return yes;
               });
        EXPECT_TRUE(answer);
    }
}

TEST_F(WidgetDialogsTest, TheFolderChooserOpensAtTheHomeFolderUnlessToldAndSpeaksChinese) {
    // Both folders are removed when the test ends; HOME points at one so the home folder is known.
    QTemporaryDir home, elsewhere;
    const QByteArray realHome = qgetenv("HOME");
    // HOME is written in the local file name encoding, as the process environment holds it.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString caption = QString::fromUtf8("请选择保存图片的文件夹");
    const struct {
        const char* Why;
        QString Start;
        QString Opens;
    } cases[] = {
        {"nothing preselected", QString(), home.path()},
        {"a folder given", elsewhere.path(), elsewhere.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // A non-empty start value, so an unchanged string cannot pass as the empty result of a
        // cancel.
        QString chosen = "unset";
        Answer([&] { chosen = Dialogs().ChooseFolder(caption, c.Start); },
               [&](QDialog& dialog) -> QAbstractButton* {
                   auto* chooser = qobject_cast<QFileDialog*>(&dialog);
                   EXPECT_TRUE(chooser);
                   if (!chooser) return nullptr;
                   EXPECT_EQ(chooser->windowTitle(), caption);
                   // Canonical paths resolve symbolic links in the temporary folder before
                   // comparing.
                   EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(c.Opens).canonicalPath());
                   EXPECT_EQ(chooser->labelText(QFileDialog::LookIn), QString::fromUtf8("查找范围："));
                   // Cancel closes the chooser without a folder, so ChooseFolder returns an empty
                   // string.
                   return Button(dialog, QDialogButtonBox::Cancel);
               });
        EXPECT_EQ(chosen, QString()) << "cancelled";
    }
    // The real home folder is put back once both cases ran.
    qputenv("HOME", realHome);
}

} // namespace
