/*
 * Scales each blue, green and red byte of a bitmap by the matching component of a colour, row by
 * row, after bringing both bitmaps to 24 bits.
 */
#include "icon/tint.h"

#include <cstdint>

namespace corvelane {

void TintBitmap(TBitmap& source, TBitmap& target, TColor k) {
    const unsigned r = GetRValue(k), g = GetGValue(k), b = GetBValue(k);
    source.SetPixelFormat(TPixelFormat::pf24bit);
    if (&target != &source) {
        target.SetPixelFormat(TPixelFormat::pf24bit);
        target.SetSize(source.Width(), source.Height());
    }
    const int w = source.Width();
    for (int y = 0; y < source.Height(); ++y) {
        // The const overload leaves source's pixels shared with its copies.
        const std::uint8_t* in = static_cast<const TBitmap&>(source).ScanLine(y);
        std::uint8_t* out = target.ScanLine(y);
        if (&target == &source) in = out; // the writable row: the pixels are no longer shared
        for (int x = 0; x < 3 * w; x += 3) {
            // Byte 200 with component 128 gives 25600 / 255 = 100.
            out[x] = static_cast<std::uint8_t>(in[x] * b / 255u);
            out[x + 1] = static_cast<std::uint8_t>(in[x + 1] * g / 255u);
            out[x + 2] = static_cast<std::uint8_t>(in[x + 2] * r / 255u);
        }
    }
    target.NotifyChanged();
}

} // namespace corvelane
