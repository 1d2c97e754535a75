// Decoding the code stream of a 12-megapixel 256-colour frame into a pixel
// block made once, beside giflib's DGifGetLine on the same bytes into a
// buffer made once. Goal: ours at most 1.2x giflib.

#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "formats/gif/gif_decoder.h"
#include "tests/core/gif_reader/gif_test_streams.h"

namespace {

// Times two decoders over one synthetic frame that is encoded on first use and then shared. One
// benchmark rewinds a memory stream to the code stream and decodes the whole frame in one call;
// the other opens a giflib handle in each pass, steps to the image record and reads row by row.
// Both fetch the file before their timed loop, and both report decoded pixels as bytes, so their
// rates compare directly.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Screen descriptor and a 256-entry global table, then the image descriptor.
constexpr std::size_t kImageDataOffset = 13 + 768 + 10;

// A dithered photograph's indices: gradients with fine noise, as the export
// writes them.
const std::vector<std::uint8_t>& EncodedFrame() {
    static const std::vector<std::uint8_t> file = [] {
        std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight);
        unsigned seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Gives -4 to 3. The bits come from the middle of the state because the low bits
                // of such a generator repeat after short periods.
                const int noise = int((seed >> 16) & 7) - 4;
                // At x = 2000, y = 1500 both gradients are 127, so noise of -4 gives 123. Near
                // index 0 the clamp keeps a negative sum from wrapping round to a high index.
                pixels[std::size_t(y) * kWidth + std::size_t(x)] =
                    std::uint8_t(std::clamp((x * 255 / kWidth + y * 255 / kHeight) / 2 + noise, 0, 255));
            }
        }
        return corvelane::testing::EncodeWithGiflib(kWidth, kHeight, 8, pixels, false);
    }();
    return file;
}

void BM_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = EncodedFrame();
    corvelane::TMemoryStream stream(file);
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight);
    for (auto _ : state) {
        // Decoding moves the stream on, so each pass must return to byte 791 (13 + 768 + 10). That
        // offset holds only while the encoder puts no extension or local colour table before the
        // image data.
        stream.SetPosition(std::int64_t(kImageDataOffset));
        corvelane::DecodeGIFImageData(stream, pixels.data(), {kWidth, kHeight, false}, 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);

void BM_Giflib(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = EncodedFrame();
    struct Source {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos;
    };
    auto read = [](GifFileType* gif, GifByteType* out, int n) {
        auto* src = static_cast<Source*>(gif->UserData);
        // Near the end of the file a request is cut to what is left, so giflib sees a short count
        // instead of a read past the vector.
        const std::size_t count = std::min(std::size_t(n), src->bytes->size() - src->pos);
        std::copy_n(src->bytes->data() + src->pos, count, out);
        src->pos += count;
        return int(count);
    };
    std::vector<GifPixelType> pixels(std::size_t(kWidth) * kHeight);
    for (auto _ : state) {
        Source source{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&source, read, &error);
        GifRecordType record;
        // The record type has to be read before the descriptor, and the descriptor before any row.
        // A file that starts with an extension record would end up in the throw.
        if (DGifGetRecordType(gif, &record) != GIF_OK || record != IMAGE_DESC_RECORD_TYPE ||
            DGifGetImageDesc(gif) != GIF_OK)
            throw std::runtime_error("giflib cannot read the frame");
        for (int y = 0; y < kHeight; ++y)
            DGifGetLine(gif, pixels.data() + std::size_t(y) * kWidth, kWidth);
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Giflib)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
