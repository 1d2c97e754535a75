// A soak of corvelane-convert: 1,000 photographs of 640 x 480 converted in one
// --output-dir run (one input at a time, then with the default --jobs). The
// child's resident memory (VmRSS) is sampled while it runs and reported when
// the output folder first holds 10 files and when it holds all 1,000, beside
// the run's peak (ru_maxrss). Memory that grows with the count of inputs
// shows as rss_at_1000_MiB well above rss_at_10_MiB.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics.h"
#include "platform/jpeg.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

constexpr int kInputs = 1000;

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("corvelane-soak-bench-" + std::to_string(::getpid()));
        fs::create_directories(p / "in");
        return p;
    }();
    return folder;
}

// 1,000 copies of one photograph stand-in, made once.
std::vector<std::string> Inputs() {
    static const std::vector<std::string> inputs = [] {
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(640, 480);
        std::mt19937 rng(3);
        for (int y = 0; y < 480; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int i = 0; i < 640 * 3; ++i)
                row[i] = std::uint8_t(std::clamp(int((i / 3 + y) % 256) + int(rng() % 9) - 4, 0, 255));
        }
        TJPEGImage jpeg;
        jpeg.Assign(&b);
        const fs::path first = Folder() / "in" / "photo-0000.jpg";
        jpeg.SaveToFile(first.string());
        std::vector<std::string> names{first.string()};
        for (int i = 1; i < kInputs; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo-%04d.jpg", i);
            fs::copy_file(first, Folder() / "in" / name, fs::copy_options::overwrite_existing);
            names.push_back((Folder() / "in" / name).string());
        }
        return names;
    }();
    return inputs;
}

double ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

std::size_t FileCount(const fs::path& folder) {
    std::error_code ec;
    return std::size_t(std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()));
}

void BM_Soak(benchmark::State& state, const char* format, const char* jobs) {
    const std::vector<std::string>& inputs = Inputs();
    const fs::path out = Folder() / (std::string("out-") + format + "-" + jobs);
    double at10 = 0, atEnd = 0, peak = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{CORVELANE_CONVERT_PROGRAM, "--format", format, "--output-dir", out.string()};
        if (std::string(jobs) != "default") args.insert(args.end(), {"--jobs", jobs});
        args.insert(args.end(), inputs.begin(), inputs.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        at10 = atEnd = 0;
        int status = 0;
        struct rusage usage {};
        for (;;) {
            const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
            if (done == child) break;
            const std::size_t files = FileCount(out);
            const double rss = ResidentBytes(child);
            if (at10 == 0 && files >= 10) at10 = rss;
            if (files >= std::size_t(kInputs) && rss > 0) atEnd = rss;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || FileCount(out) != std::size_t(kInputs)) {
            state.SkipWithError("the batch failed");
            return;
        }
        peak = double(usage.ru_maxrss) * 1024.0;
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["rss_at_10_MiB"] = at10 / kMiB;
    state.counters["rss_at_1000_MiB"] = atEnd / kMiB; // 0: the run ended between two samples
    state.counters["peak_MiB"] = peak / kMiB;
    fs::remove_all(out);
}

const int registered = [] {
    for (const char* format : {"png", "tif"})
        for (const char* jobs : {"1", "default"})
            benchmark::RegisterBenchmark((std::string("Soak1000/") + format + "/jobs:" + jobs).c_str(), BM_Soak,
                                         format, jobs)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    Folder(); // made before the handler below, so that it is destroyed after it
    std::atexit([] { fs::remove_all(Folder()); });
    return 0;
}();

} // namespace
} // namespace corvelane

BENCHMARK_MAIN();
