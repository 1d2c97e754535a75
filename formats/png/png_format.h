#pragma once
// Facts of the PNG file format shared by the writer and the reader, and the
// conversions between PNG rows and the header chunk's image planes.
//
//   file   = signature, chunk*          signature = 89 50 4E 47 0D 0A 1A 0A
//   chunk  = length (4, big-endian, at most 2^31 - 1), type (4 letters),
//            data (length bytes), CRC-32 of type and data (4, big-endian)
//   IHDR   = width (4), height (4), bit depth (1), colour type (1),
//            compression (1, 0), filter method (1, 0), interlace (1, 0 or 1)
//   image  = zlib stream over every row: filter type (1 byte, 0..4), then the
//            row's bytes; Adam7 stores seven reduced pictures one after another.

#include <cstddef>
#include <cstdint>

#include "formats/png/png_object.h"
#include "platform/byte_order.h"

namespace corvelane::png {

inline constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

enum ColorType : std::uint8_t {
    ctGrey = 0,
    ctRGB = 2,
    ctPalette = 3,
    ctGreyAlpha = 4,
    ctRGBAlpha = 6,
};

// IHDR data offsets.
enum IhdrField {
    ihdrWidth = 0,        // 00h  width, big-endian
    ihdrHeight = 4,       // 04h  height, big-endian
    ihdrBitDepth = 8,     // 08h
    ihdrColorType = 9,    // 09h
    ihdrCompression = 10, // 0Ah  0: deflate
    ihdrFilter = 11,      // 0Bh  0: adaptive filtering with five types
    ihdrInterlace = 12,   // 0Ch  0: none, 1: Adam7
    ihdrSize = 13,
};

// Whether the bit depth is allowed for the colour type.
bool ValidDepth(std::uint8_t colorType, std::uint8_t bitDepth);
int Channels(std::uint8_t colorType);

// Bytes of one PNG row of width pixels (integer division).
inline std::size_t RowBytes(std::uint8_t colorType, std::uint8_t depth, std::uint64_t width) {
    return static_cast<std::size_t>((width * Channels(colorType) * depth + 7) / 8);
}
// Bytes of a complete pixel, at least 1: the filters' "left" distance.
inline int BytesPerPixel(std::uint8_t colorType, std::uint8_t depth) {
    const int bits = Channels(colorType) * depth;
    return bits < 8 ? 1 : bits / 8;
}

// Adam7 pass p (0..6): first column and row, column and row steps.
struct Adam7Pass {
    int x0, y0, dx, dy;
};
inline constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
inline std::int64_t PassExtent(std::int64_t size, int start, int step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

inline std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

// Pixel x of a packed row of sub-byte samples, most significant bits first.
inline unsigned PackedSample(const std::uint8_t* row, std::size_t x, int depth) {
    const std::size_t bit = x * depth;
    const int shift = 8 - depth - int(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
}
inline void SetPackedSample(std::uint8_t* row, std::size_t x, int depth, unsigned value) {
    const std::size_t bit = x * depth;
    const int shift = 8 - depth - int(bit & 7);
    const unsigned mask = ((1u << depth) - 1) << shift;
    row[bit >> 3] = std::uint8_t((row[bit >> 3] & ~mask) | ((value << shift) & mask));
}

// Builds the PNG row of picture row y (full width) from the header's planes,
// colour samples through gamma. `identity` is IsIdentity(gamma), asked once
// per picture by the caller: a tall, narrow picture has millions of rows of
// a few bytes each.
void BuildPngRow(const TChunkIHDR& header, int y, const std::uint8_t* gamma, bool identity, std::uint8_t* out);
// The same for the pixels [x0, x0 + count) of row y; for depths below 8, x0
// is a multiple of 8, so that the span starts on a byte.
void BuildPngRowSpan(const TChunkIHDR& header, int y, std::size_t x0, std::size_t count, const std::uint8_t* gamma,
                     bool identity, std::uint8_t* out);
// Stores a PNG row (full width, unfiltered) as picture row y of the header's
// planes, colour samples through gamma (`identity` as above).
void StorePngRow(TChunkIHDR& header, int y, const std::uint8_t* row, const std::uint8_t* gamma, bool identity);
bool IsIdentity(const std::uint8_t* table);

} // namespace corvelane::png
