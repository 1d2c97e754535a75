// The render of a 4000 x 3000 picture with brightness, contrast and
// saturation active (the three sliders), beside a plain single-threaded copy
// of the same 36 MB: the render once on one thread and once on every core,
// and the row kernel of each instruction set this processor can run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adjust/image_colorizer_engine.h"
#include "adjust/pixel_chain.h"
#include "platform/budgets.h"

namespace corvelane {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::size_t kBytes = std::size_t(3) * kWidth * kHeight;

TChainValues Sliders() {
    TChainValues v;
    v.Brightness = 40;
    v.Contrast = 60;
    v.Saturation = 80;
    return v;
}

std::vector<std::uint8_t> Pixels() {
    std::vector<std::uint8_t> p(kBytes);
    std::uint32_t s = 1;
    for (auto& b : p) {
        s = s * 1664525u + 1013904223u;
        b = std::uint8_t(s >> 24);
    }
    return p;
}

TBitmap Picture() {
    const auto pixels = Pixels();
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetWidth(kWidth);
    b.SetHeight(kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(b.ScanLine(y), pixels.data() + std::size_t(3) * kWidth * y, std::size_t(3) * kWidth);
    return b;
}

void BM_MemoryCopy(benchmark::State& state) {
    const auto src = Pixels();
    std::vector<std::uint8_t> dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

// The engine's render: state.range(0) threads, 0 for as many as the machine has.
void BM_Render(benchmark::State& state) {
    TImageColorizerEngine engine;
    engine.SetRenderThreads(int(state.range(0)));
    const TBitmap picture = Picture();
    engine.PictureOriginal().Assign(&picture);
    const TChainValues v = Sliders();
    engine.SetPicBrightness(v.Brightness);
    engine.SetPicContrast(v.Contrast);
    engine.SetPicSaturation(v.Saturation); // renders once: the adjusted copy is now its own
    for (auto _ : state)
        engine.Render();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    state.SetLabel(std::string(KernelSetName(BestKernelSet())) + ", " +
                   (state.range(0) == 0 ? std::to_string(corvelane::ProcessProcessorBudget().processors) + " threads"
                                        : std::to_string(state.range(0)) + " thread"));
}

// One kernel set over the rows on the calling thread.
void BM_ChainKernel(benchmark::State& state) {
    const auto sets = SupportedKernelSets();
    if (state.range(0) >= std::int64_t(sets.size())) {
        state.SkipWithError("kernel set not supported by this processor");
        return;
    }
    const TKernelSet set = sets[std::size_t(state.range(0))];
    const auto src = Pixels();
    std::vector<std::uint8_t> dst(kBytes);
    const TChainPlan plan(Sliders(), set);
    const std::size_t row = std::size_t(3) * kWidth;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            plan.RunRow(src.data() + row * y, nullptr, dst.data() + row * y, kWidth);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    state.SetLabel(KernelSetName(set));
}

BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainKernel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace corvelane

BENCHMARK_MAIN();
