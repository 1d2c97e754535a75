// Loading a GIF of many one-pixel frames (200,000 frames, about 3 MB) through
// TGIFImage, beside giflib's DGifSlurp of the same bytes. Loading must stay
// linear in the frame count. Goal: under 2 s.

#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "formats/gif/gif_image.h"
#include "tests/core/gif_reader/gif_test_streams.h"

namespace {

// Builds a GIF of the asked length by encoding one 1 x 1 picture and repeating its image block,
// then times two loaders on the result. The file is kept in statics together with its frame count:
// the same count returns it at once, while another count rewrites the same vector, which changes
// what earlier references see. Both benchmarks compare the loaded frame count with the one asked
// for, so a loader that stops early is reported as an error.
const std::vector<std::uint8_t>& ManyFrames(int frames) {
    static std::vector<std::uint8_t> file;
    // No real count equals -1, so the first call builds the file.
    static int made = -1;
    if (made == frames) return file;
    const std::vector<std::uint8_t> one = corvelane::testing::EncodeWithGiflib(1, 1, 1, {1}, false);
    const std::size_t start = 13 + 6; // screen descriptor and a 2-entry table
    file.assign(one.begin(), one.begin() + std::ptrdiff_t(start));
    for (int i = 0; i < frames; ++i)
        file.insert(file.end(), one.begin() + std::ptrdiff_t(start), one.end() - 1);
    // The copies leave out the last byte of the one-frame file, its trailer, because a reader
    // would stop there. One trailer closes the whole sequence.
    file.push_back(';');
    made = frames;
    return file;
}

void BM_OursManyFrames(benchmark::State& state) {
    const auto& file = ManyFrames(int(state.range(0)));
    for (auto _ : state) {
        corvelane::TMemoryStream stream(file);
        corvelane::TGIFImage gif;
        // Every frame kept, as giflib keeps them: the read's own cost is measured.
        gif.ReadLimits.MinFrameBytes = std::size_t(1) << 30;
        gif.LoadFromStream(stream);
        if (gif.Images().Count() != state.range(0)) state.SkipWithError("frames missing");
    }
    state.counters["MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_OursManyFrames)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GiflibManyFrames(benchmark::State& state) {
    const auto& file = ManyFrames(int(state.range(0)));
    struct Source {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos = 0;
    };
    for (auto _ : state) {
        Source source{&file};
        int error = 0;
        GifFileType* gif = DGifOpen(
            &source,
            [](GifFileType* g, GifByteType* out, int n) {
                auto* s = static_cast<Source*>(g->UserData);
                const int take = int(std::min<std::size_t>(std::size_t(n), s->bytes->size() - s->pos));
                std::memcpy(out, s->bytes->data() + s->pos, std::size_t(take));
                s->pos += std::size_t(take);
                return take;
            },
            &error);
        // The null test comes first, so DGifSlurp never gets a failed handle.
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount != state.range(0))
            state.SkipWithError("giflib failed");
        DGifCloseFile(gif, &error);
    }
}
BENCHMARK(BM_GiflibManyFrames)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
