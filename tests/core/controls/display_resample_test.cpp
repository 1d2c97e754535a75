// The screen copy of a picture against a plain reference: the exact area
// average in floating point for a shrinking axis, the nearest pixel for a
// growing one.

#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "controls/display_resample.h"
#include "platform/exceptions.h"

namespace corvelane {
namespace {

TBitmap RandomPicture(int w, int h, unsigned seed) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            b.ScanLine(y)[x] = static_cast<std::uint8_t>(rng() & 0xFF);
    return b;
}

// Weight of source pixel j in destination pixel i along one axis.
double Coverage(int i, int j, int s, int d) {
    if (d >= s) return j == static_cast<int>(static_cast<long long>(i) * s / d) ? 1.0 : 0.0;
    double lo = std::max(double(i) * s / d, double(j)), hi = std::min(double(i + 1) * s / d, double(j + 1));
    return hi > lo ? (hi - lo) / (double(s) / d) : 0.0;
}

double Reference(const TBitmap& src, int dw, int dh, int x, int y, int channel) {
    const int sw = src.Width(), sh = src.Height();
    double sum = 0;
    for (int j = 0; j < sh; ++j) {
        double wy = Coverage(y, j, sh, dh);
        if (wy == 0) continue;
        for (int i = 0; i < sw; ++i) {
            double wx = Coverage(x, i, sw, dw);
            if (wx != 0) sum += wx * wy * src.ScanLine(j)[3 * i + channel];
        }
    }
    return sum;
}

TEST(ResampleForDisplay, MatchesTheAreaAverageAndTheNearestPixel) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {
        {64, 48, 21, 16}, // shrinks by an uneven factor
        {30, 10, 30, 10}, // same size: a copy
        {7, 5, 20, 11},   // grows: nearest pixel
        {90, 6, 13, 17},  // shrinks across, grows down
        {17, 17, 1, 1},   // the whole picture into one pixel
    };
    for (const Case& c : cases) {
        TBitmap src = RandomPicture(c.sw, c.sh, static_cast<unsigned>(c.sw * 131 + c.dh));
        TBitmap dst;
        ResampleForDisplay(src, c.dw, c.dh, dst);
        ASSERT_EQ(dst.Width(), c.dw);
        ASSERT_EQ(dst.Height(), c.dh);
        ASSERT_EQ(dst.PixelFormat(), TPixelFormat::pf24bit);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    double expected = Reference(src, c.dw, c.dh, x, y, ch);
                    EXPECT_NEAR(dst.ScanLine(y)[3 * x + ch], expected, 0.51)
                        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at " << x << "," << y;
                }
    }
}

TEST(ResampleForDisplay, KeepsAFlatColourExactly) {
    TBitmap src;
    src.SetPixelFormat(TPixelFormat::pf24bit);
    src.SetSize(101, 77);
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 101; ++x) {
            std::uint8_t* p = src.ScanLine(y) + 3 * x;
            p[0] = 12, p[1] = 250, p[2] = 255;
        }
    TBitmap dst;
    ResampleForDisplay(src, 33, 10, dst);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 33; ++x)
            EXPECT_EQ(dst.PixelColor(x, y), RGB(255, 250, 12));
}

TEST(ResampleForDisplay, RefusesABitmapThatIsNot24Bit) {
    TBitmap src;
    src.SetPixelFormat(TPixelFormat::pf8bit);
    src.SetSize(4, 4);
    TBitmap dst;
    EXPECT_THROW(ResampleForDisplay(src, 2, 2, dst), EInvalidGraphicOperation);
}

} // namespace
} // namespace corvelane
