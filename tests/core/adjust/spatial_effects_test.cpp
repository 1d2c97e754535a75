// The spatial effects on small fixtures worked out by hand, and the sizes
// at which their neighbour rules would leave the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "adjust/spatial_effects.h"
#include "tests/core/adjust/pictures.h"

namespace corvelane {
namespace {

using namespace effects;
using namespace test;

Rgb Grey(int v) {
    return {v, v, v};
}

// A picture whose three channels hold the same value, row by row.
TBitmap GreyRows(const std::vector<std::vector<int>>& rows) {
    return MakeBitmap(int(rows[0].size()), int(rows.size()), [&](int x, int y) { return Grey(rows[y][x]); });
}

std::vector<std::vector<int>> Values(const TBitmap& b) {
    std::vector<std::vector<int>> v(b.Height(), std::vector<int>(b.Width()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const Rgb c = At(b, x, y);
            EXPECT_TRUE(c.r == c.g && c.g == c.b) << "channels apart at " << x << ", " << y;
            v[y][x] = c.r;
        }
    return v;
}

using Grid = std::vector<std::vector<int>>;

TEST(Emboss, WorkedExampleTakesThreeRightOneDownThenLooksUpFromTheBottomRow) {
    TBitmap b = GreyRows({{10, 20, 30, 40}, {100, 110, 120, 130}});
    Emboss(b);
    // Row 0: (10 + 255 - 130) div 2, then the last three against the row below.
    // Row 1 against the embossed row 0.
    EXPECT_EQ(Values(b), (Grid{{67, 82, 82, 82}, {136, 141, 146, 151}}));
}

TEST(Emboss, FlatPicturesOfEverySizeBecome127AboveTheBottomRow) {
    const int v = 40;
    for (auto [w, h] : std::vector<std::pair<int, int>>{{9, 6}, {3, 3}, {2, 5}, {1, 1}, {1, 4}, {7, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        TBitmap b = Flat(w, h, Grey(v));
        Emboss(b);
        // The bottom row's neighbour row already holds 127, except in a
        // picture one row high, whose row is its own neighbour.
        const int bottom = h >= 2 ? (v + 128) / 2 : 127;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(At(b, x, y), Grey(y == h - 1 ? bottom : 127)) << x << ", " << y;
    }
}

// Straight from the rule, one channel at a time, each result written at once.
// The neighbour row of the bottom row is the one above, or the row itself
// in a picture one row high; a column without a pixel three to its right
// takes the one below.
void NaiveEmboss(TBitmap& b) {
    const int w = b.Width(), h = b.Height();
    auto one = [&](int x, int y, int uy) {
        const int ux = x + 3 < w ? x + 3 : x;
        for (int c = 0; c < 3; ++c) {
            const int u = b.ScanLine(uy)[3 * ux + c];
            std::uint8_t& v = b.ScanLine(y)[3 * x + c];
            v = std::uint8_t((v + (255 - u)) / 2);
        }
    };
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x)
            one(x, y, y + 1);
    for (int x = 0; x < w; ++x)
        one(x, h - 1, h >= 2 ? h - 2 : h - 1);
}

TEST(Emboss, MatchesThePlainRuleOnEverySize) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{23, 17}, {4, 2}, {3, 5}, {2, 3}, {1, 1}, {9, 1}}) {
        const TBitmap original = Textured(w, h, 3);
        TBitmap fast(original), naive(original);
        Emboss(fast);
        NaiveEmboss(naive);
        EXPECT_TRUE(SamePixels(fast, naive)) << w << " x " << h;
    }
}

TEST(Mosaic, BlocksTakeTheirTopLeftPixelAndAreCutShortAtTheEdges) {
    const TBitmap original = Textured(7, 5);
    TBitmap b(original);
    Mosaic(b, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(At(b, x, y), At(original, x - x % 3, y - y % 3)) << x << ", " << y;
    TBitmap one(original);
    Mosaic(one, 1);
    EXPECT_TRUE(SamePixels(one, original));
}

TEST(SplitBlur, SamplesReflectAtTheFarEdgesAndSeeEarlierResults) {
    // One row: the upper and lower samples are the row itself. x = 0 takes
    // columns 0 and 1; x = 1 the new column 0 and column 2; x = 2 reflects
    // to column W - x = 1, already blurred.
    TBitmap b = GreyRows({{0, 100, 200}});
    SplitBlur(b, 1);
    EXPECT_EQ(Values(b), (Grid{{50, 125, 125}}));
}

// Straight from the rule, pixel by pixel in order; a far sample that the
// reflection would place outside the picture is its last row or column.
void NaiveSplitBlur(TBitmap& b, int d) {
    const int w = b.Width(), h = b.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int up = y - d < 0 ? y : y - d;
            const int down = std::min(y + d < h ? y + d : h - y, h - 1);
            const int left = x - d < 0 ? x : x - d;
            const int right = std::min(x + d < w ? x + d : w - x, w - 1);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int sx, int sy) { return int(b.ScanLine(sy)[3 * sx + c]); };
                b.ScanLine(y)[3 * x + c] =
                    std::uint8_t((at(left, up) + at(left, down) + at(right, up) + at(right, down)) / 4);
            }
        }
}

