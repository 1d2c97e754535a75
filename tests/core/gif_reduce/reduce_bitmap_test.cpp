// ReduceBitmap: every reduction, the export's path and the empty results.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dither_reference.h"
#include "formats/gif/gif_exception.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "test_pictures.h"

namespace corvelane {
namespace {

// Takes one byte per pixel, so the bitmap must be 8-bit. Rows run from the top, the order in which
// the reference results are compared.
std::vector<int> Indices(const TBitmap& bitmap) {
    std::vector<int> out;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            out.push_back(bitmap.ScanLine(y)[x]);
    return out;
}

// Turns the blue-first table into red-first palette entries with zero flags. The count may not
// exceed the table's size.
std::vector<TPaletteEntry> TableAsEntries(const TBitmap& bitmap, int count) {
    std::vector<TPaletteEntry> out;
    for (int i = 0; i < count; ++i) {
        const TRGBQuad& q = bitmap.ColorTable()[std::size_t(i)];
        out.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    }
    return out;
}

TEST(ReduceBitmap, NoneGivesA24BitCopyAndLeavesTheArgument) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf32bit);
    source.SetSize(3, 2);
    source.Canvas().SetPixel(2, 1, RGB(9, 8, 7));
    const auto result = ReduceBitmap(source, TPaletteReduction::prNone, TDitherKind::dkFloydSteinberg);
    // With prNone the argument keeps its own format; the palette reductions tested below turn a
    // 32-bit argument into a 24-bit one.
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(result->PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(result->Width(), 3);
    EXPECT_EQ(result->PixelColor(2, 1), RGB(9, 8, 7));
}

TEST(ReduceBitmap, EveryPaletteGivesAn8BitBitmapWithA256EntryTable) {
    // Passed to every case, not just prCustom, so the entry checks also show that the fixed
    // palettes ignore it.
    std::vector<TPaletteEntry> custom{{1, 2, 3, 0}, {250, 240, 230, 0}, {90, 90, 90, 0}};
    struct Case {
        TPaletteReduction reduction;
        int count;
        std::function<TPaletteEntry(int)> entry; // null: not checked entry by entry
    };
    // The levels are copied into a vector that the returned function owns, because the initializer
    // list's array is gone by the time the entries are checked.
    auto grey = [](std::initializer_list<int> levels) {
        std::vector<int> l(levels);
        return [l](int i) {
            return TPaletteEntry{std::uint8_t(l[i]), std::uint8_t(l[i]), std::uint8_t(l[i]), 0};
        };
    };
    // The count is the number of table entries a reduction may fill and its pixels may use. The
    // octree cases have no entry function, as their colours depend on the picture.
    const Case cases[] = {
        {TPaletteReduction::prSystem20, 20, [](int i) { return SystemPaletteEntries20()[std::size_t(i)]; }},
        {TPaletteReduction::prHalftone, int(HalftonePaletteEntries().size()),
         [](int i) { return HalftonePaletteEntries()[std::size_t(i)]; }},
        {TPaletteReduction::prGray4, 4, grey({0, 128, 192, 255})},
        {TPaletteReduction::prBlackWhite, 2, grey({0, 255})},
        {TPaletteReduction::prGray256, 256,
         [](int i) {
             return TPaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
         }},
        {TPaletteReduction::prWeb216, 216,
         [](int i) {
             // Index i stands for 36 * red + 6 * green + blue in steps of 51. For i = 100 the
             // steps are 2, 4 and 4, which gives (102, 204, 204).
             return TPaletteEntry{std::uint8_t(51 * (i / 36)), std::uint8_t(51 * (i / 6 % 6)),
                                  std::uint8_t(51 * (i % 6)), 0};
         }},
        {TPaletteReduction::prOctree, 8, nullptr},
        {TPaletteReduction::prOctreeSystem, 256, nullptr},
        {TPaletteReduction::prCustom, 3, [&](int i) { return custom[std::size_t(i)]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reduction));
        auto source = test::MakeNoisyPicture(9, 5, 1);
        // Starts from 32 bits so that the 24-bit check after the call shows the argument itself
        // being converted.
        source->SetPixelFormat(TPixelFormat::pf32bit);
        // The 3 limits prOctree to 8 entries, while prGray256 and prOctreeSystem still fill up to
        // 256 with the same argument.
        const auto result =
            ReduceBitmap(*source, c.reduction, TDitherKind::dkStucki, 3, CreatePalette(custom));
        EXPECT_EQ(source->PixelFormat(), TPixelFormat::pf24bit);
        ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(result->Width(), 9);
        EXPECT_EQ(result->Height(), 5);
        const auto& table = result->ColorTable();
        ASSERT_EQ(table.size(), 256u);
        if (c.entry) {
            for (int i = 0; i < c.count; ++i) {
                const TPaletteEntry e = c.entry(i);
                EXPECT_EQ(table[std::size_t(i)], (TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0}))
                    << "entry " << i;
            }
        }
        // Entries past the count must be zero, and the loop after this one makes sure that no
        // pixel points at them.
        for (std::size_t i = std::size_t(c.count); i < 256; ++i)
            EXPECT_EQ(table[i], TRGBQuad{}) << "entry " << i;
        for (int index : Indices(*result))
            EXPECT_LT(index, c.count);
    }
}

