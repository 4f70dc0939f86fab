#pragma once
// A dialog service for tests: records every dialog instead of showing it, with a probe taken
// at that moment, answers the Yes/No question as told (running an action while the question
// is "open", as a modal dialog lets other events run) and the folder chooser with a given
// folder (its entry's text is the chooser's caption).
#include "platform/Dialogs.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace testutil {

class TRecordingDialogs final : public IDialogService {
public:
    struct TEntry {
        QString Kind; // "message", "error", "ask", "folder"
        QString Text; // the message, or the folder chooser's caption
        bool Probe = false;
        bool Warning = false; // a question shown with the warning icon
    };
    std::function<bool()> ProbeAtShow;
    // The answer to AskYesNo, and what happens while the question is shown.
    bool AskAnswer = true;
    std::function<void()> DuringAsk;

    void ShowMessage(const QString& text, const QString&) override { Add("message", text); }
    void ShowError(const QString& text) override { Add("error", text); }
    bool AskYesNo(const QString& text, const QString&) override { return Ask(text, false); }
    bool AskYesNoWarning(const QString& text, const QString&) override { return Ask(text, true); }
    // The folder the chooser answers with; empty: the teacher cancels.
    QString FolderAnswer;
    QString ChooseFolder(const QString& caption, const QString&) override {
        Add("folder", caption);
        return FolderAnswer;
    }
    std::vector<TEntry> Entries() {
        std::lock_guard lock(Mutex);
        return Shown;
    }

private:
    bool Ask(const QString& text, bool warning) {
        Add("ask", text, warning);
        if (DuringAsk) DuringAsk();
        return AskAnswer;
    }
    void Add(const char* kind, const QString& text, bool warning = false) {
        const bool probe = ProbeAtShow ? ProbeAtShow() : false;
        std::lock_guard lock(Mutex);
        Shown.push_back({QString::fromUtf8(kind), text, probe, warning});
    }
    std::mutex Mutex;
    std::vector<TEntry> Shown;
};

// Installs a recorder for the lifetime of the object.
class TDialogScope {
public:
    TDialogScope() : Recorder(std::make_shared<TRecordingDialogs>()) {
        Previous = SetDialogService(Recorder);
    }
    ~TDialogScope() { SetDialogService(Previous); }
    std::shared_ptr<TRecordingDialogs> Recorder;

private:
    std::shared_ptr<IDialogService> Previous;
};

} // namespace testutil
