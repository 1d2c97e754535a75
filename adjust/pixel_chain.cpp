/*
 * Turns one render's tone and colour values into tables, factors and a threshold, then runs rows
 * through a kernel built for the processor. The constructor does all the work that depends on the
 * values alone, including the choice between the short and the full chain, and RunRow only
 * dispatches. A plan does not change once built, so the engine's row bands share one across
 * threads. The values must arrive clamped as the engine's setters leave them, since not every
 * range is checked again here.
 */
#include "adjust/pixel_chain.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "platform/arith.h"

namespace corvelane {

namespace {

// Below this magnitude every product of the chain fits 32 bits (the largest
// factor a channel meets is 382, after a posterize to 509), so the 32-bit
// kernels serve; beyond it the full chain computes in 64 bits.
constexpr std::int64_t kNarrowLimit = std::int64_t(1) << 20;

bool Narrow(std::int64_t value) {
    return value >= -kNarrowLimit && value <= kNarrowLimit;
}

// One split-light pass: round(sin(v / 255 x pi / 2) x 255), left to right.
const std::int32_t* SplitLightPass() {
    // Built once, on first use. The ends stay at 0 and 255 while the middle rises: 128 becomes
    // 181, and a second pass takes 181 to 229.
    static const auto table = [] {
        struct Table {
            std::int32_t v[256];
        } t{};
        for (int v = 0; v < 256; ++v)
            t.v[v] = RoundHalfEven(std::sin(double(v) / 255.0 * std::numbers::pi / 2.0) * 255.0);
        return t;
    }();
    return table.v;
}

} // namespace

const char* KernelSetName(TKernelSet set) {
    switch (set) {
    case TKernelSet::AVX512:
        return "AVX-512";
    case TKernelSet::AVX2:
        return "AVX2";
    case TKernelSet::Baseline:
        break;
    }
    return "baseline";
}

std::vector<TKernelSet> SupportedKernelSets() {
    std::vector<TKernelSet> sets{TKernelSet::Baseline};
#if defined(__x86_64__)
    // Fills the feature data the checks below read, which may not be ready if this runs during
    // static initialisation.
    __builtin_cpu_init();
#if defined(__clang__) && __clang_major__ < 15
    // clang before 15 (the fuzz build's) knows no level names: the levels'
    // features one by one, those the kernels' instruction sets rest on.
    const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl");
#else
    const bool v3 = __builtin_cpu_supports("x86-64-v3");
    const bool v4 = __builtin_cpu_supports("x86-64-v4");
#endif
    // Weakest set first: BestKernelSet takes the last entry.
    if (v3) sets.push_back(TKernelSet::AVX2);
    if (v4) sets.push_back(TKernelSet::AVX512);
#endif
    return sets;
}

TKernelSet BestKernelSet() {
    static const TKernelSet best = SupportedKernelSets().back();
    return best;
}

// A value added to TChainValues must be tested here too, or the engine would share the source's
// pixels and skip the new step.
bool IsIdentityChain(const TChainValues& v) {
    return v.Posterize == 0 && v.Solorize == 0 && v.Contrast == 0 && v.Lightness == 0 && v.Darkness == 0 &&
           v.Brightness == 0 && v.Splitlight == 0 && !v.GrayScale && v.Saturation == 0 && !v.Invert;
}

TChainPlan::TChainPlan(const TChainValues& values, TKernelSet set) : params_{}, set_(set) {
#if !defined(__x86_64__)
    set_ = TKernelSet::Baseline;
#endif
    for (int v = 0; v < 256; ++v) {
        params_.PosterizeTable[v] = v;
        params_.SplitTable[v] = v;
    }
    if (values.Posterize > 0) {
        // round(v / P) is 0 once P exceeds 510, so the product stays small.
        const double step = values.Posterize;
        // With P = 100, 130 becomes 100 and 255 becomes 300, so an entry can exceed 255 and must
        // not index SplitTable unclamped.
        for (int v = 0; v < 256; ++v)
            params_.PosterizeTable[v] =
                std::int32_t(std::int64_t(RoundHalfEven(double(v) / step)) * values.Posterize);
    }
    const std::int32_t* pass = SplitLightPass();
    // Each round maps the previous round's results, which stay within 0 to 255 and so remain valid
    // indices.
    for (int k = 0; k < values.Splitlight; ++k)
        for (int v = 0; v < 256; ++v)
            params_.SplitTable[v] = pass[params_.SplitTable[v]];

    // A Solorize of 55 gives 200, so only pixels with a mean above 200 are inverted. Posterize
    // wins if both are set.
    params_.SolarizeThreshold = values.Posterize == 0 && values.Solorize != 0
                                    ? 255 - values.Solorize
                                    : std::numeric_limits<std::int32_t>::max();
    params_.Contrast = values.Contrast;
    params_.Lightness = values.Lightness;
    params_.Darkness = values.Darkness;
    params_.Brightness = values.Brightness;
    params_.GrayScale = values.GrayScale;
    // Widened before the addition, which could overflow 32 bits for a huge Saturation. Grey takes
    // the neutral 255, so a leftover Saturation cannot force wide arithmetic.
    params_.SaturationFactor = values.GrayScale ? 255 : std::int64_t(values.Saturation) + 255;
    params_.InvertMask = values.Invert ? 255 : 0;
    // Brightness is not tested because its setter keeps it within -255 to 255.
    params_.Wide = !(Narrow(values.Contrast) && Narrow(values.Lightness) && Narrow(values.Darkness) &&
                     Narrow(params_.SaturationFactor));

    // The sliders' adjustments alone, within the sliders' range.
    shortChain_ = values.Posterize == 0 && values.Solorize == 0 && values.Lightness == 0 &&
                  values.Darkness == 0 && values.Splitlight == 0 && !values.GrayScale &&
                  values.Contrast >= -255 && values.Contrast <= 255 && values.Saturation <= 255;
}

void TChainPlan::RunRow(const std::uint8_t* src, const std::uint8_t* noise, std::uint8_t* dst,
                        int width) const {
    struct Kernels {
        decltype(&kernels::baseline::RunShortChain) shortChain;
        decltype(&kernels::baseline::RunFullChain) fullChain;
    };
    static constexpr Kernels table[] = {
        {kernels::baseline::RunShortChain, kernels::baseline::RunFullChain},
#if defined(__x86_64__)
        {kernels::avx2::RunShortChain, kernels::avx2::RunFullChain},
        {kernels::avx512::RunShortChain, kernels::avx512::RunFullChain},
#endif
    };
    // The table's order must match TKernelSet's; elsewhere than x86-64 the constructor forces
    // index 0, the only entry.
    const Kernels& k = table[static_cast<int>(set_)];
    // The short kernel has no noise parameter, so a noise row takes the full chain whatever the
    // values.
    if (shortChain_ && noise == nullptr)
        k.shortChain(params_, src, dst, width);
    else
        k.fullChain(params_, src, noise, dst, width);
}

} // namespace corvelane
