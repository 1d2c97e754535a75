// The GIF export of a 4000 x 3000 photograph in memory (Assign with the
// export's settings, then SaveToStream) beside giflib's own quantiser and
// encoder (GifQuantizeBuffer, EGifPutLine) on the same picture; and the LZW
// encoding alone beside EGifPutLine on the same dithered indices.
// Goals: the export at most 2x giflib, the encoding at most 1.2x.

#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "formats/gif/gif_image.h"
#include "formats/gif/reduce/colour_reduction.h"

using namespace corvelane;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth colour fields, a few hard-edged shapes and sensor-like noise.
const TBitmap& Photograph() {
    // Drawn on the first call and shared afterwards. The benchmarks call this before their loops,
    // so drawing is never timed.
    static const TBitmap picture = [] {
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(kWidth, kHeight);
        // A fixed seed gives the same pixels on every run, which keeps times and file sizes
        // comparable.
        unsigned seed = 2024;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The generator's low bits repeat quickly, so higher ones are used; the remainder
                // 0 to 8 becomes -4 to 4.
                const int noise = int((seed >> 16) % 9) - 4;
                const double u = double(x) / kWidth, v = double(y) / kHeight;
                double r = 128 + 90 * std::sin(6.1 * u + 1.3 * v) + 30 * std::cos(17 * v);
                double g = 120 + 80 * std::sin(4.3 * v + 2.0 * u * u) + 25 * std::sin(23 * u * v);
                double bl = 110 + 100 * std::cos(3.7 * u - 2.9 * v);
                const double dx = u - 0.62, dy = v - 0.45;
                // The radius is about 0.173 of each side, some 693 pixels across but 520 down, so
                // the shape is an ellipse on the picture.
                if (dx * dx + dy * dy < 0.03) { // a sunlit disc
                    r = 0.6 * r + 100;
                    g = 0.6 * g + 90;
                    bl = 0.5 * bl + 40;
                }
                // The edge waves between 0.75 and 0.85 of the height, rows 2250 to 2550.
                if (v > 0.8 + 0.05 * std::sin(9 * u)) { // a dark foreground
                    r *= 0.35;
                    g *= 0.45;
                    bl *= 0.3;
                }
                // Adds the same noise to all three channels, so the grain is grey, and limits the
                // sum before the conversion, since a byte would wrap round.
                auto clamp = [&](double c) {
                    return std::uint8_t(std::lround(std::fmin(255, std::fmax(0, c + noise))));
                };
                // A pf24bit row stores blue first, then green and red.
                row[3 * x] = clamp(bl);
                row[3 * x + 1] = clamp(g);
                row[3 * x + 2] = clamp(r);
            }
        }
        return b;
    }();
    return picture;
}

// giflib's output callback. UserData is the vector passed to EGifOpen, and any return value other
// than n would count as a write error.
int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// giflib writing one 256-colour frame of indices into memory.
std::size_t GiflibWrite(const std::vector<GifPixelType>& indices, const GifColorType* colours) {
    std::vector<std::uint8_t> out;
    // One byte per pixel, 12 million in all, reserved at once so that regrowing the vector weighs
    // less on the timing.
    out.reserve(std::size_t(kWidth) * kHeight);
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    // Reads 256 entries, so colours must point to at least that many. giflib accepts only powers
    // of two here.
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // giflib requires the screen before the image and the image before its lines. The palette goes
    // with the image; there is no global one.
    if (!gif || !map || EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map) == GIF_ERROR)
        throw std::runtime_error("giflib cannot start the file");
    for (int y = 0; y < kHeight; ++y)
        if (EGifPutLine(gif, const_cast<GifPixelType*>(indices.data()) + std::size_t(y) * kWidth, kWidth) ==
            GIF_ERROR)
            throw std::runtime_error("EGifPutLine failed");
    // Closing writes the end of the file, so the size is read only afterwards. The map is freed
    // separately because giflib keeps its own copy.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out.size();
}

