#pragma once
// The TIFF reader's pixel decoding. Most files take the sample path: strips
// or tiles decoded by libtiff's codecs, their samples unpacked and turned into
// an 8-bit picture here, which reads what libtiff's RGBA interface refuses but
// files hold: unsigned samples of every depth from 1 to 32 bits and 64
// (palettes up to 16), signed samples of 8 to 32 bits and 64, 16-, 24-, 32-
// and 64-bit floating point. Colour models only libtiff converts go through
// that RGBA interface.

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "platform/graphics.h"

namespace corvelane::tiff_detail {

enum class SampleKind { Unsigned, Signed, Float };
enum class AlphaKind { None, Straight, Premultiplied };
enum class GreyRange {
    Depth,   // as every other sample: by its depth, or floating point's [floatLow, floatHigh]
    Stated,  // from [greyLow, greyHigh]
    Picture, // from the lowest to the highest grey value of the picture
};

// The fields of the first directory that decide how its pixels are read.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    SampleKind kind = SampleKind::Unsigned;
    AlphaKind alpha = AlphaKind::None;
    std::uint16_t alphaSample = 0; // index of the alpha sample within a pixel
    double floatLow = 0.0;         // floating-point samples map [floatLow, floatHigh] onto 0..255
    double floatHigh = 1.0;
    // Integer grey of 32 or 64 bits seldom fills its type: its grey sample
    // maps the range SMin/SMaxSampleValue state, or else the picture's own.
    // Floating-point grey without a stated range may take its own too.
    GreyRange greyRange = GreyRange::Depth;
    double greyLow = 0.0; // GreyRange::Stated: [greyLow, greyHigh] onto 0..255
    double greyHigh = 0.0;
};

enum class Path {
    Samples, // read here, strip by strip or tile by tile
    Rgba,    // colour models only libtiff converts (YCbCr, CIE L*a*b*, LogLuv)
};

// Reads the directory's fields. Returns the path that reads the pixels, or
// throws EInvalidGraphic: tiff_msg::Invalid when the fields contradict each
// other, a message saying what is not supported otherwise.
Path DescribeLayout(TIFF* tif, TiffLayout& layout);

// Both paths give `picture` its pixels, rows in stored order (the
// orientation tag not applied): 24 bits, 32 with alpha. Throws
// EInvalidGraphic when a piece is short or does not decode; `firstError` is
// where libtiff's error handler keeps its first message.
void ReadSamples(TIFF* tif, const TiffLayout& layout, TBitmap& picture, const std::string& firstError);
void ReadRgba(TIFF* tif, const TiffLayout& layout, TBitmap& picture, const std::string& firstError);

// The message for pixels libtiff failed to decode: its LZW decoder speaks of
// codes and tables ("Using code not yet in table"); the rest is a broken file.
[[noreturn]] void DecodeFailed(const TiffLayout& layout, const std::string& firstError);

} // namespace corvelane::tiff_detail