TEST(ReduceBitmap, EachDitherMatchesItsRulesOnTheChosenPalette) {
    const auto original = test::MakeNoisyPicture(17, 11, 5);
    const test::Pixels pixels = test::PixelsOf(*original);
    for (TDitherKind kind :
         {TDitherKind::dkNone, TDitherKind::dkFloydSteinberg, TDitherKind::dkStucki, TDitherKind::dkSierra,
          TDitherKind::dkJaJuNi, TDitherKind::dkSteveArche, TDitherKind::dkBurkes}) {
        for (TPaletteReduction reduction : {TPaletteReduction::prGray4, TPaletteReduction::prWeb216,
                                            TPaletteReduction::prGray256, TPaletteReduction::prBlackWhite}) {
            // A fresh copy for each run, since ReduceBitmap may change the format of its argument.
            TBitmap source(*original);
            const auto result = ReduceBitmap(source, reduction, kind);
            std::unique_ptr<TColorLookup> lookup;
            // The reference needs the lookup that belongs to the reduction, because ties and
            // rounding can differ between lookups. prGray4 builds one from the result's own first
            // four entries, so this test checks the mapping and leaves the table to the test
            // above.
            switch (reduction) {
            case TPaletteReduction::prWeb216:
                lookup = std::make_unique<TNetscapeColorLookup>();
                break;
            case TPaletteReduction::prGray256:
                lookup = std::make_unique<TGrayScaleLookup>();
                break;
            case TPaletteReduction::prBlackWhite:
                lookup = std::make_unique<TMonochromeLookup>();
                break;
            default:
                lookup = std::make_unique<TFastColorLookup>(CreatePalette(TableAsEntries(*result, 4)));
            }
            EXPECT_EQ(Indices(*result), test::Reference(kind, pixels, *lookup))
                << "dither " << int(kind) << " palette " << int(reduction);
        }
    }
}

TEST(ReduceBitmap, TheLastPaletteIndexIsFoundLikeAnyOther) {
    // Entry 255 is the only red one, so reddish pixels are cached as 255.
    std::vector<TPaletteEntry> entries(256);
    // These 255 entries have no red at all. For the pixel (200, 0, 5) red is 55 away from entry
    // 255 and 200 away from each of the others.
    for (int i = 0; i < 255; ++i)
        entries[std::size_t(i)] = {0, std::uint8_t(i), std::uint8_t(255 - i), 0};
    entries[255] = {255, 0, 0, 0};
    const HPALETTE palette = CreatePalette(entries);
    const auto original = test::MakeBitmap(
        9, 7, [](int x, int y) { return RGB(std::uint8_t(200 + 6 * x), std::uint8_t(9 * y), 5); });
    for (TDitherKind kind : {TDitherKind::dkNone, TDitherKind::dkFloydSteinberg, TDitherKind::dkBurkes}) {
        TBitmap source(*original);
        const auto result = ReduceBitmap(source, TPaletteReduction::prCustom, kind, 8, palette);
        TFastColorLookup lookup(palette);
        const std::vector<int> expected = test::Reference(kind, test::PixelsOf(*original), lookup);
        EXPECT_EQ(Indices(*result), expected) << "dither " << int(kind);
        // Guards the test itself: if the reference never chose 255, equal indices would prove
        // nothing about the last entry.
        EXPECT_NE(std::find(expected.begin(), expected.end(), 255), expected.end());
    }
}

