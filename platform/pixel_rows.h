#pragma once
// Row codecs shared by the bitmap, its canvas and the BMP code: every pixel
// format is read into and written from rows of 32-bit values 0xAARRGGBB
// (bytes blue, green, red, alpha in memory), so one conversion loop serves all.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace corvelane::detail {

// The formats whose pixels are indices into a colour table.
inline bool IsIndexed(TPixelFormat pf) {
    return pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit;
}

// Reads count pixels from x0 of a row in format pf into out.
void DecodeRow(TPixelFormat pf, const std::uint8_t* row, const TRGBQuad* table, int tableSize, int x0,
               int count, std::uint32_t* out);

// Writes pixels into rows of one format; indexed formats take the nearest
// entry of the colour table, remembered per colour for the next pixels.
class RowEncoder {
public:
    RowEncoder(TPixelFormat pf, const std::vector<TRGBQuad>& table);
    void Encode(const std::uint32_t* in, std::uint8_t* row, int x0, int count);
    int IndexOf(std::uint32_t argb);

private:
    // Once this many pixels went through (over any number of rows, narrow
    // pictures too), a colour cache and a search ordered by green are made;
    // a few pixels (one SetPixel) are not worth preparing them.
    static constexpr long kPrepareFrom = 64;
    long encoded_ = 0;
    static constexpr int kCacheBits = 16;
    void Prepare();
    int Search(int r, int g, int b) const;
    TPixelFormat pf_;
    const std::vector<TRGBQuad>& table_;
    bool indexed_;
    std::vector<std::uint32_t> cacheKey_;
    std::vector<std::uint8_t> cacheIndex_;
    std::vector<std::uint8_t> byGreen_; // table indices ordered by green, then index
};

constexpr std::uint32_t ToArgb(TColor rgb) {
    return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
constexpr TColor ToColor(std::uint32_t argb) {
    return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
}

// The default colour table of an indexed format: black and white, the VGA
// colours, the halftone palette.
std::vector<TRGBQuad> DefaultColorTable(TPixelFormat pf);

// The DIB header and colour table of GetDIB, and the start of its bits (the
// bitmap's own block, no copy); false for an empty bitmap.
bool GetDIBHeader(const TBitmap& bitmap, const HPALETTE& palette, std::vector<std::uint8_t>& info);
const std::uint8_t* DIBBits(const TBitmap& bitmap);

} // namespace corvelane::detail
