#pragma once
// Colours as shot: a picture that embeds an ICC profile other than sRGB
// (cameras' Adobe RGB, phones' Display P3) holds numbers that mean other
// colours than the same numbers on an sRGB screen and in the files we write.
// The readers hand the embedded profile here once the pixels are decoded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

// Converts the bitmap's colours from the profile to sRGB through Little CMS
// with the perceptual intent: the pixels of a 24- or 32-bit bitmap (alpha
// kept), the colour table of an indexed one. Returns true when it converted.
// Returns false, leaving the bitmap byte for byte as it was, when the
// profile is empty, unreadable, not an RGB profile, or sRGB itself (a
// profile whose colours match sRGB's), and for other pixel formats.
bool ConvertToSRGB(TBitmap& bitmap, const std::uint8_t* icc, std::size_t size);

// Colours described by chromaticities and a tone curve rather than by an
// ICC profile (HEIF's and AVIF's nclx, a code stream's colour encoding).
struct TChromaticities {
    double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};
enum class TToneCurve {
    tcSRGB,     // sRGB's: also taken for the video curves, made for cameras rather than screens
    tcGamma22,
    tcGamma28,
    tcLinear,
};
// An ICC profile of those colours, for the load pipeline to convert like an
// embedded one; empty when it cannot be made.
std::vector<std::uint8_t> ProfileFromChromaticities(const TChromaticities& c, TToneCurve curve);

// The same conversion for readers whose pixels do not live in a TBitmap.
class TSRGBConversion {
public:
    // Samples in memory order: blue, green, red (and alpha, which is kept);
    // 16-bit samples in the machine's byte order.
    enum class TLayout { BGR8, BGRA8, BGR16 };

    // Null where ConvertToSRGB returns false: an empty, unreadable or non-RGB
    // profile, or sRGB itself.
    static std::unique_ptr<TSRGBConversion> Make(const std::uint8_t* icc, std::size_t size);
    ~TSRGBConversion();
    TSRGBConversion(const TSRGBConversion&) = delete;
    TSRGBConversion& operator=(const TSRGBConversion&) = delete;

    // Converts rows[0 .. count) of width pixels in place, large pictures on
    // several threads.
    void ConvertRows(std::uint8_t* const* rows, int count, int width, TLayout layout);
    void ConvertColours(TRGBQuad* colours, std::size_t count);

private:
    struct State;
    explicit TSRGBConversion(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace corvelane