TEST(ReduceBitmap, LargestErrorsAreSpreadExactly) {
    // Random bytes on black and white: every error term reaches its extremes.
    std::uint32_t seed = 99;
    // The seed is captured by reference and moves on with each pixel, so the picture is the same
    // on every run. The shift drops the low bits, which repeat after short periods in such a
    // generator.
    const auto original = test::MakeBitmap(31, 17, [&](int, int) {
        seed = seed * 1664525u + 1013904223u;
        return TColor(seed >> 8) & 0xFFFFFF;
    });
    const HPALETTE palette = CreatePalette(std::vector<TPaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}});
    TBitmap source(*original);
    const auto result =
        ReduceBitmap(source, TPaletteReduction::prCustom, TDitherKind::dkFloydSteinberg, 8, palette);
    TFastColorLookup lookup(palette);
    EXPECT_EQ(Indices(*result), test::ReferenceFloydSteinberg(test::PixelsOf(*original), lookup));
}

TEST(ReduceBitmap, RandomPalettesAndPicturesFollowTheRules) {
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 24; ++round) {
        // Gives 1 to 256 entries, so a palette with one colour and a full one are both possible,
        // as are duplicate colours.
        std::vector<TPaletteEntry> entries(1 + next() % 256);
        // Braces evaluate their values from left to right, so red, green and blue take their draws
        // in a fixed order and the palettes can be reproduced.
        for (auto& e : entries)
            e = {std::uint8_t(next()), std::uint8_t(next()), std::uint8_t(next()), 0};
        const HPALETTE palette = CreatePalette(entries);
        // Width runs from 1 to 40 and height from 1 to 9. Pictures one pixel wide or high have
        // neighbours missing on both sides, where error spreading must stop at the edge.
        const int width = 1 + int(next() % 40), height = 1 + int(next() % 9);
        const auto original =
            test::MakeBitmap(width, height, [&](int, int) { return TColor(next()) & 0xFFFFFF; });
        for (TDitherKind kind : {TDitherKind::dkFloydSteinberg, TDitherKind::dkSierra}) {
            TBitmap source(*original);
            const auto result = ReduceBitmap(source, TPaletteReduction::prCustom, kind, 8, palette);
            TFastColorLookup lookup(palette);
            EXPECT_EQ(Indices(*result), test::Reference(kind, test::PixelsOf(*original), lookup))
                << "round " << round << ", " << entries.size() << " colours, " << width << "x" << height;
        }
    }
}

TEST(ReduceBitmap, OctreeSystemKeepsFewColoursExactly) {
    // 150 colours whose cache keys all differ: Floyd-Steinberg finds every
    // pixel's own colour and has no error to spread.
    auto colour = [](int x, int y) {
        // Nothing wraps: red reaches 8 * 29 = 232 and green 8 * 14 = 112. The row sets green and
        // the column changes red within it, so the 150 pixels all differ.
        return RGB(std::uint8_t(8 * (x + 10 * (y % 3))), std::uint8_t(8 * y), 200);
    };
    auto source = test::MakeBitmap(10, 15, colour);
    const auto result =
        ReduceBitmap(*source, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);
    const auto& table = result->ColorTable();
    std::set<int> used;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 10; ++x) {
            const int index = result->ScanLine(y)[x];
            used.insert(index);
            // The first ten entries are system colours, so a lower index would mean a pixel missed
            // its own entry.
            EXPECT_GE(index, 10);
            const TRGBQuad& q = table[std::size_t(index)];
            EXPECT_EQ(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), colour(x, y)) << x << "," << y;
        }
    // Together with the colour check above, 150 different indices mean that no two colours share
    // an entry.
    EXPECT_EQ(used.size(), 150u);
    const auto& system = SystemPaletteEntries20();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table[std::size_t(i)], (TRGBQuad{system[i].peBlue, system[i].peGreen, system[i].peRed, 0}));
        EXPECT_EQ(table[std::size_t(246 + i)],
                  (TRGBQuad{system[10 + i].peBlue, system[10 + i].peGreen, system[10 + i].peRed, 0}));
    }
}

TEST(ReduceBitmap, OctreeSystemMatchesItsParts) {
    // The export's path against its parts assembled by hand.
    const auto original = test::MakeNoisyPicture(40, 30, 9);
    TBitmap source(*original);
    const auto result =
        ReduceBitmap(source, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);

    // Starts again from the original, as the first call was free to change source. The copy has to
    // outlive the reader made on it.
    TBitmap copy(*original);
    TDIBReader reader(copy, TPixelFormat::pf24bit);
    const HPALETTE palette = BuildOctreePalette(reader, 256, 8, true);
    EXPECT_EQ(TableAsEntries(*result, 256), [&] {
        // Works on a copy of the entries and clears their flags, because TableAsEntries sets flags
        // to zero and a palette entry may carry others.
        auto e = palette.Entries();
        for (auto& entry : e)
            entry.peFlags = 0;
        return e;
    }());
    TFastColorLookup lookup(palette);
    EXPECT_EQ(Indices(*result), test::ReferenceFloydSteinberg(test::PixelsOf(*original), lookup));
}

