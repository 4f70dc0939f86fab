/*
 * Implements the dialog service with Qt message boxes and a folder chooser, each shown through
 * OnMain so widgets are only touched on the main thread. Results are written into locals captured
 * by reference and read after OnMain returns. InstallWidgetDialogs hands one instance to
 * SetDialogPresenter.
 */
#include "platform/ui/WidgetDialogs.h"

#include "platform/Dialogs.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class TWidgetDialogs final : public IDialogService {
public:
    void ShowMessage(const QString& text, const QString& caption) override {
        OnMain([&] { QMessageBox::information(nullptr, caption, text); });
    }
    void ShowError(const QString& text) override {
        // The caption is read before the hop to the main thread.
        const QString caption = QCoreApplication::applicationName();
        OnMain([&] { QMessageBox::critical(nullptr, caption, text); });
    }
    bool AskYesNo(const QString& text, const QString& caption) override {
        return Ask(QMessageBox::Question, text, caption);
    }
    bool AskYesNoWarning(const QString& text, const QString& caption) override {
        return Ask(QMessageBox::Warning, text, caption);
    }
    QString ChooseFolder(const QString& caption, const QString& start) override {
        QString folder;
        OnMain([&] { folder = QFileDialog::getExistingDirectory(nullptr, caption, start); });
        return folder;
    }

private:
    // Yes and No, Yes the default.
    static bool Ask(QMessageBox::Icon icon, const QString& text, const QString& caption) {
        bool yes = false;
        OnMain([&] {
            QMessageBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            // Any way of closing the box other than Yes, such as Escape, counts as No.
            yes = box.exec() == QMessageBox::Yes;
        });
        return yes;
    }
    // Widgets exist only on the main thread; a dialog asked for elsewhere is shown there.
    template <class F> static void OnMain(F&& fn) {
        // Without a QApplication nothing is shown, and callers get the defaults: false from Ask,
        // an empty folder.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        RunOnMainThread(fn);
    }
};

} // namespace

void InstallWidgetDialogs() {
    SetDialogPresenter(std::make_shared<TWidgetDialogs>());
}
