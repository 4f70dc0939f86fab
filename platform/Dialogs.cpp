#include "platform/Dialogs.h"

#include "platform/MainThread.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// The real dialogs. For tests of the real program one environment hook replaces them:
//   RUD_DIALOG_LOG=<file>     nothing is shown; every dialog appends one JSON line
//                             {"kind":"message|error|ask|folder","caption":...,"text":...}
//                             to <file> and is answered OK / Yes / the folder below;
//   RUD_DIALOG_FOLDER=<dir>   the folder chooser's answer (empty, i.e. cancelled, if unset).
class TQtDialogService final : public IDialogService {
public:
    void ShowMessage(const QString& text, const QString& caption) override {
        if (Log("message", caption, text)) return;
        OnMain([&] { QMessageBox::information(nullptr, caption, text); });
    }
    void ShowError(const QString& text) override {
        const QString caption = QCoreApplication::applicationName();
        if (Log("error", caption, text)) return;
        OnMain([&] { QMessageBox::critical(nullptr, caption, text); });
    }
    bool AskYesNo(const QString& text, const QString& caption) override {
        if (Log("ask", caption, text)) return true;
        bool yes = false;
        OnMain([&] {
            yes = QMessageBox::question(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Yes) == QMessageBox::Yes;
        });
        return yes;
    }
    QString ChooseFolder(const QString& caption, const QString& start) override {
        if (Log("folder", caption, start)) return qEnvironmentVariable("RUD_DIALOG_FOLDER");
        QString folder;
        OnMain([&] { folder = QFileDialog::getExistingDirectory(nullptr, caption, start); });
        return folder;
    }

private:
    // Widgets exist only on the main thread; a dialog asked for elsewhere is shown there.
    template <class F> static void OnMain(F&& fn) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        RunOnMainThread(fn);
    }

    static bool Log(const char* kind, const QString& caption, const QString& text) {
        const QString file = qEnvironmentVariable("RUD_DIALOG_LOG");
        if (file.isEmpty()) return false;
        QJsonObject line{{"kind", kind}, {"caption", caption}, {"text", text}};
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

std::mutex ServiceMutex;
std::shared_ptr<IDialogService> Service;

} // namespace

IDialogService& Dialogs() {
    std::lock_guard lock(ServiceMutex);
    if (!Service) Service = std::make_shared<TQtDialogService>();
    return *Service;
}

std::shared_ptr<IDialogService> SetDialogService(std::shared_ptr<IDialogService> service) {
    std::lock_guard lock(ServiceMutex);
    if (!service) service = std::make_shared<TQtDialogService>();
    std::swap(Service, service);
    return service;
}
