// The sample layouts users' TIFF files hold, written by libtiff itself:
// depths from 1 to 64 bits, signed and floating-point samples, CMYK,
// palettes, planes, tiles, alpha, the eight orientations, and what the
// reader refuses with a message that says what it does not support.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

#include "formats/tiff/tiff_graphic.h"
#include "platform/colour_profile.h"
#include "platform/exceptions.h"
#include "platform/orientation.h"
#include "raster_test_support.h"
#include "tests/core/platform/icc_profiles.h"

// The cases name only the fields that differ from a plain 8-bit grey file;
// GCC warns of every field a designated initializer leaves out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvelane::test {
namespace {

// Writes small TIFF files with libtiff, reads them back and compares the pixels with colours
// worked out here from the stored samples. A TiffSpec describes the layout, WriteTiff packs a flat
// list of sample values into a file of that layout by way of PutSample, and a LayoutCase adds the
// function that gives a pixel's expected colour, which ExpectPixels applies. Later tests use the
// same writer for refused layouts, patched tile sizes, orientations and embedded profiles. The
// cases fill a TiffSpec with designated initializers, so these must follow the order in which its
// fields are declared.
struct TiffSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 2;
    std::uint16_t bits = 8;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0;         // tiles of tile x tile pixels when set, strips otherwise
    std::uint32_t rowsPerStrip = 1; // several strips unless a case says otherwise
    std::vector<std::uint16_t> extra;
    std::uint16_t orientation = 0;                       // 0: no tag
    std::uint16_t inkSet = 0;                            // 0: no tag
    std::function<std::uint16_t(std::size_t)> colourMap; // entry i of red, green, blue one after the other
    double minValue = 0, maxValue = 0;                   // SMin/SMaxSampleValue when they differ
    std::vector<std::uint8_t> icc;
    bool bigEndian = false;      // libtiff swaps the samples as it writes them
    std::uint16_t predictor = 0; // 0: no tag
};

// The bits of v in a floating-point format of one sign bit, `exponent` and
// `fraction` bits (IEEE 754's layout at that size), for values it holds exactly.
std::uint64_t SmallFloatBits(double v, int exponent, int fraction) {
    // signbit rather than v < 0, so that a negative zero keeps its sign.
    const std::uint64_t sign = std::signbit(v) ? 1 : 0;
    // The exponent with all bits set, kept for infinities and NaN: 31 for 5 bits, which makes the
    // bias 15, and 127 for 7 bits, which makes it 63.
    const std::uint64_t top = (std::uint64_t(1) << exponent) - 1;
    const int bias = int(top >> 1);
    std::uint64_t e = 0, f = 0;
    if (std::isnan(v)) {
        // Any fraction but zero makes a NaN; a zero fraction would read as infinity.
        e = top, f = 1;
    } else if (std::isinf(v)) {
        e = top;
    } else if (v != 0) {
        int k = 0;
        const double m = std::frexp(std::fabs(v), &k); // |v| = m * 2^k, m in [0.5, 1)
        if (k - 1 + bias <= 0) {                       // subnormal
            // Subnormal numbers have exponent 0 and count in steps of 2^(1 - bias - fraction). At
            // 16 bits the step is 2^-24, so 48 * 2^-24 is stored as the fraction 48.
            f = std::uint64_t(std::ldexp(std::fabs(v), bias - 1 + fraction));
        } else {
            // The format wants 1.f times a power of two where frexp gives m below 1, hence 2 * m
            // and k - 1. For 0.25, m is 0.5 and k is -1, so e is -2 + 15 = 13 and the fraction is
            // 0.
            e = std::uint64_t(k - 1 + bias);
            f = std::uint64_t(std::ldexp(2 * m - 1, fraction));
        }
    }
    // Shifts bind tighter than |, so the three parts land side by side: at 16 bits the sign in bit
    // 15, the exponent from bit 10.
    return sign << (exponent + fraction) | e << fraction | f;
}

// An integer sample's bits: two's complement when negative.
std::uint64_t IntegerBits(double v) {
    // Converting a negative double straight to an unsigned type is undefined, hence the step
    // through int64_t. Positive values go directly, because 64-bit samples can exceed what int64_t
    // holds.
    return v < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) : static_cast<std::uint64_t>(v);
}

// Stores one sample of `bits` bits at sample position `index` of a packed row.
void PutSample(std::uint8_t* row, std::size_t index, const TiffSpec& s, double v) {
    std::uint64_t n = 0;
    // All formats but floating point are stored as integers, complex ones included. A
    // floating-point depth with no branch below, such as 8 bits, stores zeros, which does for a
    // file that the reader is to refuse.
    if (s.format != SAMPLEFORMAT_IEEEFP)
        n = IntegerBits(v);
    else if (s.bits == 16)
        n = SmallFloatBits(v, 5, 10);
    else if (s.bits == 24)
        n = SmallFloatBits(v, 7, 16);
    else if (s.bits == 32)
        n = std::bit_cast<std::uint32_t>(float(v));
    else if (s.bits == 64)
        n = std::bit_cast<std::uint64_t>(v);
    if (s.bits % 8 != 0) { // packed from the high bit of each byte
        for (int b = 0; b < s.bits; ++b) {
            const std::size_t bit = index * s.bits + std::size_t(b);
            // Bits are only ever set, never cleared, so the row must start out as zeros. With
            // 2-bit samples, value 2 at index 3 sets bit 6 of the row, which is 0x02 in the first
            // byte.
            if ((n >> (s.bits - 1 - b)) & 1) row[bit / 8] |= std::uint8_t(0x80 >> bit % 8);
        }
        return;
    }
    std::uint8_t bytes[8] = {};
    // Only the low bits / 8 bytes are copied below, so the sign extension of a negative sample
    // falls away: -1 at 16 bits is FF FF.
    std::memcpy(bytes, &n, 8); // little-endian host: libtiff swaps for big-endian files
    std::memcpy(row + index * s.bits / 8, bytes, s.bits / 8);
}

