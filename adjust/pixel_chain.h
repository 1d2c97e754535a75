#pragma once
// The per-pixel chain of the adjustable picture: posterize, solarize, the
// additive stage (noise, contrast, lightness, darkness, brightness summed and
// clamped once), split light, grey, saturation, invert.
//
// Everything that depends on the property values alone is worked out once
// per render into a TChainPlan; a row then runs through one kernel that is
// free of branches, so that the compiler vectorises it. The kernels are built
// once per instruction set (baseline x86-64, AVX2, AVX-512) and the best one
// the processor supports is picked at run time. Every kernel gives the same
// bytes: the floating-point steps are never contracted into fused
// multiply-adds, and the tests hold each kernel to a plain reference.

#include <cstdint>
#include <vector>

#include "adjust/pixel_kernels.h"

namespace corvelane {

// The stored property values the chain reads (already clamped by the setters).
struct TChainValues {
    std::int32_t Posterize = 0;
    std::int32_t Solorize = 0;
    std::int32_t Contrast = 0;
    std::int32_t Lightness = 0;
    std::int32_t Darkness = 0;
    std::int32_t Brightness = 0;
    std::int32_t Splitlight = 0;
    bool GrayScale = false;
    std::int32_t Saturation = 0;
    bool Invert = false;
};

// Whether every value is the one that leaves a pixel as it is (all sliders
// at 0, no switch on): the chain then copies its source byte for byte.
bool IsIdentityChain(const TChainValues& values);

enum class TKernelSet { Baseline, AVX2, AVX512 };

const char* KernelSetName(TKernelSet set);
// The kernel sets this processor can run, baseline first.
std::vector<TKernelSet> SupportedKernelSets();
// The best of SupportedKernelSets(), which the render uses.
TKernelSet BestKernelSet();

// One render's worth of precomputed chain: tables, thresholds and the kernel.
class TChainPlan {
public:
    // set must be one of SupportedKernelSets().
    explicit TChainPlan(const TChainValues& values, TKernelSet set = BestKernelSet());

    // Runs width pixels of 24-bit row src (blue, green, red) into dst. noise
    // holds the noise field's row in the same layout, or is null for none.
    // src and dst must not overlap.
    void RunRow(const std::uint8_t* src, const std::uint8_t* noise, std::uint8_t* dst, int width) const;

    // Which kernel shape RunRow takes, for tests and benchmarks: the short
    // chain serves rows without noise when only the sliders' steps are on.
    bool UsesShortChain() const { return shortChain_; }
    bool UsesWideArithmetic() const { return params_.Wide; }
    TKernelSet KernelSet() const { return set_; }

private:
    kernels::TKernelParams params_;
    bool shortChain_ = false;
    TKernelSet set_;
};

} // namespace corvelane
