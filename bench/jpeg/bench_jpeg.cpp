// Opening a 12-megapixel JPEG into a 24-bit bitmap, beside libjpeg-turbo's
// plain decode of the same bytes to BGR (accurate integer transform, default
// upsampling and smoothing) into a buffer made once. Goal: ours at most 1.15x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/jpeg.h"

namespace {

// Times two ways of turning the same JPEG bytes into pixels. The JPEG is compressed in memory on
// first use, and both benchmarks fetch it before their loops. The libjpeg loop sets up a new
// decompressor in each pass but reuses its output buffer, while the other loop also copies the
// bytes into a new stream and creates a new image. Both count pixels as items, so their item rates
// compare directly.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photograph-like picture: smooth gradients with some fine texture, at the
// quality cameras use.
const std::vector<unsigned char>& TwelveMegapixelJpeg() {
    static const std::vector<unsigned char> data = [] {
        jpeg_compress_struct c;
        jpeg_error_mgr e;
        // The error manager must be in place before the create call, which may already report
        // through it. The standard one exits the process on a fatal error, which is why the calls
        // below have no failure branches.
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so that is set first; the quality comes
        // after, or the defaults would replace it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 92, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<unsigned char> row(kWidth * 3);
        unsigned seed = 12345;
        while (c.next_scanline < c.image_height) {
            const int y = static_cast<int>(c.next_scanline);
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>((seed >> 16) & 15) - 8;
                row[3 * x] = static_cast<unsigned char>(std::clamp(x * 255 / kWidth + noise, 0, 255));
                row[3 * x + 1] = static_cast<unsigned char>(std::clamp(y * 255 / kHeight + noise, 0, 255));
                // Diagonal bands that rise by one every 16 pixels and wrap: x + y = 4095 gives
                // 255, and 4096 gives 0 again, before noise.
                row[3 * x + 2] = static_cast<unsigned char>(std::clamp(((x + y) / 16) % 256 + noise, 0, 255));
            }
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // The buffer and size are final only once compression has finished. The library allocated
        // the memory with malloc and leaves it to the caller, so it is copied and then freed.
        std::vector<unsigned char> out(buffer, buffer + size);
        std::free(buffer);
        return out;
    }();
    return data;
}

void LibjpegPlainDecode(benchmark::State& state) {
    const auto& data = TwelveMegapixelJpeg();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr e;
        d.err = jpeg_std_error(&e);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&d, TRUE);
        // Reading the header resets the output settings to defaults, so they are chosen after it
        // and before decompression starts.
        d.out_color_space = JCS_EXT_BGR;
        d.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            // Each read advances output_scanline, so the row address is worked out afresh; row 2
            // starts at byte 24000.
            JSAMPROW r = &pixels[static_cast<std::size_t>(d.output_scanline) * kWidth * 3];
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void TJPEGImageLoad(benchmark::State& state) {
    const auto& data = TwelveMegapixelJpeg();
    for (auto _ : state) {
        corvelane::TMemoryStream stream(std::vector<std::uint8_t>(data.begin(), data.end()));
        corvelane::TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

} // namespace

BENCHMARK(LibjpegPlainDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(TJPEGImageLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