// A file written by libtiff from `values`, the samples of every pixel in
// stored order (samples of a pixel together, whatever the planar configuration).
std::vector<std::uint8_t> WriteTiff(const TiffSpec& s, const std::vector<double>& values) {
    // Sets the tags, packs the samples into one buffer per plane, cuts these into tiles or strips,
    // and returns the closed file's bytes. `values` must hold width * height * samples numbers.
    ScratchDir dir("-layouts");
    const std::string name = dir.File("l.tif");
    // In libtiff's open modes the second letter is the byte order, b for big-endian and l for
    // little-endian, not fopen's binary mode.
    TIFF* tif = TIFFOpen(name.c_str(), s.bigEndian ? "wb" : "wl");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    // The depth and the sample count go before the extra samples and the colour map, whose lengths
    // libtiff checks or works out from them.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.format);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    if (!s.extra.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(s.extra.size()), s.extra.data());
    if (s.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    // The predictor belongs to the codec: libtiff knows the tag only once the compression has been
    // set.
    if (s.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
    if (s.inkSet) TIFFSetField(tif, TIFFTAG_INKSET, s.inkSet);
    // Equal limits mean no stated range; both tags are then left out and the reader has to find
    // its own scale.
    if (s.minValue != s.maxValue) {
        TIFFSetField(tif, TIFFTAG_SMINSAMPLEVALUE, s.minValue);
        TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, s.maxValue);
    }
    if (!s.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(s.icc.size()), s.icc.data());
    // The default subsampling shares chroma between 2 x 2 pixels. With 1 x 1 every pixel has its
    // own three samples and rows pack as they do for RGB.
    if (s.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    std::vector<std::uint16_t> map;
    if (s.colourMap) {
        // One entry for each index and colour: 4 bits give 16 per colour, with green starting at
        // entry 16 and blue at 32.
        const std::size_t n = std::size_t(1) << s.bits;
        map.resize(3 * n);
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = s.colourMap(i);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    // Separate planes hold one sample per pixel each; otherwise a single plane holds them all.
    const std::uint32_t planes = separate ? s.samples : 1;
    const std::uint32_t perPiece = separate ? 1 : s.samples;
    // Rows are rounded up to whole bytes: 5 pixels of three 2-bit samples are 30 bits and take 4
    // bytes.
    const std::size_t rowBytes = (std::size_t(s.width) * perPiece * s.bits + 7) / 8;
    // Each plane as packed rows.
    std::vector<std::vector<std::uint8_t>> image(planes, std::vector<std::uint8_t>(rowBytes * s.height));
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x)
            for (std::uint32_t c = 0; c < s.samples; ++c) {
                const double v = values[(std::size_t(y) * s.width + x) * s.samples + c];
                const std::uint32_t plane = separate ? c : 0;
                // The sample's place in its row. Sample 1 of pixel 2 in an RGB picture is at 2 * 3
                // + 1 = 7 when samples lie together, and at 2 in the second plane.
                const std::size_t index = separate ? x : std::size_t(x) * s.samples + c;
                PutSample(image[plane].data() + y * rowBytes, index, s, v);
            }
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
        // No rounding up is needed while tile sides are multiples of 16: 16 samples of any depth
        // fill a whole number of bytes. The same holds for `from`, as tx moves by whole tiles.
        const std::size_t tileRow = std::size_t(s.tile) * perPiece * s.bits / 8;
        std::vector<std::uint8_t> tile(tileRow * s.tile);
        for (std::uint32_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t ty = 0; ty < s.height; ty += s.tile)
                for (std::uint32_t tx = 0; tx < s.width; tx += s.tile) {
                    // The buffer serves for all the tiles; without this, one cut by the picture's
                    // edge would carry samples of the tile before it.
                    std::fill(tile.begin(), tile.end(), std::uint8_t(0));
                    const std::size_t from = std::size_t(tx) * perPiece * s.bits / 8;
                    // Rows below the picture are left out, and the min below does the same for
                    // columns. With 8-bit RGB 37 pixels wide, the third 16-pixel tile gets 111 -
                    // 96 = 15 bytes, which is 5 pixels.
                    for (std::uint32_t r = 0; r < s.tile && ty + r < s.height; ++r)
                        std::memcpy(tile.data() + r * tileRow,
                                    image[plane].data() + (ty + r) * rowBytes + from,
                                    std::min(tileRow, rowBytes - from));
                    // A tile is numbered by its plane as well as its position; with samples
                    // together the plane is 0.
                    TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, plane), tile.data(),
                                         tmsize_t(tile.size()));
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        for (std::uint32_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < s.height; y += s.rowsPerStrip) {
                // The last strip may be shorter: 3 rows in strips of 2 make one of 2 and one of 1.
                const std::uint32_t rows = std::min(s.rowsPerStrip, s.height - y);
                TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, plane),
                                      image[plane].data() + y * rowBytes, tmsize_t(rows * rowBytes));
            }
    }
    // Closing writes the directory, so the file is complete only after this.
    TIFFClose(tif);
    return ReadFileBytes(name);
}

using Rgba = std::array<int, 4>; // red, green, blue, alpha (255 without an alpha channel)

