#pragma once
// Message dialogs and the folder chooser behind one service, so tests can answer them. The
// program's own service hands each dialog to the presenter installed at start-up (the real
// dialogs, platform/ui/WidgetDialogs.h); with RUD_DIALOG_LOG set it logs the dialog and
// answers it instead, and without a presenter (no windows) a notice goes to standard error
// and a question is answered No.
#include <QString>
#include <memory>

// The picture beside a message box's text.
enum class TDialogIcon { None, Information, Question, Warning, Critical };

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // A modal notice with an OK button.
    virtual void ShowMessage(const QString& text, const QString& caption,
                             TDialogIcon icon = TDialogIcon::Information) = 0;
    // An error dialog (an exception's message), with the critical icon.
    virtual void ShowError(const QString& text) = 0;
    // Yes and No, Yes the default; true only for Yes.
    virtual bool AskYesNo(const QString& text, const QString& caption,
                          TDialogIcon icon = TDialogIcon::Question) = 0;
    // The folder chooser; empty when cancelled.
    virtual QString ChooseFolder(const QString& caption, const QString& start) = 0;
};

IDialogService& Dialogs();
// The icon's name in the dialog log: "none", "information", "question", "warning", "critical".
const char* DialogIconName(TDialogIcon icon);
// Replaces the service (tests); null restores the real dialogs. Returns the previous one.
std::shared_ptr<IDialogService> SetDialogService(std::shared_ptr<IDialogService> service);
// Who shows the dialogs to the teacher (platform/ui/WidgetDialogs.h installs the real ones).
void SetDialogPresenter(std::shared_ptr<IDialogService> presenter);
