// rudshell: the teacher-side desktop shell of the classroom suite.
//
// Start-up: register the program's message, make sure only one copy runs, then create the
// long-lived objects (device service, controller link, hidden main form) and run the event
// loop until the main form quits the application. Exit code 0 on every path.
#include "core/CoreTexts.h"
#include "core/Suite.h"
#include "core/Text.h"
#include "net/CtrlDm.h"
#include "net/TcpServer.h"
#include "net/TeamDm.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/GuiPlatform.h"
#include "platform/MainThread.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/WindowBus.h"
#include "platform/ui/WidgetDialogs.h"
#include "shell/main/NavMainForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// Before any application object exists: every Qt coordinate is a physical pixel, and the
// program runs on X11 (screen copies, stacking and foreign windows need it) unless the
// caller chose a platform.
void PrepareQtEnvironment() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
}

// The port named by a test hook (RUD_DEVICE_PORT, RUD_CONTROLLER_PORT), so that several
// copies started by tests side by side never take each other's ports; fallback when unset or
// not a port number.
std::uint16_t PortFromEnvironment(const char* name, std::uint16_t fallback) {
    bool ok = false;
    const uint port = qEnvironmentVariable(name).toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? std::uint16_t(port) : fallback;
}

// Owns the long-lived objects: destroyed in reverse order of creation, after the event loop
// ended or after a constructor threw, so that the threads of those already made are
// stopped before main returns. Waiting calls onto the main thread are released first.
struct TLongLivedObjects {
    TLongLivedObjects() = default;
    TLongLivedObjects(const TLongLivedObjects&) = delete;
    TLongLivedObjects& operator=(const TLongLivedObjects&) = delete;
    ~TLongLivedObjects() {
        BeginMainThreadShutdown();
        delete std::exchange(NavMainForm, nullptr);
        // The controller link clears its own global under the lock its reporters hold.
        delete CtrlDm;
        delete std::exchange(TeamDm, nullptr);
    }
};

// Another copy runs (or the marker could not be made): tell the teacher, then let the
// running copy know, and end. No window, tray icon or thread of ours is created here; the
// application object exists only because a message box needs one. Without a display to
// show it on (started from a text console, say) the notice goes to standard error: the
// toolkit would otherwise end the process before the running copy hears of it.
int RunSecondInstance(int& argc, char** argv) {
    const QString text = QString::fromUtf8(SecondInstanceText);
    const QString caption = QString::fromUtf8(SecondInstanceCaption);
    if (GuiPlatformAvailable()) {
        QApplication app(argc, argv);
        Dialogs().ShowMessage(text, caption, TDialogIcon::None);
        BroadcastSystemMessage(WM_ZELMO_RUD, 0, 0);
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "%s %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    BroadcastSystemMessage(WM_ZELMO_RUD, 0, 0);
    return 0;
}

// Qt's X11 platform ends the process with an abort when it cannot open the display; the
// shell has nothing to do without one, so it says why on standard error and ends.
constexpr const char* NoDisplayText =
    "rudshell: no display to open (the X server named by DISPLAY cannot be reached); the shell needs one.";

int RunFirstInstance(int& argc, char** argv) {
    if (!GuiPlatformAvailable()) {
        std::fprintf(stderr, "%s\n", NoDisplayText);
        return 0;
    }
    // Every device and controller connection costs a descriptor: the common soft limit of
    // 1024 is too few for a large classroom under load.
    RaiseDescriptorLimit();
    std::unique_ptr<QApplication> app;
    {
        TLongLivedObjects objects;
        try {
            // Dates and times are written through FormatDate/FormatTime/FormatDateTime
            // ("yyyy-MM-dd", "hh:mm:ss"), whatever the regional settings: Qt keeps no
            // process-wide format record to set here.
            app = std::make_unique<QApplication>(argc, argv);
            // The main form is hidden; only its own exit ends the program.
            app->setQuitOnLastWindowClosed(false);
            // Qt has no separate application window to hide. The order matters: the main
            // form's construction relies on both data modules.
            // The two network services know nothing of each other: they are wired here. A
            // change of the classroom is reported to the controller; a controller's command
            // is told to the teams and the streaming module.
            TTeamDmOptions teamOptions;
            teamOptions.Port = PortFromEnvironment("RUD_DEVICE_PORT", DevicePort);
            teamOptions.StateChanged = ReportStateToController;
            TeamDm = new TTeamDm(std::move(teamOptions));
            TCtrlDmOptions ctrlOptions;
            ctrlOptions.Port = PortFromEnvironment("RUD_CONTROLLER_PORT", ControllerPort);
            ctrlOptions.AfterCommand = [] {
                if (TTeamDm* teams = TeamDm) {
                    teams->BroadcastScreenStatus();
                    teams->SendStreamList();
                }
            };
            CtrlDm = new TCtrlDm(std::move(ctrlOptions));
            NavMainForm = new TNavMainForm();
            QApplication::exec();
        } catch (...) {
            ShowCurrentException();
        }
    }
    app.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The siblings and the installer get the environment the shell was started with.
    TProcess::KeepEnvironmentForChildren();
    PrepareQtEnvironment();
    // The teacher sees real dialogs (unless a test asked for a dialog log).
    InstallWidgetDialogs();
    // Registered before the single-instance test, so a second copy knows it too.
    WM_ZELMO_RUD = RegisterWindowMessage(QString::fromUtf8(ZelmoRudName));
    if (CreateNamedMutex(QString::fromUtf8(SingleInstanceMutexName)) != TMutexResult::Created)
        return RunSecondInstance(argc, argv);
    return RunFirstInstance(argc, argv);
}
