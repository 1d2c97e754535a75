#pragma once
// Pictures handed over by decoding libraries as rows of interleaved red,
// green, blue (and alpha) bytes, top row first, turned into our bitmaps, and
// our bitmaps turned into such rows for encoding libraries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

// Makes bitmap width x height: 24 bits, or 32 bits with straight alpha in
// the fourth byte when alpha is set. rows holds height rows of stride bytes;
// each pixel is red, green, blue, then alpha when channels is 4 (an alpha
// the bitmap keeps only when alpha is set). The caller has checked the size
// with CheckPictureSize.
inline void SetBitmapFromRgbRows(TBitmap& bitmap, int width, int height, const std::uint8_t* rows,
                                 std::size_t stride, int channels, bool alpha) {
    alpha = alpha && channels == 4;
    bitmap.SetPixelFormat(alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    const int step = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        const std::uint8_t* in = rows + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, in += channels, out += step) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (alpha) out[3] = in[3];
        }
    }
}

// The bitmap's pixels as rows of red, green, blue (and alpha, when alpha is
// set: the fourth byte of a 32-bit bitmap, else 255), top row first, without
// padding: what encoding libraries take.
inline std::vector<std::uint8_t> RgbRowsOfBitmap(const TBitmap& bitmap, bool alpha) {
    const int channels = alpha ? 4 : 3;
    const bool stored = bitmap.PixelFormat() == TPixelFormat::pf32bit;
    std::vector<std::uint8_t> rows(std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()) * channels);
    std::uint8_t* out = rows.data();
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x, out += channels) {
            const TColor c = bitmap.PixelColor(x, y);
            out[0] = static_cast<std::uint8_t>(c);
            out[1] = static_cast<std::uint8_t>(c >> 8);
            out[2] = static_cast<std::uint8_t>(c >> 16);
            if (alpha) out[3] = stored ? bitmap.ScanLine(y)[4 * x + 3] : 255;
        }
    return rows;
}

} // namespace corvelane