TEST(ReduceBitmap, FloydSteinbergMatchesOnePassOverAFullSearch) {
    // The export's row loop and cached lookup against the plain rules over a
    // search of every entry, one pass down the whole picture: photograph-like
    // pictures on their own octree palettes, and random bytes on palettes
    // that lie far from most colours.
    std::uint32_t seed = 31;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 6; ++round) {
        // Sizes run from 40 to 129 by 20 to 79. Draws follow one sequence through all rounds, so
        // adding or removing a call to next changes every later picture and palette.
        const int width = 40 + int(next() % 90), height = 20 + int(next() % 60);
        const bool photograph = round % 2 == 0;
        const auto original = photograph ? test::MakeNoisyPicture(width, height, next())
                                         : test::MakeBitmap(width, height, [&](int, int) {
                                               return TColor(next()) & 0xFFFFFF;
                                           });
        std::vector<TPaletteEntry> entries(photograph ? 0 : 2 + next() % 60);
        // Red stays below 128 and blue between 64 and 127, so a pixel such as (255, 0, 255) has no
        // near entry and leaves large errors to spread.
        for (auto& e : entries)
            e = {std::uint8_t(next() % 128), std::uint8_t(next()), std::uint8_t(64 + next() % 64), 0};
        TBitmap source(*original);
        const auto result = photograph ? ReduceBitmap(source, TPaletteReduction::prOctreeSystem,
                                                      TDitherKind::dkFloydSteinberg)
                                       : ReduceBitmap(source, TPaletteReduction::prCustom,
                                                      TDitherKind::dkFloydSteinberg, 8, CreatePalette(entries));
        // A photograph's palette is only known from the result's table, so it is read back from
        // there; the other rounds search the entries they made.
        test::TFullSearchLookup search(photograph ? TableAsEntries(*result, 256) : entries);
        EXPECT_EQ(Indices(*result), test::ReferenceFloydSteinberg(test::PixelsOf(*original), search))
            << "round " << round << ", " << width << "x" << height;
    }
}

TEST(ReduceBitmap, AnUnknownReductionAndAnEmptyPaletteGiveAnEmptyBitmap) {
    struct Case {
        TPaletteReduction reduction;
        TDitherKind dither;
        HPALETTE custom;
    };
    // Both cases end without a palette: one through a value that no reduction uses, the other
    // through a custom palette without entries.
    const Case cases[] = {
        {TPaletteReduction(10), TDitherKind::dkNone, HPALETTE()},
        {TPaletteReduction::prCustom, TDitherKind::dkNone, HPALETTE()},
    };
    for (const Case& c : cases) {
        auto source = test::MakeNoisyPicture(4, 4, 2);
        source->SetPixelFormat(TPixelFormat::pf32bit);
        const auto result = ReduceBitmap(*source, c.reduction, c.dither, 8, c.custom);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->Empty());
        // The argument is converted to 24 bits even when the result stays empty.
        EXPECT_EQ(source->PixelFormat(), TPixelFormat::pf24bit);
    }
}

TEST(ReduceBitmap, AnUnknownDitherRaisesInsteadOfLeavingThePictureUnmapped) {
    auto source = test::MakeNoisyPicture(4, 4, 2);
    try {
        // The palette is a valid one, so the dither is the only thing that can fail. Without the
        // exception the caller would get a bitmap whose pixels were never mapped.
        ReduceBitmap(*source, TPaletteReduction::prGray4, TDitherKind(7), 8, HPALETTE());
        ADD_FAILURE() << "an unknown dither gave a picture";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Unknown dithering mode");
    }
}

TEST(ReduceBitmap, AnEmptyPictureFailsWithItsDimensions) {
    TBitmap empty;
    try {
        // Unlike a missing palette, which gives an empty bitmap, a picture without pixels raises.
        ReduceBitmap(empty, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);
        ADD_FAILURE() << "an empty picture was reduced";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid image dimensions");
    }
}

} // namespace
} // namespace corvelane
