#pragma once
// The choices of one save, passed with it to the writer: nothing here is
// process-wide. Questions a save may raise are asked by the interface
// before it starts, and their answers travel here.

#include <optional>

namespace corvelane {

// How a JPEG stores its two colour-difference planes: at half size both
// ways (4:2:0), or at full size (4:4:4).
enum class TChromaSubsampling {
    csByQuality, // 4:2:0 below kFullChromaQuality, 4:4:4 from there up
    cs420,
    cs444,
};

// How a TIFF stores its strips: tcNone is the program's own uncompressed
// layout; LZW and deflate are written through libtiff.
enum class TTiffCompression {
    tcNone,
    tcLzw,
    tcDeflate,
};

// The lossy writers' quality scale.
inline constexpr int kLowestQuality = 1;
inline constexpr int kHighestQuality = 100;
inline constexpr int kDefaultQuality = 90;
// From this quality up a JPEG keeps its colours at full size: at high
// quality, halved colour planes are the visible loss.
inline constexpr int kFullChromaQuality = 90;
inline constexpr int kLowestPngLevel = 0;
inline constexpr int kHighestPngLevel = 9;

struct TSaveOptions {
    // For a writer that cannot store 1- or 4-bit pixels (TGA): true converts
    // them to 256 colours and writes them; false ends the save with the
    // silent EAbort, leaving the file being saved as it was.
    bool ConvertLowDepth = true;
    // JPEG, WebP, AVIF and JPEG XL: the quality, kLowestQuality to
    // kHighestQuality; none: kDefaultQuality.
    std::optional<int> Quality;
    // WebP, AVIF and JPEG XL: the exact pixels instead of a lossy picture.
    bool Lossless = false;
    // JPEG only.
    TChromaSubsampling Chroma = TChromaSubsampling::csByQuality;
    bool Progressive = false;
    // PNG's deflate level, kLowestPngLevel to kHighestPngLevel; none: the
    // writer's own setting.
    std::optional<int> PngLevel;
    // TIFF only.
    TTiffCompression TiffCompression = TTiffCompression::tcNone;

    int QualityOrDefault() const { return Quality.value_or(kDefaultQuality); }
};

// The options of a lossless save, which the WebP and JPEG XL classes use
// when no export row gives them others.
inline TSaveOptions LosslessSaveOptions() {
    TSaveOptions options;
    options.Lossless = true;
    return options;
}

} // namespace corvelane
