#pragma once
// The row kernels of the per-pixel chain, one namespace per instruction set.
// pixel_kernels.inc is compiled once for each; this header declares the
// entries and the plain parameter block they read. Nothing here is inline:
// a function with vague linkage compiled for AVX-512 could otherwise be the
// one the linker keeps for the baseline callers.

#include <cstdint>

namespace corvelane::kernels {

struct TKernelParams {
    // Posterize (identity when inactive); results reach 509 at most.
    std::int32_t PosterizeTable[256];
    // Split light applied Splitlight times (identity when inactive).
    std::int32_t SplitTable[256];
    // Solarize inverts a pixel whose mean exceeds this; INT32_MAX when inactive.
    std::int32_t SolarizeThreshold;
    std::int32_t Contrast;
    std::int32_t Lightness;
    std::int32_t Darkness;
    std::int32_t Brightness;
    bool GrayScale;
    // PicSaturation + 255, in 64 bits because it may leave the 32-bit range.
    std::int64_t SaturationFactor;
    // 255 for invert, else 0: the written value is v xor this.
    std::int32_t InvertMask;
    // Products may leave 32 bits: the full kernel computes in 64 bits.
    bool Wide;
};

// Short chain: brightness, contrast and saturation within -255 to 255, and
// invert; nothing else.
// Full chain: every step. src and dst must not overlap; noise may be null.
#define CORVELANE_DECLARE_PIXEL_KERNELS(ns)                                                                  \
    namespace ns {                                                                                           \
    void RunShortChain(const TKernelParams& p, const std::uint8_t* src, std::uint8_t* dst, int width);       \
    void RunFullChain(const TKernelParams& p, const std::uint8_t* src, const std::uint8_t* noise,            \
                      std::uint8_t* dst, int width);                                                         \
    }

CORVELANE_DECLARE_PIXEL_KERNELS(baseline)
#if defined(__x86_64__)
CORVELANE_DECLARE_PIXEL_KERNELS(avx2)
CORVELANE_DECLARE_PIXEL_KERNELS(avx512)
#endif

#undef CORVELANE_DECLARE_PIXEL_KERNELS

} // namespace corvelane::kernels
