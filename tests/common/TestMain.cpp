// Shared main of every test executable: a QApplication on the main thread (so forms,
// timers and bus messages work as in the shell), then GoogleTest.
#include "platform/ui/WidgetDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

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
    auto app = std::make_unique<QApplication>(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
