// PNG export of a 12-megapixel photograph-like picture: our writer beside
// libpng at the same settings (level 7, 15 window bits, memory level 8,
// default strategy, Sub filter on every row), both into memory; and reading
// that file back with each.
//
// Run: build/bench/png/png_bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "formats/png/png_object.h"
#include "png_test_support.h"

using namespace corvelane;

namespace {

// Smooth shapes with gradients, textured areas and a little sensor noise:
// about what a camera gives, so deflate works as hard as on a photograph.
const TBitmap& Photograph() {
    static const TBitmap picture = [] {
        constexpr int w = 4000, h = 3000;
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(w, h);
        std::uint32_t noise = 12345;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int grain = int(noise >> 29) - 4;
                const double sky = 0.5 + 0.5 * std::sin(x * 0.0021 + y * 0.0013);
                const double hills = 0.5 + 0.5 * std::sin(x * 0.011) * std::cos(y * 0.007);
                const double texture = (y > h / 2) ? 0.15 * std::sin(x * 0.31 + std::sin(y * 0.27) * 3) : 0.0;
                const auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
                row[3 * x] = clamp(255 * (0.6 * sky + 0.3 * hills + texture) + grain);
                row[3 * x + 1] = clamp(255 * (0.3 * sky + 0.5 * hills + texture) + grain);
                row[3 * x + 2] = clamp(255 * (0.2 * sky + 0.4 * hills + 0.5 * texture) + grain);
            }
        }
        return b;
    }();
    return picture;
}

void BM_OurWriter(benchmark::State& state) {
    const TBitmap& picture = Photograph();
    std::size_t size = 0;
    for (auto _ : state) {
        TPNGObject png;
        png.Assign(&picture);
        TMemoryStream out;
        png.SaveToStream(out);
        size = std::size_t(out.Size());
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["bytes"] = double(size);
}

void BM_Libpng(benchmark::State& state) {
    const TBitmap& picture = Photograph();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto file = pngtest::LibpngEncodeRGB(picture, 7, 0x10 /* PNG_FILTER_SUB */);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = double(size);
}

const std::vector<std::uint8_t>& PhotographFile() {
    static const std::vector<std::uint8_t> file = pngtest::LibpngEncodeRGB(Photograph(), 7, 0x10);
    return file;
}

// Reading the same file back: ours into its planes and a 24-bit bitmap,
// libpng into RGBA rows.
void BM_OurReader(benchmark::State& state) {
    const auto& file = PhotographFile();
    for (auto _ : state) {
        TMemoryStream stream(file);
        TPNGObject png;
        png.LoadFromStream(stream);
        TBitmap bitmap;
        bitmap.Assign(&png);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
}

void BM_LibpngReader(benchmark::State& state) {
    const auto& file = PhotographFile();
    for (auto _ : state) {
        const auto decoded = pngtest::LibpngDecode(file, false);
        benchmark::DoNotOptimize(decoded->rgba.data());
    }
}

} // namespace

BENCHMARK(BM_OurReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibpngReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OurWriter)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