TEST(SplitBlur, MatchesThePlainRuleForEveryDistance) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{31, 19}, {7, 40}, {40, 3}, {1, 6}})
        for (int d : {1, 2, 3, 6, 12, 30, 255}) {
            const TBitmap original = Textured(w, h, d);
            TBitmap fast(original), naive(original);
            SplitBlur(fast, d);
            NaiveSplitBlur(naive, d);
            EXPECT_TRUE(SamePixels(fast, naive)) << w << " x " << h << ", distance " << d;
        }
}

TEST(SplitBlur, ADistanceNotSmallerThanThePictureStaysInside) {
    const TBitmap original = Textured(4, 3);
    TBitmap b(original);
    SplitBlur(b, 255);
    // Pixel (0, 0): left and upper samples are itself; the far ones, which
    // would reflect to column 4 and row 3, are the last column and row.
    const Rgb a = At(original, 0, 0), c = At(original, 0, 2), d = At(original, 3, 0), e = At(original, 3, 2);
    EXPECT_EQ(At(b, 0, 0),
              (Rgb{(a.r + c.r + d.r + e.r) / 4, (a.g + c.g + d.g + e.g) / 4, (a.b + c.b + d.b + e.b) / 4}));
    // Tiny pictures: every sample stays inside, so a flat one stays flat.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 5}, {5, 1}, {2, 2}}) {
        const TBitmap flat = Flat(w, h, {1, 2, 3});
        TBitmap small(flat);
        SplitBlur(small, 3);
        GaussianBlur(small, 2);
        EXPECT_TRUE(SamePixels(small, flat)) << w << " x " << h;
    }
}

TEST(AntiAlias, InnerPixelsTakeTheirFourNeighboursAndTheBorderStays) {
    TBitmap b = GreyRows({{0, 40, 0, 0}, {80, 200, 100, 7}, {0, 120, 0, 9}, {3, 5, 8, 11}});
    AntiAlias(b, 1);
    // (1, 1) = (40 + 120 + 80 + 100) div 4 = 85; (2, 1) uses the new 85:
    // (0 + 0 + 85 + 7) div 4 = 23; (1, 2) = (85 + 5 + 0 + 0) div 4 = 22;
    // (2, 2) = (23 + 8 + 22 + 9) div 4 = 15.
    EXPECT_EQ(Values(b), (Grid{{0, 40, 0, 0}, {80, 85, 23, 7}, {0, 22, 15, 9}, {3, 5, 8, 11}}));
    for (auto [w, h] : std::vector<std::pair<int, int>>{{2, 9}, {9, 2}, {1, 1}}) {
        const TBitmap original = Textured(w, h);
        TBitmap small(original);
        AntiAlias(small, 5);
        EXPECT_TRUE(SamePixels(small, original));
    }
}