// 16 bits to 8 by rounding: 65535 / 255 is 257, so 32767 gives 127 and 32896 gives 128.
int Scale16(double v) {
    return int(std::lround(v * 255.0 / 65535.0));
}
int Unit(double v) { // 0..1 onto 0..255, clamped
    // NaN is caught first: clamp would let it through, and lround has no defined result for it. It
    // shows as black.
    return std::isnan(v) ? 0 : int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// One file and what it must look like. `expected` gets a pointer to the first sample of a pixel,
// and `tolerance` is the largest difference allowed in a channel, 0 meaning exact.
struct LayoutCase {
    const char* name;
    TiffSpec spec;
    std::vector<double> values; // the samples of width x height pixels
    std::function<Rgba(const double*)> expected;
    int tolerance = 0;
};

// The size is asserted first, since the loops below read the picture over the size in the case's
// spec. A failed ASSERT leaves this function only; the test that called it goes on.
void ExpectPixels(const TTIFFGraphic& g, const LayoutCase& c) {
    ASSERT_EQ(g.Width(), int(c.spec.width));
    ASSERT_EQ(g.Height(), int(c.spec.height));
    // The picture's own format decides the bytes per pixel. If an alpha channel went missing, the
    // 255 put in its place would still differ from any case that expects less.
    const bool alpha = g.PixelFormat() == TPixelFormat::pf32bit;
    for (std::uint32_t y = 0; y < c.spec.height; ++y)
        for (std::uint32_t x = 0; x < c.spec.width; ++x) {
            const Rgba want = c.expected(&c.values[(std::size_t(y) * c.spec.width + x) * c.spec.samples]);
            const std::uint8_t* p = g.ScanLine(int(y)) + x * (alpha ? 4 : 3);
            // The bitmap stores blue, green, red; the order is turned round here.
            const Rgba got{p[2], p[1], p[0], alpha ? p[3] : 255};
            for (int i = 0; i < 4; ++i)
                ASSERT_LE(std::abs(got[i] - want[i]), c.tolerance)
                    << "pixel " << x << "," << y << " channel " << i << ": " << got[i] << " for " << want[i];
        }
}

// Evenly spaced samples, running across the samples of a pixel as well as from pixel to pixel. A
// negative step runs down: 24 values from 65535 by -2711 end at 3182.
std::vector<double> Ramp(std::size_t n, double first, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = first + step * double(i);
    return v;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cases are used after this function has returned, so the functions stored in them capture
// what they need by value.
std::vector<LayoutCase> LayoutCases() {
    const auto grey16 = [](const double* s) {
        return Rgba{Scale16(s[0]), Scale16(s[0]), Scale16(s[0]), 255};
    };
    const auto rgb16 = [](const double* s) { return Rgba{Scale16(s[0]), Scale16(s[1]), Scale16(s[2]), 255}; };
    const auto cmyk = [](double full) {
        return [full](const double* s) {
            // Ink and black each take their share of the light away. The first pixel of the 8-bit
            // case is 3, 11, 19, 27, so its red is 255 * (252 / 255) * (228 / 255), or 225.
            const auto ink = [&](double c) {
                return int(std::lround(255.0 * (1 - c / full) * (1 - s[3] / full)));
            };
            return Rgba{ink(s[0]), ink(s[1]), ink(s[2]), 255};
        };
    };
    const auto map16 = [](std::size_t i) { return std::uint16_t((i * 7919 + 12345) & 0xFFFF); };
    const auto looked = [map16](double index) {
        const auto i = std::size_t(index);
        // The map lists all reds, then all greens, then all blues, 65536 of each; a colour is the
        // high byte of its 16-bit entry.
        return Rgba{map16(i) >> 8, map16(65536 + i) >> 8, map16(2 * 65536 + i) >> 8, 255};
    };
    std::vector<LayoutCase> cases;
    // Tells rounding from taking the high byte: 1000 scales to 3.89 and must give 4, where its
    // high byte is 3.
    cases.push_back({"16-bit grey", {.bits = 16}, {0, 128, 32767, 32896, 65535, 1000, 50000, 65534}, grey16});
    cases.push_back({"16-bit RGB",
                     {.bits = 16, .samples = 3, .photometric = PHOTOMETRIC_RGB},
                     Ramp(24, 17, 2789),
                     rgb16});
    cases.push_back({"16-bit RGB in planes, LZW",
                     {.bits = 16,
                      .samples = 3,
                      .photometric = PHOTOMETRIC_RGB,
                      .planar = PLANARCONFIG_SEPARATE,
                      .compression = COMPRESSION_LZW},
                     Ramp(24, 65535, -2711),
                     rgb16});
    cases.push_back({"8-bit CMYK",
                     {.samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .inkSet = INKSET_CMYK},
                     Ramp(32, 3, 8),
                     cmyk(255),
                     1});
    // This file has no ink set tag; four separated samples must be read as CMYK all the same.
    cases.push_back({"16-bit CMYK",
                     {.bits = 16, .samples = 4, .photometric = PHOTOMETRIC_SEPARATED},
                     Ramp(32, 100, 2000),
                     cmyk(65535),
                     1});
    // A row is 30 bits, so the second one starts on a new byte after two unused bits. 255 / 3 is
    // 85, the step between the four levels.
    cases.push_back(
        {"2-bit RGB",
         {.width = 5, .bits = 2, .samples = 3, .photometric = PHOTOMETRIC_RGB},
         {0, 1, 2, 3, 3, 2, 1, 0, 1, 2, 3, 0, 0, 0, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 3, 1, 2, 0, 2},
         [](const double* s) {
             return Rgba{int(s[0]) * 85, int(s[1]) * 85, int(s[2]) * 85, 255};
         }});
    // 255 / 15 is 17. A row of nine 4-bit samples ends in the middle of a byte.
    cases.push_back({"4-bit RGB",
                     {.width = 3, .bits = 4, .samples = 3, .photometric = PHOTOMETRIC_RGB},
                     {0, 15, 7, 8, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 9, 0, 15},
                     [](const double* s) {
                         return Rgba{int(s[0]) * 17, int(s[1]) * 17, int(s[2]) * 17, 255};
                     }});
    cases.push_back({"16-bit palette",
                     {.bits = 16, .photometric = PHOTOMETRIC_PALETTE, .colourMap = map16},
                     {0, 1, 255, 256, 4097, 40000, 65534, 65535},
                     [looked](const double* s) { return looked(s[0]); }});
    // No entry reaches 256, so the map must be taken as holding 8-bit values; the high bytes would
    // all be 0. Index 15 gives 75, 155, 235.
    cases.push_back({"4-bit palette of 8-bit values",
                     {.bits = 4,
                      .photometric = PHOTOMETRIC_PALETTE,
                      .colourMap = [](std::size_t i) { return std::uint16_t(i * 5 % 256); }},
                     {0, 15, 1, 14, 2, 13, 3, 12},
                     [](const double* s) {
                         const int i = int(s[0]);
                         return Rgba{i * 5 % 256, (16 + i) * 5 % 256, (32 + i) * 5 % 256, 255};
                     }});
    // Five of the eight samples lie in 0..1, so the picture is not stretched to its own range: -1
    // is black, 2 is white. The heights further down are the opposite case.
    cases.push_back({"32-bit float grey",
                     {.bits = 32, .format = SAMPLEFORMAT_IEEEFP},
                     {0.0, 0.25, 0.5, 1.0, -1.0, 2.0, kNaN, 0.999},
                     [](const double* s) {
                         return Rgba{Unit(s[0]), Unit(s[0]), Unit(s[0]), 255};
                     },
                     1});
    // The ramp runs from -2.5 to 2.1 and passes the stated range at both ends, where it is
    // clamped. A sample of -0.5 is 1.5 / 4 of the way and gives 96.
    cases.push_back({"32-bit float RGB with a stated range, deflate",
                     {.bits = 32,
                      .samples = 3,
                      .photometric = PHOTOMETRIC_RGB,
                      .format = SAMPLEFORMAT_IEEEFP,
                      .compression = COMPRESSION_ADOBE_DEFLATE,
                      .minValue = -2,
                      .maxValue = 2},
                     Ramp(24, -2.5, 0.2),
                     [](const double* s) {
                         const auto u = [](double v) { return Unit((v + 2) / 4); };
                         return Rgba{u(s[0]), u(s[1]), u(s[2]), 255};
                     },
                     1});
    cases.push_back({"16-bit RGB, big-endian",
                     {.bits = 16, .samples = 3, .photometric = PHOTOMETRIC_RGB, .bigEndian = true},
                     Ramp(24, 1234, 2603),
                     rgb16});
    cases.push_back({"32-bit float grey, big-endian",
                     {.bits = 32, .format = SAMPLEFORMAT_IEEEFP, .bigEndian = true},
                     Ramp(8, 0.05, 0.13),
                     [](const double* s) {
                         return Rgba{Unit(s[0]), Unit(s[0]), Unit(s[0]), 255};
                     },
                     1});
    cases.push_back({"64-bit float grey",
                     {.bits = 64, .format = SAMPLEFORMAT_IEEEFP},
                     {0.0, 0.1, 0.2, 0.3, 0.6, 0.7, 0.8, 1.0},
                     [](const double* s) {
                         return Rgba{Unit(s[0]), Unit(s[0]), Unit(s[0]), 255};
                     },
                     1});
    // Signed samples in order from the most negative (black) to the most positive (white).
    for (int bits : {8, 16, 32}) {
        const double low = -std::ldexp(1.0, bits - 1);
        // At 8 bits the range is -128 to 127, so -1 gives 127 and 0 gives 128. Both ends are among
        // the samples, which keeps the 32-bit case on the full scale although grey of that depth
        // is mapped by the picture's own range.
        const double high = std::ldexp(1.0, bits - 1) - 1;
        cases.push_back({bits == 8    ? "8-bit signed grey"
                         : bits == 16 ? "16-bit signed grey"
                                      : "32-bit signed grey",
                         {.bits = std::uint16_t(bits), .format = SAMPLEFORMAT_INT},
                         {low, low / 2, -1, 0, 1, high / 2, high, -3},
                         [low, high](const double* s) {
                             const int v = int(std::lround((s[0] - low) * 255.0 / (high - low)));
                             return Rgba{v, v, v, 255};
                         },
                         1});
    }
    cases.push_back(
        {"16-bit signed RGB",
         {.bits = 16, .samples = 3, .photometric = PHOTOMETRIC_RGB, .format = SAMPLEFORMAT_INT},
         Ramp(24, -32768, 2849),
         [](const double* s) {
             // Adding 32768 moves the signed range onto 0..65535, which puts the most negative
             // sample at black.
             return Rgba{Scale16(s[0] + 32768), Scale16(s[1] + 32768), Scale16(s[2] + 32768), 255};
         }});
    cases.push_back({"32-bit unsigned grey",
                     {.bits = 32},
                     {0, 65536, 1u << 31, 4294967295.0, 123456789, 3e9, 1e9, 16777216},
                     [](const double* s) {
                         const int v = int(std::lround(s[0] * 255.0 / 4294967295.0));
                         return Rgba{v, v, v, 255};
                     },
                     1});
    // Eleven pixels end a row inside its second byte, so the spare bits there must be skipped. A
    // set bit is black.
    cases.push_back({"1-bit white is zero",
                     {.width = 11, .bits = 1, .photometric = PHOTOMETRIC_MINISWHITE},
                     {0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0},
                     [](const double* s) {
                         const int v = s[0] != 0 ? 0 : 255;
                         return Rgba{v, v, v, 255};
                     }});
    // Unassociated alpha leaves the grey as stored: the first pixel is grey 300 with alpha 4300,
    // and neither changes the other.
    cases.push_back({"16-bit grey with alpha",
                     {.bits = 16, .samples = 2, .extra = {EXTRASAMPLE_UNASSALPHA}},
                     Ramp(16, 300, 4000),
                     [](const double* s) {
                         return Rgba{Scale16(s[0]), Scale16(s[0]), Scale16(s[0]), Scale16(s[1])};
                     }});
    // Associated alpha: the colours were multiplied by it, the bitmap's alpha is straight.
    cases.push_back(
        {"16-bit RGBA, associated alpha",
         {.bits = 16, .samples = 4, .photometric = PHOTOMETRIC_RGB, .extra = {EXTRASAMPLE_ASSOCALPHA}},
         {0,   0,   0,   0,     1000, 2000,  3000,  4000,  32768, 0, 16384, 32768, 65535, 65535, 0,    65535,
          100, 200, 300, 60000, 500,  10000, 20000, 40000, 0,     0, 0,     65535, 7000,  8000,  9000, 65535},
         [](const double* s) {
             // Divides the alpha out again: 1000 with an alpha of 4000 stands for 16383.75 and
             // gives 64. With alpha 0 there is nothing to divide by and the colour is black.
             const auto c = [&](double v) { return s[3] == 0 ? 0 : Scale16(v * 65535.0 / s[3]); };
             return Rgba{c(s[0]), c(s[1]), c(s[2]), Scale16(s[3])};
         },
         1});
    // Inks marked signed hold their amounts all the same: the bytes as stored.
    cases.push_back({"8-bit signed CMYK is read as stored",
                     {.samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .format = SAMPLEFORMAT_INT},
                     Ramp(32, -128, 8),
                     [cmyk](const double* s) {
                         // Turns the signed values back into the bytes in the file: -120 was
                         // written as 136.
                         double stored[4];
                         for (int i = 0; i < 4; ++i)
                             stored[i] = s[i] < 0 ? s[i] + 256 : s[i];
                         return cmyk(255)(stored);
                     },
                     1});
    // Grey of 32 or 64 bits: the stated range, or else the picture's own.
    const auto greyFrom = [](double low, double high, bool white = false) {
        return [low, high, white](const double* s) {
            // With 1000 to 5000, a sample of 2000 is a quarter of the way and gives 64, while 0
            // and 6000 are clamped to the ends. White-is-zero is turned over only after this
            // scaling.
            const int v = int(std::lround(std::clamp((s[0] - low) / (high - low), 0.0, 1.0) * 255.0));
            const int shown = white ? 255 - v : v;
            return Rgba{shown, shown, shown, 255};
        };
    };
    cases.push_back({"32-bit grey with a stated range",
                     {.bits = 32, .minValue = 1000, .maxValue = 5000},
                     {0, 1000, 2000, 2500, 4000, 5000, 6000, 4294967295.0},
                     greyFrom(1000, 5000),
                     1});
    // On the full 32-bit scale all eight samples would round to 0; only the picture's own range,
    // 70000 to 70000 + 7 * 37 = 70259, tells them apart.
    cases.push_back(
        {"32-bit grey of a small range", {.bits = 32}, Ramp(8, 70000, 37), greyFrom(70000, 70259), 1});
    // The extremes are the first two samples and the rest lie between them in no order. Zero is
    // 300 / 630 of the way and gives 121.
    cases.push_back({"32-bit signed grey of a small range, big-endian",
                     {.bits = 32, .format = SAMPLEFORMAT_INT, .bigEndian = true},
                     {-300, 330, -210, 0, 15, 200, -1, 100},
                     greyFrom(-300, 330),
                     1});
    // The smallest sample, 5e12, must come out white and the largest, 5.007e12, black.
    cases.push_back({"64-bit white-is-zero grey of a small range",
                     {.bits = 64, .photometric = PHOTOMETRIC_MINISWHITE},
                     Ramp(8, 5e12, 1e9),
                     greyFrom(5e12, 5.007e12, true),
                     1});
    // The alpha sample keeps its depth's scale.
    cases.push_back({"32-bit grey of a small range with alpha",
                     {.bits = 32, .samples = 2, .extra = {EXTRASAMPLE_UNASSALPHA}},
                     {9, 0, 10, 4294967295.0, 11, 2147483648.0, 12, 1e9, 13, 3e9, 14, 5e8, 15, 7e8, 16, 9e8},
                     [](const double* s) {
                         // The grey runs from 9 to 16 and is stretched over 0..255, while the
                         // alpha beside it is not: 2147483648 has the high half 32768 and gives
                         // 128 whatever the other alphas are.
                         const int v = int(std::lround((s[0] - 9) * 255.0 / 7));
                         return Rgba{v, v, v, Scale16(double(std::uint64_t(s[1]) >> 16))};
                     },
                     1});
    // Only 0.5 lies within 0..1, so the range is the picture's own, 0.5 to 2000; clamping would
    // turn the other seven white.
    cases.push_back({"32-bit float grey mostly beyond 0 to 1 (heights)",
                     {.bits = 32, .format = SAMPLEFORMAT_IEEEFP},
                     {120.5, 300, 450, 800, 1200, 0.5, 2000, 1500},
                     greyFrom(0.5, 2000),
                     1});
    // A picture of one value shows it where its depth puts it (integers) or clamped to 0..1.
    cases.push_back(
        {"32-bit grey of one value", {.bits = 32}, std::vector<double>(8, 3e9), [](const double*) {
             // 3e9 * 255 / 4294967295 is 178.1. With a single value there is no range to stretch.
             return Rgba{178, 178, 178, 255};
         }});
    cases.push_back({"32-bit float grey of one value above 1",
                     {.bits = 32, .format = SAMPLEFORMAT_IEEEFP},
                     std::vector<double>(8, 500),
                     [](const double*) {
                         return Rgba{255, 255, 255, 255};
                     }});
    // 16-bit (1-5-10) and 24-bit (1-7-16, bias 63) floating point; stated
    // ranges that make the subnormal numbers visible.
    const auto unitGrey = [](const double* s) { return Rgba{Unit(s[0]), Unit(s[0]), Unit(s[0]), 255}; };
    const double inf = std::numeric_limits<double>::infinity();
    // 0.7998046875 is 0.5 * (1 + 614 / 1024), which ten fraction bits hold exactly. Infinity is
    // clamped to white and NaN shows as black.
    cases.push_back({"16-bit float grey",
                     {.bits = 16, .format = SAMPLEFORMAT_IEEEFP},
                     {0.0, 0.25, 0.5, 1.0, -2.0, 0.7998046875, inf, kNaN},
                     unitGrey,
                     1});
    const auto unitRgb = [](double full) {
        return [full](const double* s) {
            return Rgba{Unit(s[0] / full), Unit(s[1] / full), Unit(s[2] / full), 255};
        };
    };
    // 2^-14 is the smallest normal number of this format. The ramp counts in steps of 48 * 2^-24,
    // so it is subnormal up to 1008 and normal from 1056, where it is also past the stated range
    // and clamped.
    cases.push_back({"16-bit float RGB, subnormal numbers",
                     {.bits = 16,
                      .samples = 3,
                      .photometric = PHOTOMETRIC_RGB,
                      .format = SAMPLEFORMAT_IEEEFP,
                      .minValue = 0,
                      .maxValue = std::ldexp(1.0, -14)},
                     Ramp(24, 0, std::ldexp(48.0, -24)),
                     unitRgb(std::ldexp(1.0, -14)),
                     1});
    // 0.3 and 0.7 are cut to 16 fraction bits as they are written, a loss far smaller than the one
    // shade allowed.
    cases.push_back({"24-bit float grey, big-endian",
                     {.bits = 24, .format = SAMPLEFORMAT_IEEEFP, .bigEndian = true},
                     {0.0, 0.125, 0.3, 0.5, 0.7, 1.0, -1.0, 3.0},
                     unitGrey,
                     1});
    // The same crossing at 24 bits: the smallest normal number is 2^-62, or 65536 steps of 2^-78.
    // The last sample, 23 * 2900 = 66700 steps, is the only one beyond it.
    cases.push_back({"24-bit float RGB in planes, subnormal numbers",
                     {.bits = 24,
                      .samples = 3,
                      .photometric = PHOTOMETRIC_RGB,
                      .format = SAMPLEFORMAT_IEEEFP,
                      .planar = PLANARCONFIG_SEPARATE,
                      .minValue = 0,
                      .maxValue = std::ldexp(1.0, -62)},
                     Ramp(24, 0, std::ldexp(2900.0, -78)),
                     unitRgb(std::ldexp(1.0, -62)),
                     1});
    // Predictors, undone by libtiff: floating point and horizontal.
    const struct {
        const char* name;
        std::uint16_t bits;
    } floatPredicted[] = {{"16-bit float RGB, floating-point predictor", 16},
                          {"24-bit float RGB, floating-point predictor", 24},
                          {"32-bit float RGB, floating-point predictor", 32},
                          {"64-bit float RGB, floating-point predictor", 64}};
    // The samples run from 0.02 to 0.94. None is clamped, so a predictor undone wrongly cannot
    // hide behind black or white.
    for (const auto& p : floatPredicted)
        cases.push_back({p.name,
                         {.bits = p.bits,
                          .samples = 3,
                          .photometric = PHOTOMETRIC_RGB,
                          .format = SAMPLEFORMAT_IEEEFP,
                          .compression = COMPRESSION_ADOBE_DEFLATE,
                          .predictor = PREDICTOR_FLOATINGPOINT},
                         Ramp(24, 0.02, 0.04),
                         unitRgb(1),
                         1});
    for (const std::uint16_t bits : {32, 64}) {
        // The ramp falls from 0.7 to 0.125 of the full scale and stays positive. The 64-bit file
        // is big-endian too, so there the byte order and the predictor must both be undone.
        const double full = std::ldexp(1.0, bits);
        cases.push_back({bits == 32 ? "32-bit RGB, horizontal predictor" : "64-bit RGB, horizontal predictor",
                         {.bits = bits,
                          .samples = 3,
                          .photometric = PHOTOMETRIC_RGB,
                          .compression = COMPRESSION_LZW,
                          .bigEndian = bits == 64,
                          .predictor = PREDICTOR_HORIZONTAL},
                         Ramp(24, 0.7 * full, -0.025 * full),
                         unitRgb(full),
                         1});
    }
    // libtiff's RGBA interface converts YCbCr; neutral chroma leaves the luma as grey.
    cases.push_back({"8-bit YCbCr",
                     {.samples = 3, .photometric = PHOTOMETRIC_YCBCR},
                     {0,   128, 128, 40,  128, 128, 80,  128, 128, 120, 128, 128,
                      160, 128, 128, 200, 128, 128, 235, 128, 128, 255, 128, 128},
                     [](const double* s) {
                         const int v = int(s[0]);
                         return Rgba{v, v, v, 255};
                     },
                     1});
    return cases;
}

TEST(TiffLayouts, EachSampleLayoutReadsAtEightBits) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        TTIFFGraphic g;
        LoadBytes(g, WriteTiff(c.spec, c.values));
        // Only these two kinds of extra sample count as alpha and call for a 32-bit picture; the
        // other cases must load as 24-bit.
        const bool alpha = std::any_of(c.spec.extra.begin(), c.spec.extra.end(), [](std::uint16_t e) {
            return e == EXTRASAMPLE_ASSOCALPHA || e == EXTRASAMPLE_UNASSALPHA;
        });
        EXPECT_EQ(g.PixelFormat(), alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
        ExpectPixels(g, c);
    }
}

// An unsigned sample of `bits` bits at 16 bits: up to 16 bits
// round(v * 65535 / (2^bits - 1)), above 16 its high 16 bits. The reader
// takes 16 bits to 8 as round(v * 255 / 65535).
double Widened(std::uint64_t v, int bits) {
    // At 4 bits, 7 becomes 7 * 65535 / 15 = 30583; at 24 bits, 0xABCDEF becomes 0xABCD.
    return bits <= 16 ? std::round(double(v) * 65535.0 / (std::ldexp(1.0, bits) - 1))
                      : double(v >> (bits - 16));
}

// Every depth from 1 to 32 bits and 64 in every colour model that allows
// it, samples together and in planes, strips and tiles, both byte orders:
// a gradient of every sample's whole range, read by the scaling rule.
// Grey of 32 and 64 bits maps its own range (above).
TEST(TiffLayouts, EveryDepthReadsByTheScalingRule) {
    const struct Model {
        const char* name;
        std::uint16_t photometric;
        std::uint16_t samples;
        bool alpha;
        std::uint16_t format = SAMPLEFORMAT_UINT;
    } models[] = {{"grey", PHOTOMETRIC_MINISBLACK, 1, false},
                  {"grey and alpha", PHOTOMETRIC_MINISBLACK, 2, true},
                  {"RGB", PHOTOMETRIC_RGB, 3, false},
                  {"RGBA", PHOTOMETRIC_RGB, 4, true},
                  {"signed RGB", PHOTOMETRIC_RGB, 3, false, SAMPLEFORMAT_INT},
                  {"palette", PHOTOMETRIC_PALETTE, 1, false},
                  {"CMYK", PHOTOMETRIC_SEPARATED, 4, false}};
    std::vector<int> depths(32);
    std::iota(depths.begin(), depths.end(), 1);
    depths.push_back(64);
    const auto map16 = [](std::size_t i) { return std::uint16_t((i * 40503 + 777) & 0xFFFF); };
    for (const int bits : depths)
        for (const Model& m : models)
            for (const std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
                // The skipped combinations: palettes stop at 16-bit indices, grey of 32 bits and
                // more has its own rule, one sample is the same in planes as together, and the
                // signed model starts at 8 bits.
                if (m.photometric == PHOTOMETRIC_PALETTE && bits > 16) continue;
                if (m.photometric == PHOTOMETRIC_MINISBLACK && bits >= 32) continue;
                if (planar == PLANARCONFIG_SEPARATE && m.samples == 1) continue;
                if (m.format == SAMPLEFORMAT_INT && bits < 8) continue;
                SCOPED_TRACE(testing::Message()
                             << bits << "-bit " << m.name << (planar == 2 ? " in planes" : ""));
                // Tiles and byte order follow from the depth, so depths of both kinds meet both
                // orders: 3 is tiled and big-endian, 6 tiled and little-endian. The tile is larger
                // than the picture, and three rows in strips of two leave a short last strip.
                TiffSpec spec{.width = 7,
                              .height = 3,
                              .bits = std::uint16_t(bits),
                              .samples = m.samples,
                              .photometric = m.photometric,
                              .format = m.format,
                              .planar = planar,
                              .tile = bits % 3 == 0 ? 16u : 0u,
                              .rowsPerStrip = 2,
                              .bigEndian = bits % 2 == 1};
                if (m.alpha) spec.extra = {EXTRASAMPLE_UNASSALPHA};
                if (m.photometric == PHOTOMETRIC_PALETTE) spec.colourMap = map16;
                // Sample c of pixel t runs through 0 .. 2^bits - 1, each sample from
                // elsewhere; signed samples are moved down by half the range, in order.
                const std::size_t pixels = 21;
                // Doubles just below 2^64 lie 2048 apart. 2^64 - 1 would round up to 2^64, which
                // does not fit the unsigned conversion in IntegerBits.
                const double top = bits == 64 ? std::ldexp(1.0, 64) - 2048 : std::ldexp(1.0, bits) - 1;
                std::vector<double> values(pixels * m.samples);
                // The 21 steps reach both ends of the range, and each further sample starts five
                // steps on: at 8 bits, sample 0 starts at 0 and sample 1 at 5 / 20 of 255, which
                // is 64.
                for (std::size_t t = 0; t < pixels; ++t)
                    for (std::size_t c = 0; c < m.samples; ++c)
                        values[t * m.samples + c] =
                            std::round(top * double((t + 5 * c) % pixels) / (pixels - 1));
                // For signed samples of 8 bits this is 128, so 0..255 becomes -128..127 in the
                // same order.
                const double half = m.format == SAMPLEFORMAT_INT ? std::ldexp(1.0, bits - 1) : 0;
                for (double& v : values)
                    v -= half;
                // Puts the half back, so that signed and unsigned samples go through the same
                // unsigned scaling rule.
                const auto wide = [bits, half](double v) { return Widened(IntegerBits(v + half), bits); };
                const auto at8 = [wide](double v) { return Scale16(wide(v)); };
                // The functions set below capture by reference, unlike those in LayoutCases. That
                // holds because `c` is used only within this turn of the loop, while `m`, `wide`
                // and `at8` are still alive.
                LayoutCase c{"", spec, values, nullptr};
                switch (m.photometric) {
                case PHOTOMETRIC_MINISBLACK:
                    c.expected = [&](const double* s) {
                        return Rgba{at8(s[0]), at8(s[0]), at8(s[0]), m.alpha ? at8(s[1]) : 255};
                    };
                    break;
                case PHOTOMETRIC_RGB:
                    c.expected = [&](const double* s) {
                        return Rgba{at8(s[0]), at8(s[1]), at8(s[2]), m.alpha ? at8(s[3]) : 255};
                    };
                    break;
                case PHOTOMETRIC_PALETTE: // the entries' high bytes
                    c.expected = [&](const double* s) {
                        // n is the number of entries per colour, so at 5 bits green starts at 32
                        // and blue at 64.
                        const std::size_t i = IntegerBits(s[0]), n = std::size_t(1) << bits;
                        return Rgba{map16(i) >> 8, map16(n + i) >> 8, map16(2 * n + i) >> 8, 255};
                    };
                    break;
                default: // each ink takes its complement away, black from all three
                    c.expected = [&](const double* s) {
                        const auto ink = [&](double v) {
                            return int(std::lround(255.0 * (1 - wide(v) / 65535) * (1 - wide(s[3]) / 65535)));
                        };
                        return Rgba{ink(s[0]), ink(s[1]), ink(s[2]), 255};
                    };
                    // Two scaled factors are multiplied here, so a channel may be one off; the
                    // other models must match exactly.
                    c.tolerance = 1;
                }
                TTIFFGraphic g;
                LoadBytes(g, WriteTiff(spec, values));
                EXPECT_EQ(g.PixelFormat(), m.alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
                ExpectPixels(g, c);
            }
}

// Tiles that the picture's edges cut, in each sample layout that tiles commonly hold.
TEST(TiffLayouts, TiledFilesOpen) {
    // Neither side is a multiple of 16: tiles of 16 make three columns and two rows, and the last
    // of each holds only 5 pixels. With tiles of 32 the second column is 5 pixels wide, less than
    // a byte at 1 bit.
    const std::uint32_t w = 37, h = 21;
    // Fills n samples with values from 0 to `full` that change from one to the next, so that a
    // misplaced tile is noticed. A `full` of 1 gives the zeros and ones of the 1-bit case.
    const auto colour = [](std::size_t n, double full) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = double((i * 7717 + i / 3 * 131) % std::size_t(full + 1));
        return v;
    };
    const LayoutCase cases[] = {
        {"8-bit RGB, deflate",
         {.width = w,
          .height = h,
          .samples = 3,
          .photometric = PHOTOMETRIC_RGB,
          .compression = COMPRESSION_ADOBE_DEFLATE,
          .tile = 16},
         colour(w * h * 3, 255),
         [](const double* s) {
             return Rgba{int(s[0]), int(s[1]), int(s[2]), 255};
         }},
        {"16-bit RGBA in planes, uncompressed",
         {.width = w,
          .height = h,
          .bits = 16,
          .samples = 4,
          .photometric = PHOTOMETRIC_RGB,
          .planar = PLANARCONFIG_SEPARATE,
          .tile = 16,
          .extra = {EXTRASAMPLE_UNASSALPHA}},
         colour(w * h * 4, 65535),
         [](const double* s) {
             return Rgba{Scale16(s[0]), Scale16(s[1]), Scale16(s[2]), Scale16(s[3])};
         }},
        {"1-bit black is zero, packbits",
         {.width = w, .height = h, .bits = 1, .compression = COMPRESSION_PACKBITS, .tile = 32},
         colour(w * h, 1),
         [](const double* s) {
             const int v = int(s[0]) * 255;
             return Rgba{v, v, v, 255};
         }},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTIFFGraphic g;
        LoadBytes(g, WriteTiff(c.spec, c.values));
        ExpectPixels(g, c);
    }
}

// Each file is refused for its layout alone, so its samples are all 1. The message must name what
// is not supported, and the picture must be empty afterwards.
TEST(TiffLayouts, UnsupportedLayoutsSaySoAndBrokenOnesStayInvalid) {
    const struct {
        const char* name;
        TiffSpec spec;
        const char* message;
    } cases[] = {
        {"40-bit grey", {.bits = 40}, "TIFF : 40 bits par échantillon non pris en charge"},
        {"48-bit RGB samples",
         {.bits = 48, .samples = 3, .photometric = PHOTOMETRIC_RGB},
         "TIFF : 48 bits par échantillon non pris en charge"},
        {"8-bit floating point",
         {.bits = 8, .format = SAMPLEFORMAT_IEEEFP},
         "TIFF : nombres à virgule flottante de 8 bits non pris en charge"},
        {"4-bit signed",
         {.bits = 4, .format = SAMPLEFORMAT_INT},
         "TIFF : entiers signés de 4 bits non pris en charge"},
        {"complex integers",
         {.bits = 32, .format = SAMPLEFORMAT_COMPLEXINT},
         "TIFF : échantillons complexes non pris en charge"},
        {"transparency mask",
         {.bits = 1, .photometric = PHOTOMETRIC_MASK},
         "TIFF : interprétation photométrique masque non prise en charge"},
        {"six inks",
         {.samples = 6, .photometric = PHOTOMETRIC_SEPARATED, .inkSet = INKSET_MULTIINK},
         "TIFF : séparation en encres autres que CMJN non prise en charge"},
        {"16-bit YCbCr",
         {.bits = 16, .samples = 3, .photometric = PHOTOMETRIC_YCBCR},
         "TIFF : YCbCr de 16 bits par échantillon non pris en charge"},
        {"RGB of two samples", {.samples = 2, .photometric = PHOTOMETRIC_RGB}, tiff_msg::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = std::size_t(c.spec.width) * c.spec.height * c.spec.samples;
        const std::vector<std::uint8_t> file = WriteTiff(c.spec, std::vector<double>(n, 1));
        TTIFFGraphic g;
        // libtiff's default handlers print to stderr. Capturing starts after the file is written,
        // so only what the reader lets through is seen, and that must be nothing.
        testing::internal::CaptureStderr();
        EXPECT_RAISES(LoadBytes(g, file), EInvalidGraphic, c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(g.Empty());
    }
}

// A small picture whose tiles claim far more than it: the claim is refused
// before the reader allocates for it, at the new depths and for grey that
// is read twice (its own range first) too.
TEST(TiffLayouts, HugePiecesAreRefusedBeforeAllocating) {
    const TiffSpec layouts[] = {
        {.width = 16, .height = 16, .samples = 3, .photometric = PHOTOMETRIC_RGB},
        {.width = 16, .height = 16, .bits = 12, .samples = 3, .photometric = PHOTOMETRIC_RGB},
        {.width = 16, .height = 16, .bits = 32},
        {.width = 16, .height = 16, .bits = 24, .format = SAMPLEFORMAT_IEEEFP},
    };
    // A copy, because the compression and the tile size are set on it below.
    for (TiffSpec spec : layouts)
        for (const std::uint16_t tag : {TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH}) {
            SCOPED_TRACE(testing::Message()
                         << spec.bits << " bits, " << spec.samples << " samples, tag " << tag);
            spec.compression = COMPRESSION_ADOBE_DEFLATE;
            // Tiles of 16 cover the small picture exactly and put both patched tags into the
            // directory.
            spec.tile = 16;
            std::vector<std::uint8_t> file = WriteTiff(spec, std::vector<double>(16 * 16 * spec.samples, 7));
            // The entry becomes a LONG of 2^30.
            const std::uint32_t at = LE32(file, 4);
            bool patched = false;
            // A directory is a 2-byte count followed by entries of 12 bytes: the tag at 0, the
            // type at 2, the number of values at 4 and the value at 8. The file is little-endian,
            // so the bytes are read and patched low byte first.
            for (int e = 0; e < LE16(file, at); ++e) {
                std::uint8_t* entry = file.data() + at + 2 + 12 * e;
                if (entry[0] + 256 * entry[1] != tag) continue;
                // Type 4 is LONG. The type has to change along with the value, as a SHORT would
                // use only the first two value bytes. 00 00 00 40 is 0x40000000.
                entry[2] = 4, entry[3] = 0;
                entry[8] = 0, entry[9] = 0, entry[10] = 0, entry[11] = 0x40;
                patched = true;
            }
            // Without this, a tag that was not found would show up only as a missing exception.
            ASSERT_TRUE(patched);
            TTIFFGraphic g;
            // In 8-bit RGB one tile of 2^30 x 16 pixels claims 48 GiB for a picture of 768 bytes.
            EXPECT_THROW(LoadBytes(g, file), EOutOfMemory);
            EXPECT_TRUE(g.Empty());
        }
}

// Where the pixel shown at (x, y) is stored, in a stored picture of w x h, for
// each value of the orientation tag: the reference the test turns itself.
std::pair<int, int> StoredPixel(int orientation, int x, int y, int w, int h) {
    // x and y count in the shown picture, w and h are those of the stored one; from 5 on, x
    // therefore runs along the stored height. With 5 x 3 stored and orientation 6, the shown
    // corner (0, 0) comes from (0, 2), the stored lower left.
    switch (orientation) {
    case 2:
        return {w - 1 - x, y};
    case 3:
        return {w - 1 - x, h - 1 - y};
    case 4:
        return {x, h - 1 - y};
    case 5:
        return {y, x};
    case 6:
        return {y, h - 1 - x};
    case 7:
        return {w - 1 - y, h - 1 - x};
    case 8:
        return {w - 1 - y, x};
    default:
        return {x, y};
    }
}

// Both decoding paths: RGB through the reader's own, YCbCr through libtiff's
// RGBA interface, which must not turn the picture itself.
TEST(TiffLayouts, TheEightOrientationsTurnThePicture) {
    // Unequal sides, so that a picture turned without exchanging width and height is noticed.
    const int w = 5, h = 3;
    for (const std::uint16_t photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_YCBCR}) {
        std::vector<double> values;
        // All 15 pixels differ, so one taken from the wrong place has the wrong colour. For YCbCr
        // only the luma changes, and neutral chroma keeps the expected colour a plain grey.
        for (int i = 0; i < w * h; ++i) {
            if (photometric == PHOTOMETRIC_RGB)
                values.insert(values.end(), {double(i * 17), double(255 - i * 9), double(i * i % 256)});
            else
                values.insert(values.end(), {double(10 + i * 15), 128, 128});
        }
        const auto colour = [&](int x, int y) {
            const double* s = &values[std::size_t(y * w + x) * 3];
            return photometric == PHOTOMETRIC_RGB ? Rgba{int(s[0]), int(s[1]), int(s[2]), 255}
                                                  : Rgba{int(s[0]), int(s[0]), int(s[0]), 255};
        };
        for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message()
                         << "photometric " << photometric << ", orientation " << orientation);
            const TiffSpec spec{.width = w,
                                .height = h,
                                .samples = 3,
                                .photometric = photometric,
                                .rowsPerStrip = 2,
                                .orientation = orientation};
            TTIFFGraphic g;
            LoadThroughPipeline(g, WriteTiff(spec, values));
            // Orientations 5 to 8 exchange the sides: 5 x 3 is shown as 3 x 5.
            const bool across = orientation >= 5;
            ASSERT_EQ(g.Width(), across ? h : w);
            ASSERT_EQ(g.Height(), across ? w : h);
            for (int y = 0; y < g.Height(); ++y)
                for (int x = 0; x < g.Width(); ++x) {
                    const auto [sx, sy] = StoredPixel(orientation, x, y, w, h);
                    const Rgba want = colour(sx, sy);
                    const TColor got = g.PixelColor(x, y);
                    // One shade is allowed because YCbCr goes through a colour conversion.
                    ASSERT_LE(std::abs(int(GetRValue(got)) - want[0]), 1) << x << "," << y;
                    ASSERT_LE(std::abs(int(GetGValue(got)) - want[1]), 1) << x << "," << y;
                    ASSERT_LE(std::abs(int(GetBValue(got)) - want[2]), 1) << x << "," << y;
                }
        }
        // The converter's --keep-orientation: the stored order stays.
        TLoadOptions keep;
        keep.KeepOrientation = true;
        TTIFFGraphic g;
        LoadThroughPipeline(
            g,
            WriteTiff({.width = w, .height = h, .samples = 3, .photometric = photometric, .orientation = 6},
                      values),
            keep);
        // Orientation 6 would make the picture 3 wide; kept as stored, it stays 5 wide.
        ASSERT_EQ(g.Width(), w);
        // The stored pixel (4, 0) has red 68 in the RGB picture and luma 70 in the other. Column 4
        // would not exist in the turned one.
        const TColor corner = g.PixelColor(w - 1, 0);
        EXPECT_LE(std::abs(int(GetRValue(corner)) - colour(w - 1, 0)[0]), 1);
    }
}

