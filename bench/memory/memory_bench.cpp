// Peak resident memory of corvelane-convert converting a JPEG photograph to
// PNG, TIFF, BMP, TGA and PCX, at 12 and 48 megapixels, each run in a fresh
// process (the peak is the kernel's ru_maxrss of the child). Beside it the
// picture's own 24-bit size and the ceiling the peak is held to: twice that
// size plus 32 MB. Counters: peak_MiB, picture_MiB, peak_per_picture,
// ceiling_MiB and peak_per_ceiling (at most 1 is the goal).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "platform/graphics.h"
#include "platform/jpeg.h"
#include "platform/streams.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("corvelane-memory-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// A photograph stand-in (smooth gradients with a little noise) as a JPEG of
// quality 90, made once per size.
std::string Photo(int width, int height) {
    const fs::path file = Folder() / ("photo-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    if (fs::exists(file)) return file.string();
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(width, height);
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(rng() % 7) - 3;
            row[x * 3] = std::uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
            row[x * 3 + 1] = std::uint8_t(std::clamp(y * 255 / height + noise, 0, 255));
            row[x * 3 + 2] = std::uint8_t(std::clamp((x + y) * 255 / (width + height) - noise, 0, 255));
        }
    }
    TJPEGImage jpeg;
    jpeg.Assign(&b);
    jpeg.SaveToFile(file.string());
    return file.string();
}

// Runs the converter on input -o output; its peak resident memory in bytes.
double PeakOfConversion(const std::string& input, const std::string& output) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(CORVELANE_CONVERT_PROGRAM, CORVELANE_CONVERT_PROGRAM, input.c_str(), "-o", output.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) * 1024.0;
}

void BM_ConvertPeak(benchmark::State& state, int width, int height, const char* extension) {
    const std::string input = Photo(width, height);
    const std::string output = (Folder() / (std::string("out.") + extension)).string();
    double peak = 0;
    for (auto _ : state) {
        const double run = PeakOfConversion(input, output);
        if (run < 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
        peak = std::max(peak, run);
    }
    const double picture = 3.0 * width * height;
    const double ceiling = 2 * picture + 32e6;
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["picture_MiB"] = picture / kMiB;
    state.counters["peak_per_picture"] = peak / picture;
    state.counters["ceiling_MiB"] = ceiling / kMiB;
    state.counters["peak_per_ceiling"] = peak / ceiling;
    fs::remove(output);
}

const int registered = [] {
    struct Size {
        const char* name;
        int width, height;
    };
    for (const Size size : {Size{"12MP", 4000, 3000}, Size{"48MP", 8000, 6000}})
        for (const char* extension : {"png", "tif", "bmp", "tga", "pcx"})
            benchmark::RegisterBenchmark((std::string("ConvertPeak/") + size.name + "/" + extension).c_str(),
                                         BM_ConvertPeak, size.width, size.height, extension)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(2);
    Folder(); // made before the handler below, so that it is destroyed after it
    std::atexit([] { fs::remove_all(Folder()); });
    return 0;
}();

} // namespace
} // namespace corvelane
BENCHMARK_MAIN();
