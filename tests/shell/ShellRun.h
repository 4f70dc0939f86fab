#pragma once
// The real program in a program folder of its own, with fake siblings beside it, on a
// private desktop (an X server, with a window manager and a compositor on request) and this
// test's private bus: what the end-to-end tests of the shell start.
#include "core/Suite.h"
#include "tests/common/TestDesktop.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/ShellWaits.h"
#include "tests/shell/SiblingFakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace siblingfakes {

class TShellRun {
public:
    ~TShellRun() { Stop(); }

    // Copies the program into the folder with the three sibling stand-ins (roomArgs added to
    // the Room's), starts a private desktop of the kind asked for and the program
    // on it, its dialogs logged. Fails the calling test when something cannot start.
    void Start(const QStringList& roomArgs = {}, const std::vector<std::pair<QString, QString>>& env = {},
               testutil::TDesktopKind kind = testutil::TDesktopKind::Bare) {
        const QString exe = Folder.Path() + "rudshell";
        // A copy, not a link: the program finds its folder from its own executable.
        ASSERT_TRUE(QFile::copy(testutil::RudshellPath(), exe));
        Folder.AddSibling("Zoair.exe", {"--class", "FMTZoairForm", "--caption", "ZoairForm"});
        Folder.AddSibling("Quadrix.exe", {"--class", QuadrixWindowClass, "--caption", QuadrixWindowCaption});
        Folder.AddSibling("RudRoom.exe",
                          QStringList{"--class", RoomWindowClass, "--caption", RoomWindowCaption} + roomArgs);

        // A display of its own: input typed or clicked there reaches the shell and nothing else.
        Desktop = std::make_unique<testutil::TTestDesktop>(kind);
        ASSERT_TRUE(Desktop->Ready()) << "no desktop of kind " << testutil::DesktopKindName(kind);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RUD_DIALOG_LOG", DialogLog());
        // Ports of its own: programs of tests side by side never reach each other's.
        DevicePort = testutil::FreeTcpPort();
        ControllerPort = testutil::FreeTcpPort();
        environment.insert("RUD_DEVICE_PORT", QString::number(DevicePort));
        environment.insert("RUD_CONTROLLER_PORT", QString::number(ControllerPort));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", QString::fromLatin1(DisplayName()));
        environment.remove("XAUTHORITY");
        for (const auto& [name, value] : env)
            environment.insert(name, value);
        Shell.setProcessEnvironment(environment);
        Shell.setWorkingDirectory(QDir::tempPath()); // not the program folder
        Shell.setProcessChannelMode(QProcess::ForwardedChannels);
        Shell.start(exe, {});
        ASSERT_TRUE(Shell.waitForStarted());
    }

    // Ends the program, the siblings it started and the X server.
    void Stop() {
        if (Shell.state() != QProcess::NotRunning) {
            Shell.kill();
            Shell.waitForFinished(ShellExitWaitMs);
        }
        Folder.EndProgramsRunFromHere();
        Desktop.reset();
    }

    QString DialogLog() const { return Folder.Path() + "dialogs.log"; }
    // The program's two network ports.
    std::uint16_t DevicePort = 0;
    std::uint16_t ControllerPort = 0;
    QByteArray DisplayName() const { return Desktop ? Desktop->DisplayName() : QByteArray(); }

    TProgramFolder Folder;
    std::unique_ptr<testutil::TTestDesktop> Desktop;
    QProcess Shell;
};

} // namespace siblingfakes
