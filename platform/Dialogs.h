#pragma once
// Message dialogs and the folder chooser behind one service, so tests can answer them.
#include <QString>
#include <memory>

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // A modal notice with an OK button.
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;
    // An error dialog (an exception's message).
    virtual void ShowError(const QString& text) = 0;
    // Yes and No, Yes the default; true only for Yes.
    virtual bool AskYesNo(const QString& text, const QString& caption) = 0;
    // The same question with the warning icon, for a Yes that cannot be undone. A service
    // without a form of its own for it asks the plain question.
    virtual bool AskYesNoWarning(const QString& text, const QString& caption) {
        return AskYesNo(text, caption);
    }
    // The folder chooser; empty when cancelled.
    virtual QString ChooseFolder(const QString& caption, const QString& start) = 0;
};

IDialogService& Dialogs();
// Replaces the service (tests); null restores the real dialogs. Returns the previous one.
std::shared_ptr<IDialogService> SetDialogService(std::shared_ptr<IDialogService> service);
// Who shows the dialogs to the teacher (platform/ui/WidgetDialogs.h installs the real ones).
void SetDialogPresenter(std::shared_ptr<IDialogService> presenter);