// Red on the left, blue on the right.
TBitmap TwoRegions(int w, int h, int split) {
    return MakeBitmap(w, h, [split](int x, int) { return x < split ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
}

TEST(Trace, MarksTheBorderOnTheSideWithoutTheFirstReferenceIndex) {
    const TBitmap original = TwoRegions(6, 3, 3);
    auto traced = [&](int passes) {
        TBitmap b(original);
        Trace(b, passes);
        return b;
    };
    // Pass 1 meets the border at (2, 0): blue becomes the reference and
    // (2, 0), then (2, 1), are marked. The backward part of pass 2 marks the
    // red neighbour of each blue pixel on rows 2 and 1.
    auto expected = [&](std::vector<std::pair<int, int>> black) {
        TBitmap b(original);
        for (auto [x, y] : black)
            b.ScanLine(y)[3 * x] = b.ScanLine(y)[3 * x + 1] = b.ScanLine(y)[3 * x + 2] = 0;
        return b;
    };
    EXPECT_TRUE(SamePixels(traced(1), expected({{2, 0}, {2, 1}})));
    const TBitmap two = expected({{2, 0}, {2, 1}, {2, 2}});
    for (int passes = 2; passes <= 10; ++passes)
        EXPECT_TRUE(SamePixels(traced(passes), two)) << passes << " passes";
}

TEST(Trace, ASingleColourAndAOnePixelWideColumn) {
    const TBitmap flat = Flat(8, 5, {30, 160, 90});
    TBitmap b(flat);
    Trace(b, 10);
    EXPECT_TRUE(SamePixels(b, flat));
    // One pixel wide: only the comparisons with the pixel below (and, from
    // pass 2, above) exist.
    TBitmap column = MakeBitmap(1, 4, [](int, int y) { return y < 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
    Trace(column, 3);
    EXPECT_EQ(At(column, 0, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(column, 0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(At(column, 0, 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(At(column, 0, 3), (Rgb{0, 0, 255}));
}

TEST(Resample, FifteenBitFixedPointSteps) {
    TBitmap target = Flat(4, 1, Grey(0));
    Resample(GreyRows({{0, 100, 200}}), target);
    // Step (3 - 1) x 32768 div 4 = 16384: samples at 0, 0.5, 1 and 1.5.
    EXPECT_EQ(Values(target), (Grid{{0, 50, 100, 150}}));

    TBitmap square = Flat(3, 2, Grey(0));
    Resample(GreyRows({{0, 90}, {180, 30}}), square);
    // Columns at 0, 1/3 (10922/32768) and 2/3; rows at 0 and 0.5.
    EXPECT_EQ(Values(square), (Grid{{0, 29, 59}, {90, 80, 70}}));

    TBitmap fromOne = Flat(5, 3, Grey(0));
    Resample(Flat(1, 1, {9, 8, 7}), fromOne);
    EXPECT_TRUE(SamePixels(fromOne, Flat(5, 3, {9, 8, 7})));
}

TEST(Resample, SourcesWiderThan65536PixelsDoNotOverflowTheStep) {
    const TBitmap wide = MakeBitmap(70000, 1, [](int x, int) { return Grey(x & 255); });
    TBitmap target = Flat(7, 1, Grey(0));
    Resample(wide, target);
    // Step 69999 x 32768 div 7 = 327675318 (beyond 32 bits before the
    // division): pixel 1 lies between columns 9999 (15) and 10000 (16) with
    // weights 4682 and 28086.
    EXPECT_EQ(At(target, 0, 0), Grey(0));
    EXPECT_EQ(At(target, 1, 0), Grey(15));
}

TEST(Tile, SizesComeFromTheCountWithTenAsTheLeast) {
    struct Case {
        int w, h, n, tileW, tileH;
    };
    for (const Case& c : {Case{400, 300, 4, 100, 75}, Case{50, 50, 10, 10, 10}, Case{50, 500, 10, 10, 50},
                          Case{5, 5, 1, 10, 10}}) {
        const TTileSize size = TileSize(c.w, c.h, c.n);
        EXPECT_EQ(size.Width, c.tileW) << c.w << " x " << c.h << " / " << c.n;
        EXPECT_EQ(size.Height, c.tileH) << c.w << " x " << c.h << " / " << c.n;
    }
}

} // namespace
} // namespace corvelane
