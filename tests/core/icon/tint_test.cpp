// The icon window's tint on bitmaps of other formats and into another bitmap.

#include <gtest/gtest.h>

#include "icon/tint.h"

namespace corvelane {
namespace {

TEST(TintTest, ScalesEachChannelIntoA24BitTargetOfTheSourcesSize) {
    // An 8-bit source: made 24-bit first; the target takes its size.
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(5, 3);
    source.Canvas().Brush.Color = clWhite;
    source.Canvas().FillRect(Rect(0, 0, 5, 3));
    source.Canvas().SetPixels(4, 2, clRed);
    TBitmap target;
    target.SetSize(40, 40);
    TintBitmap(source, target, RGB(128, 255, 1));
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.Height(), 3);
    // 255 x 128 div 255 = 128, 255 x 1 div 255 = 1; the source is unchanged.
    EXPECT_EQ(target.PixelColor(0, 0), RGB(128, 255, 1));
    EXPECT_EQ(target.PixelColor(4, 2), RGB(128, 0, 0));
    EXPECT_EQ(source.PixelColor(0, 0), clWhite);
    // In place, the divisions truncate: 200 x 254 div 255 = 199.
    TBitmap same;
    same.SetPixelFormat(TPixelFormat::pf24bit);
    same.SetSize(1, 1);
    same.Canvas().SetPixels(0, 0, RGB(200, 100, 50));
    TintBitmap(same, same, RGB(254, 254, 254));
    EXPECT_EQ(same.PixelColor(0, 0), RGB(199, 99, 49));
}

} // namespace
} // namespace corvelane
