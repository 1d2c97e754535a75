// The main() of every interface test program: Qt's offscreen platform unless
// another was chosen (test discovery runs the program without CTest's
// environment), one QApplication, our fonts and translations, the watchdog.

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/ui/environment.h"

namespace corvelane::test {
void InstallWatchdog();
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    corvelane::PrepareQtPlatform();
    QApplication app(argc, argv);
    corvelane::InstallInterfaceResources();
    ::testing::InitGoogleTest(&argc, argv);
    corvelane::test::InstallWatchdog();
    return RUN_ALL_TESTS();
}
