/*
 * Makes small repeatable 24-bit bitmaps and compares them byte for byte. Pixels are written in
 * MakeBitmap, to which Flat and Textured pass a colour function, and read back through At, which
 * SamePixels uses too. MakeBitmap and At must agree on the blue, green, red order of the bytes.
 */
#pragma once
// Small 24-bit pictures for the adjustable picture's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

#include "platform/graphics.h"

namespace corvelane::test {

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// GoogleTest finds this by the argument's type, so it has to stay in Rgb's namespace.
inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline TBitmap MakeBitmap(int w, int h, const std::function<Rgb(int x, int y)>& colour) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(w);
    bitmap.SetHeight(h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            // The casts keep the low 8 bits, so colour should return 0 to 255: 256 would be stored
            // as 0.
            row[3 * x] = std::uint8_t(c.b);
            row[3 * x + 1] = std::uint8_t(c.g);
            row[3 * x + 2] = std::uint8_t(c.r);
        }
    }
    return bitmap;
}

inline TBitmap Flat(int w, int h, Rgb c) {
    return MakeBitmap(w, h, [c](int, int) { return c; });
}

// A picture with some texture: no two neighbours alike.
inline TBitmap Textured(int w, int h, int seed = 0) {
    return MakeBitmap(w, h, [seed](int x, int y) {
        // Unsigned arithmetic wraps, so equal arguments give equal pictures. With seed 0 the
        // corner pixel hashes to 0 and is black.
        const unsigned v =
            (unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(seed) * 83492791u) * 2654435761u;
        return Rgb{int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255)};
    });
}

// Needs a 24-bit bitmap and a column inside it; neither is checked.
inline Rgb At(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

// Same size, both 24-bit and every pixel byte equal.
inline ::testing::AssertionResult SamePixels(const TBitmap& a, const TBitmap& b) {
    // Size and format are settled first, because At reads three bytes a pixel from both bitmaps.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure()
               << "sizes " << a.Width() << "x" << a.Height() << " and " << b.Width() << "x" << b.Height();
    if (a.PixelFormat() != TPixelFormat::pf24bit || b.PixelFormat() != TPixelFormat::pf24bit)
        return ::testing::AssertionFailure() << "not both 24-bit";
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (At(a, x, y) != At(b, x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << ::testing::PrintToString(At(a, x, y))
                       << " and " << ::testing::PrintToString(At(b, x, y));
    return ::testing::AssertionSuccess();
}

} // namespace corvelane::test
