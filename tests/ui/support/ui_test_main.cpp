// The main() of every interface test program: Qt's offscreen platform unless
// another was chosen (test discovery runs the program without CTest's
// environment), one QApplication, our fonts and translations, the watchdog.

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "toolkit/environment.h"

namespace corvelane::test {
void InstallWatchdog();
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A configuration folder of the test program's own: nothing the user
    // keeps is read, and the tests can see what would be written there.
    QTemporaryDir config;
    if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    corvelane::PrepareQtPlatform();
    QApplication app(argc, argv);
    corvelane::InstallInterfaceResources();
    ::testing::InitGoogleTest(&argc, argv);
    corvelane::test::InstallWatchdog();
    return RUN_ALL_TESTS();
}
