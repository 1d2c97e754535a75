// Colour reduction of a 4000 x 3000 photograph-like picture: the GIF export's
// octree palette with system colours and Floyd-Steinberg, its two halves, and
// giflib's own quantiser (median cut, no dithering) on the same pixels.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane {
namespace {

// Times the full reduction, the palette building, the mapping onto a ready palette, and giflib's
// quantiser, all on one 24-bit picture. The picture is computed on first use, kept in a static and
// fetched by each benchmark before its loop, so making it is not measured. The palette and mapping
// benchmarks pass the same settings to BuildOctreePalette, so the palette timed in one is the kind
// the other maps onto.
constexpr int Width = 4000;
constexpr int Height = 3000;

// Smooth light falling across the frame, a few soft shapes and sensor
// noise: hundreds of thousands of distinct colours, as a photograph has.
const TBitmap& Photograph() {
    static const TBitmap picture = [] {
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(Width, Height);
        std::uint32_t seed = 12345;
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < Width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double fx = double(x) / Width, fy = double(y) / Height;
                // The angle runs from 0 to about 4.4, so the light stays between about 0.22 and
                // 0.90.
                const double light = 0.55 + 0.35 * std::sin(3.1 * fx + 1.3 * fy);
                const double hills = 0.5 + 0.5 * std::sin(9.0 * fx) * std::cos(7.0 * fy);
                // Falls from 1.0 at the top to about 0.6, then drops to 0 at row 1200, which puts
                // one hard edge across the otherwise smooth frame.
                const double sky = fy < 0.4 ? 1.0 - fy : 0.0;
                // The top three bits give -4 to 3. One value serves all three channels of a pixel,
                // so the noise shifts brightness more than hue.
                const int noise = int(seed >> 29) - 4;
                // A value of 0.5 becomes 127, and noise of -4 makes it 123. The clamp works on the
                // int, before the narrowing could wrap it.
                auto channel = [&](double v) {
                    return std::uint8_t(std::clamp(int(255.0 * v) + noise, 0, 255));
                };
                row[3 * x + 0] = channel(light * (0.3 + 0.6 * sky + 0.2 * hills));              // blue
                row[3 * x + 1] = channel(light * (0.25 + 0.5 * hills));                         // green
                row[3 * x + 2] = channel(light * (0.2 + 0.4 * hills * (1.0 - sky) + 0.3 * fx)); // red
            }
        }
        return b;
    }();
    return picture;
}

void BM_ReduceBitmap_OctreeSystem_FloydSteinberg(benchmark::State& state) {
    Photograph(); // made once, outside the timing
    for (auto _ : state) {
        // Constructed inside the loop, so its cost counts in the time; the mapping benchmark makes
        // its source once, before the loop.
        TBitmap source(Photograph());
        auto result = ReduceBitmap(source, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);
        benchmark::DoNotOptimize(result->ScanLine(0));
    }
}
BENCHMARK(BM_ReduceBitmap_OctreeSystem_FloydSteinberg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildOctreePalette(benchmark::State& state) {
    TBitmap source(Photograph());
    const TDIBReader reader(source, TPixelFormat::pf24bit);
    for (auto _ : state) {
        HPALETTE palette = BuildOctreePalette(reader, 256, 8, true);
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(BM_BuildOctreePalette)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mapping half: the same palette handed in as a custom one.
void BM_ReduceBitmap_FloydSteinbergOnly(benchmark::State& state) {
    TBitmap source(Photograph());
    HPALETTE palette;
    {
        // The reader is confined to this block, so it is gone before the loop hands the same
        // bitmap to ReduceBitmap.
        const TDIBReader reader(source, TPixelFormat::pf24bit);
        palette = BuildOctreePalette(reader, 256, 8, true);
    }
    for (auto _ : state) {
        auto result =
            ReduceBitmap(source, TPaletteReduction::prCustom, TDitherKind::dkFloydSteinberg, 8, palette);
        benchmark::DoNotOptimize(result->ScanLine(0));
    }
}
BENCHMARK(BM_ReduceBitmap_FloydSteinbergOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GiflibQuantizeBuffer(benchmark::State& state) {
    const TBitmap& picture = Photograph();
    // giflib takes separate colour planes, so the interleaved rows are split before timing starts.
    // The red plane comes first because the others take their size from it.
    std::vector<GifByteType> red(std::size_t(Width) * Height), green(red.size()), blue(red.size()),
        out(red.size());
    for (int y = 0; y < Height; ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < Width; ++x) {
            // Planes have no row padding: x = 5 in row 2 is entry 8005.
            const std::size_t i = std::size_t(y) * Width + x;
            blue[i] = row[3 * x];
            green[i] = row[3 * x + 1];
            red[i] = row[3 * x + 2];
        }
    }
    std::vector<GifColorType> map(256);
    for (auto _ : state) {
        // giflib writes the number of colours it used back into this variable, so each pass must
        // start again from 256.
        int size = 256;
        if (GifQuantizeBuffer(Width, Height, &size, red.data(), green.data(), blue.data(), out.data(),
                              map.data()) != GIF_OK)
            state.SkipWithError("GifQuantizeBuffer failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GiflibQuantizeBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace corvelane

BENCHMARK_MAIN();
