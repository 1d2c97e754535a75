// corvelane-convert on a batch: 50 twelve-megapixel JPEGs to PNG and to TIFF,
// with --jobs 1 and with one job per processor, beside the same program
// started once per input by xargs -P (one process per picture, as many at
// once as processors). Whole processes, real time, one round each (a round
// takes seconds). At the end, the speed-up of all processors over one job;
// the goal is at least 0.7 times the processor count up to 8, on a quiet
// machine.
//
//   cmake --build build --target bench_convert && build/bench/convert/bench_convert

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/core/platform/photo_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kPictures = 50;

const int kProcessors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// The batch, written once: a photograph-like picture (smooth gradients with
// fine texture) at a camera's quality, under 50 names.
const fs::path& Inputs() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / "corvelane-bench-convert";
        fs::remove_all(d);
        fs::create_directories(d / "in");
        corvelane::photofixtures::Options o;
        o.quality = 90;
        unsigned seed = 12345;
        const auto jpeg = corvelane::photofixtures::Encode(kWidth, kHeight, o, [&seed](int x, int y, int c) {
            seed = seed * 1103515245u + 12345u;
            const int smooth = (x * (c + 1) / 24 + y / (12 + 4 * c)) & 0xFF;
            return static_cast<std::uint8_t>(std::clamp(smooth + int((seed >> 16) % 17) - 8, 0, 255));
        });
        for (int i = 0; i < kPictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            std::ofstream(d / "in" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        }
        return d;
    }();
    return dir;
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void Run(benchmark::State& state, const std::string& key, const std::string& command) {
    for (auto _ : state) {
        const fs::path out = Inputs() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
        Seconds()[key] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pictures/s"] = benchmark::Counter(kPictures, benchmark::Counter::kIsRate);
}

void Batch(benchmark::State& state, const char* format, bool allProcessors) {
    const int jobs = allProcessors ? kProcessors : 1;
    const std::string in = (Inputs() / "in").string(), out = (Inputs() / "out").string();
    Run(state, std::string(format) + (allProcessors ? "/all" : "/1"),
        std::string(CORVELANE_CONVERT_PROGRAM) + " --jobs " + std::to_string(jobs) + " --format " + format +
            " --output-dir " + out + " " + in + "/*.jpg");
}

// The reference: one process per picture, as many at once as processors.
void Xargs(benchmark::State& state, const char* format) {
    const std::string in = (Inputs() / "in").string(), out = (Inputs() / "out").string();
    Run(state, std::string(format) + "/xargs",
        "ls " + in + "/*.jpg | xargs -P " + std::to_string(kProcessors) + " -n 1 " +
            CORVELANE_CONVERT_PROGRAM + " --jobs 1 --format " + format + " --output-dir " + out);
}

BENCHMARK_CAPTURE(Batch, png_jobs_1, "png", false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Batch, png_jobs_all, "png", true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Xargs, png_xargs, "png")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Batch, tif_jobs_1, "tif", false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Batch, tif_jobs_all, "tif", true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Xargs, tif_xargs, "tif")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double goal = 0.7 * std::min(kProcessors, 8);
    for (const char* format : {"png", "tif"}) {
        const auto one = Seconds().find(std::string(format) + "/1");
        const auto all = Seconds().find(std::string(format) + "/all");
        if (one == Seconds().end() || all == Seconds().end()) continue;
        std::printf("%s: --jobs 1 %.1f s, --jobs %d %.1f s: speed-up %.2f (goal %.1f)\n", format, one->second,
                    kProcessors, all->second, one->second / all->second, goal);
    }
    fs::remove_all(Inputs());
    return 0;
}
