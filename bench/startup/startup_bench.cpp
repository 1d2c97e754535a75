// Start-up time to the main window's first paint, beside a minimal Qt
// Widgets program that shows one empty window of the same size.
//
//   startup_bench           runs both, alternately, ten times each, and
//                           compares the medians (goal: at most 1.5 times)
//   startup_bench --ours    one start-up of the program, ending at its first paint
//   startup_bench --twin    one start-up of the minimal twin
//
// Each run is a fresh process, timed from its start to its exit. Qt's
// offscreen platform is used unless QT_QPA_PLATFORM names another (run it
// under xvfb-run with QT_QPA_PLATFORM=xcb for a real display server).

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "app/startup.h"

extern char** environ;

namespace {

// Ends the program once the watched window has painted.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                if (corvelane::Application)
                    corvelane::Application->Terminate();
                else
                    QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(object, event);
    }

private:
    bool seen_ = false;
};

int RunOurs(int argc, char** argv) {
    corvelane::TApplication application(argc, argv);
    application.Initialize();
    corvelane::RegisterPictureFormats();
    corvelane::CreateProgramWindows(application);
    FirstPaint watcher;
    corvelane::ProgramForm->ClientWidget()->installEventFilter(&watcher);
    application.Run();
    return 0;
}

int RunTwin(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(776, 574);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}

double TimeRun(const char* self, const char* mode) {
    char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, args, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", self, mode);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc > 1 && std::strcmp(argv[1], "--ours") == 0) return RunOurs(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--twin") == 0) return RunTwin(argc, argv);
    constexpr int kRuns = 10;
    std::vector<double> ours, twin;
    TimeRun(argv[0], "--ours"); // warm the caches once, untimed
    TimeRun(argv[0], "--twin");
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(TimeRun(argv[0], "--ours"));
        twin.push_back(TimeRun(argv[0], "--twin"));
    }
    const double mo = Median(ours), mt = Median(twin);
    std::printf("start-up to first paint, median of %d runs (platform %s)\n", kRuns,
                std::getenv("QT_QPA_PLATFORM"));
    std::printf("  CORVELANE     %8.1f ms\n", mo);
    std::printf("  Qt twin       %8.1f ms\n", mt);
    std::printf("  ratio         %8.2f (goal at most 1.50)\n", mo / mt);
    return 0;
}