TEST(TiffLayouts, AnEmbeddedProfileIsConvertedToSRGB) {
    const std::vector<std::uint8_t> p3 = testprofiles::Build(testprofiles::kDisplayP3);
    // Eight pixels of four samples, from 5 up to 253, so every value fits in 8 bits.
    const std::vector<double> values = Ramp(4 * 2 * 4, 5, 8);
    for (const std::uint16_t photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_SEPARATED}) {
        SCOPED_TRACE(photometric);
        // RGB with an alpha sample, or CMYK: four samples either way.
        TiffSpec spec{.samples = 4, .photometric = photometric};
        // RGB has to declare its fourth sample as alpha; for CMYK the fourth is black and nothing
        // is extra.
        if (photometric == PHOTOMETRIC_RGB) spec.extra = {EXTRASAMPLE_UNASSALPHA};
        TTIFFGraphic plain;
        // The same samples are loaded without and with the profile, so any difference between the
        // two comes from the profile.
        LoadThroughPipeline(plain, WriteTiff(spec, values));
        spec.icc = p3;
        TTIFFGraphic converted;
        LoadThroughPipeline(converted, WriteTiff(spec, values));

        // Converting a copy of the plain picture directly gives the reference. What is tested is
        // whether the load applies the profile, not the arithmetic of the conversion.
        TBitmap expected(plain);
        // A CMYK profile would describe the inks; an RGB one on CMYK is left alone.
        const bool applies = photometric == PHOTOMETRIC_RGB;
        if (applies) {
            ASSERT_TRUE(ConvertToSRGB(expected, p3.data(), p3.size()));
        }
        // Counts the pixels that the profile changed. Comparing with `expected` alone would also
        // pass if the conversion did nothing, so for RGB more than half of the eight must differ.
        int changed = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(converted.PixelColor(x, y), expected.PixelColor(x, y)) << x << "," << y;
                changed += converted.PixelColor(x, y) != plain.PixelColor(x, y);
            }
        if (applies) {
            EXPECT_GT(changed, 4);
        }
    }
}

} // namespace
} // namespace corvelane::test
