// The ditherers: serpentine order and each kind's error distribution.

#include <gtest/gtest.h>

#include "dither_reference.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "test_pictures.h"

namespace corvelane {
namespace {

using test::Pixels;

constexpr TDitherKind AllKinds[] = {
    TDitherKind::dkNone,   TDitherKind::dkFloydSteinberg, TDitherKind::dkStucki, TDitherKind::dkSierra,
    TDitherKind::dkJaJuNi, TDitherKind::dkSteveArche,     TDitherKind::dkBurkes};

// Drives a ditherer as ReduceBitmap does: each row from the pixel at Column,
// moving by Direction while inside the row, then EndRow.
std::vector<int> Drive(TDitherEngine& ditherer, const Pixels& p) {
    std::vector<int> out(std::size_t(p.width) * p.height, -1);
    for (int y = 0; y < p.height; ++y) {
        while (ditherer.Column() >= 0 && ditherer.Column() < p.width) {
            const int x = ditherer.Column();
            const std::uint8_t* c = p.At(x, y);
            TPaletteEntry chosen;
            out[std::size_t(y) * p.width + x] = ditherer.MapPixel(c[0], c[1], c[2], chosen);
        }
        ditherer.EndRow();
    }
    return out;
}

// Gives back the asked colour itself (so nothing is diffused) and notes the red values asked for.
class RecordingLookup final : public TColorLookup {
public:
    RecordingLookup() { colorCount_ = 256; }
    int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override {
        asked.push_back(red);
        colour = TPaletteEntry{red, green, blue, 0};
        return red;
    }
    std::vector<int> asked;
};

TEST(Ditherers, EveryKindScansRowsInSerpentineOrder) {
    const auto bitmap = test::MakeBitmap(4, 3, [](int x, int) { return RGB(std::uint8_t(x), 9, 9); });
    const Pixels p = test::PixelsOf(*bitmap);
    for (TDitherKind kind : AllKinds) {
        RecordingLookup lookup;
        auto ditherer = CreateDitherer(kind, 4, lookup);
        ASSERT_TRUE(ditherer);
        EXPECT_EQ(ditherer->Direction(), 1);
        Drive(*ditherer, p);
        EXPECT_EQ(lookup.asked, (std::vector<int>{0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3}))
            << "kind " << int(kind);
        EXPECT_EQ(ditherer->Direction(), -1);
        EXPECT_EQ(ditherer->Column(), 3);
    }
    RecordingLookup lookup;
    EXPECT_EQ(CreateDitherer(TDitherKind(7), 4, lookup), nullptr);
}

TEST(Ditherers, FloydSteinbergByHand) {
    // Greys on the palette 0, 128, 255. Row 0: 200 becomes 255 (error -55
    // a channel), then 128 gets -23, held to -16, and becomes 128 (error
    // -16); entries 0, 1, 2 of the error row hold -165, -323 and -135 for
    // the row below. Row 1, right to left from entry 2: 135 - 7 and
    // 144 - 16 (held from -19) land on 128 exactly, and with their zero
    // errors clear the entries they read. Row 2 starts clean: 196 stays
    // nearer 255, and its error, -25 levels on the next pixel, is held to
    // -16, which takes 194 to 178, nearer 128.
    const std::uint8_t grey[3][2] = {{200, 128}, {144, 135}, {196, 194}};
    const auto bitmap = test::MakeBitmap(2, 3, [&](int x, int y) {
        const std::uint8_t v = grey[y][x];
        return RGB(v, v, v);
    });
    TFastColorLookup lookup(
        CreatePalette(std::vector<TPaletteEntry>{{0, 0, 0, 0}, {128, 128, 128, 0}, {255, 255, 255, 0}}));
    TFloydSteinbergDitherer ditherer(2, lookup);
    EXPECT_EQ(Drive(ditherer, test::PixelsOf(*bitmap)), (std::vector<int>{2, 1, 1, 1, 2, 1}));
}

TEST(Ditherers, EachKindDistributesItsErrorAsItsRulesSay) {
    const Pixels p = test::PixelsOf(*test::MakeNoisyPicture(13, 9, 7));
    const HPALETTE coarse = CreatePalette(std::vector<TPaletteEntry>{{0, 0, 0, 0},
                                                                     {255, 255, 255, 0},
                                                                     {200, 30, 30, 0},
                                                                     {30, 200, 30, 0},
                                                                     {30, 30, 200, 0},
                                                                     {128, 128, 128, 0}});
    for (TDitherKind kind : AllKinds) {
        {
            TFastColorLookup lookup(coarse), referenceLookup(coarse);
            auto ditherer = CreateDitherer(kind, p.width, lookup);
            EXPECT_EQ(Drive(*ditherer, p), test::Reference(kind, p, referenceLookup)) << "kind " << int(kind);
        }
        {
            TMonochromeLookup lookup;
            auto ditherer = CreateDitherer(kind, p.width, lookup);
            EXPECT_EQ(Drive(*ditherer, p), test::Reference(kind, p, lookup))
                << "kind " << int(kind) << " on black and white";
        }
    }
}

TEST(Ditherers, OnePixelWideRows) {
    const Pixels p = test::PixelsOf(*test::MakeNoisyPicture(1, 6, 3));
    for (TDitherKind kind : AllKinds) {
        TGrayScaleLookup lookup;
        auto ditherer = CreateDitherer(kind, 1, lookup);
        EXPECT_EQ(Drive(*ditherer, p), test::Reference(kind, p, lookup)) << "kind " << int(kind);
    }
}

} // namespace
} // namespace corvelane
