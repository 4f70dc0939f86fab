#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr const char* WarningIcon = "warning";

std::mutex ServiceMutex;
// Who shows a dialog to the teacher (the widget dialogs, installed at start-up); null: none.
std::shared_ptr<IDialogService> Presenter;

// The dialogs of the program. For tests of the real program one environment hook replaces them:
//   RUD_DIALOG_LOG=<file>     nothing is shown; every dialog appends one JSON line
//                             {"kind":"message|error|ask|folder","caption":...,"text":...}
//                             (a question with the warning icon adds "icon":"warning")
//                             to <file> and is answered OK / Yes / the folder below;
//   RUD_DIALOG_FOLDER=<dir>   the folder chooser's answer (empty, i.e. cancelled, if unset).
// Without a presenter (a program without windows) a notice goes to standard error and a
// question is answered No: nothing is ever done that the teacher did not agree to.
class TDefaultDialogService final : public IDialogService {
public:
    void ShowMessage(const QString& text, const QString& caption) override {
        if (Log("message", caption, text)) return;
        if (auto p = CurrentPresenter()) return p->ShowMessage(text, caption);
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    }
    void ShowError(const QString& text) override {
        const QString caption = QCoreApplication::applicationName();
        if (Log("error", caption, text)) return;
        if (auto p = CurrentPresenter()) return p->ShowError(text);
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    }
    bool AskYesNo(const QString& text, const QString& caption) override {
        if (Log("ask", caption, text)) return true;
        if (auto p = CurrentPresenter()) return p->AskYesNo(text, caption);
        return false;
    }
    bool AskYesNoWarning(const QString& text, const QString& caption) override {
        if (Log("ask", caption, text, WarningIcon)) return true;
        if (auto p = CurrentPresenter()) return p->AskYesNoWarning(text, caption);
        return false;
    }
    QString ChooseFolder(const QString& caption, const QString& start) override {
        if (Log("folder", caption, start)) return qEnvironmentVariable("RUD_DIALOG_FOLDER");
        if (auto p = CurrentPresenter()) return p->ChooseFolder(caption, start);
        return {};
    }

private:
    static std::shared_ptr<IDialogService> CurrentPresenter() {
        std::lock_guard lock(ServiceMutex);
        return Presenter;
    }
    static bool Log(const char* kind, const QString& caption, const QString& text,
                    const char* icon = nullptr) {
        const QString file = qEnvironmentVariable("RUD_DIALOG_LOG");
        if (file.isEmpty()) return false;
        QJsonObject line{{"kind", kind}, {"caption", caption}, {"text", text}};
        if (icon) line.insert("icon", QString::fromLatin1(icon));
        const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        // One write() on an O_APPEND descriptor: lines of several threads or processes
        // never interleave.
        int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }
        return true;
    }
};

std::shared_ptr<IDialogService> Service;

} // namespace

IDialogService& Dialogs() {
    std::lock_guard lock(ServiceMutex);
    if (!Service) Service = std::make_shared<TDefaultDialogService>();
    return *Service;
}

std::shared_ptr<IDialogService> SetDialogService(std::shared_ptr<IDialogService> service) {
    std::lock_guard lock(ServiceMutex);
    if (!service) service = std::make_shared<TDefaultDialogService>();
    std::swap(Service, service);
    return service;
}

void SetDialogPresenter(std::shared_ptr<IDialogService> presenter) {
    std::lock_guard lock(ServiceMutex);
    Presenter = std::move(presenter);
}
