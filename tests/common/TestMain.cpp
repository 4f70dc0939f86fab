// Shared main of every test executable: a QApplication on the main thread (so forms,
// timers and bus messages work as in the shell), then GoogleTest.
#include "platform/ui/WidgetDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace {
// An X server resets itself when its last set-up client closes (unless started with
// -noreset, which xvfb-run does not pass), and the reset closes every connection still in
// its handshake, unanswered. With test processes starting and ending side by side, the
// count of set-up clients now and then falls to zero just while a new process connects:
// its first read or write meets a closed socket and Qt cannot start. So the display is
// first opened here, with a few short, bounded retries (a connection made during a reset
// waits in the listen queue and is served after it); while this set-up connection is
// held, the server cannot reset, and Qt's own connection is safe.
xcb_connection_t* HoldDisplay() {
    for (int attempt = 0;; ++attempt) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr); // returns once set up, or failed
        if (!xcb_connection_has_error(c)) return c;
        xcb_disconnect(c);
        if (attempt == 6) return nullptr; // Qt reports the display it could not open
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
}
} // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    ::testing::InitGoogleMock(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    // A runtime folder of this test process alone: the shell's private temporary root (and
    // so its Board and Save folders) lies there, and programs the test starts inherit it.
    QTemporaryDir runtimeDir(QDir::tempPath() + "/rudtest-XXXXXX");
    if (runtimeDir.isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    // Every Qt coordinate is a physical pixel, as in the shell itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Dialogs as the program shows them, where a test does not record them.
    InstallWidgetDialogs();
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    xcb_connection_t* held = nullptr;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform.startsWith("xcb")))
        held = HoldDisplay();
    auto app = std::make_unique<QApplication>(argc, argv);
    if (held) xcb_disconnect(held); // Qt's connection now keeps the server from resetting
    app->setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