void BM_OursExport(benchmark::State& state) {
    const TBitmap& photo = Photograph();
    TPicture picture;
    picture.SetGraphic(&photo);
    std::size_t size = 0;
    for (auto _ : state) {
        // A new image and stream each pass, so no pass profits from an earlier one. The two
        // settings match those given to ReduceBitmap below, which keeps the figures comparable.
        TGIFImage gif;
        gif.PaletteReduction = TPaletteReduction::prOctreeSystem;
        gif.DitherKind = TDitherKind::dkFloydSteinberg;
        gif.Assign(&picture);
        TMemoryStream stream;
        gif.SaveToStream(stream);
        size = std::size_t(stream.Size());
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_OursExport)->Unit(benchmark::kMillisecond);

// Times splitting, quantising and encoding together. GifQuantizeBuffer does no dithering, whereas
// the export beside it also diffuses the error.
void BM_GiflibExport(benchmark::State& state) {
    const TBitmap& photo = Photograph();
    // giflib's quantiser takes three planes; splitting them is part of its cost.
    std::vector<GifByteType> r(std::size_t(kWidth) * kHeight), g(r.size()), b(r.size());
    std::vector<GifPixelType> indices(r.size());
    std::vector<GifColorType> colours(256);
    std::size_t size = 0;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = photo.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
                b[i] = row[3 * x];
                g[i] = row[3 * x + 1];
                r[i] = row[3 * x + 2];
            }
        }
        // Both input and output: giflib may lower it to the number of colours found, so it is set
        // again on every pass.
        int count = 256;
        if (GifQuantizeBuffer(kWidth, kHeight, &count, r.data(), g.data(), b.data(), indices.data(),
                              colours.data()) == GIF_ERROR)
            throw std::runtime_error("GifQuantizeBuffer failed");
        size = GiflibWrite(indices, colours.data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_GiflibExport)->Unit(benchmark::kMillisecond);

// The colour reduction alone, to tell the export's two halves apart.
void BM_OursReduceOnly(benchmark::State& state) {
    const TBitmap& photo = Photograph();
    for (auto _ : state) {
        // The shared photograph is const, so each pass works on its own bitmap; making it is part
        // of the measured time.
        TBitmap argument(photo);
        auto reduced =
            ReduceBitmap(argument, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);
        benchmark::DoNotOptimize(reduced.get());
    }
}
BENCHMARK(BM_OursReduceOnly)->Unit(benchmark::kMillisecond);

// The export's dithered indices and palette, made once.
struct Dithered {
    // One byte per pixel, rows top to bottom without padding: row 2 starts at 8000.
    std::vector<std::uint8_t> indices;
    std::vector<GifColorType> colours;
};
const Dithered& DitheredPhotograph() {
    static const Dithered d = [] {
        TBitmap argument(Photograph());
        const auto reduced =
            ReduceBitmap(argument, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);
        Dithered out;
        out.indices.resize(std::size_t(kWidth) * kHeight);
        // Copied row by row, taking only the 4000 pixels of each, so any padding in the bitmap
        // stays out.
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(reduced->ScanLine(y), kWidth, out.indices.begin() + std::ptrdiff_t(y) * kWidth);
        for (const TRGBQuad& q : reduced->ColorTable())
            out.colours.push_back(GifColorType{q.rgbRed, q.rgbGreen, q.rgbBlue});
        return out;
    }();
    return d;
}

void BM_OursLZW(benchmark::State& state) {
    const Dithered& d = DitheredPhotograph();
    std::size_t size = 0;
    for (auto _ : state) {
        TMemoryStream stream;
        // Height comes before width here, the reverse of the giflib calls.
        TLZWEncoder().EncodeFrame(stream, 8, 256, d.indices.data(), false, kHeight, kWidth);
        size = std::size_t(stream.Size());
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_OursLZW)->Unit(benchmark::kMillisecond);

// Encodes the same indices as BM_OursLZW, but time and bytes also cover the file's header, its
// 768-byte palette and its trailer, small beside 12 million pixels.
void BM_GiflibLZW(benchmark::State& state) {
    const Dithered& d = DitheredPhotograph();
    std::size_t size = 0;
    for (auto _ : state)
        size = GiflibWrite(d.indices, d.colours.data());
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_GiflibLZW)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
