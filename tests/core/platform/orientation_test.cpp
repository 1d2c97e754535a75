/*
 * Checks ApplyExifOrientation over pixel formats, sizes and tag values. Pattern fills a bitmap
 * with pseudo-random bytes, and the parameterised test turns a copy of it for each orientation and
 * compares the colours with the plain reference from turn_reference.h. The corner test uses a
 * table written by hand, so it does not depend on that reference. The last test covers values that
 * must do nothing, the option that keeps the stored order, and an empty bitmap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/load_pipeline.h"
#include "platform/orientation.h"
#include "tests/core/platform/tagged_bitmap.h"
#include "tests/core/platform/turn_reference.h"

namespace corvelane {
namespace {

using turnreference::ColoursOf;
using turnreference::Grid;
using turnreference::Reference;

// Distinct raw bytes in every pixel of every format.
TBitmap Pattern(TPixelFormat pf, int w, int h) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        const auto bytes = static_cast<std::size_t>(BytesPerScanline(w, BitsPerPixel(pf)));
        for (std::size_t i = 0; i < bytes; ++i) {
            // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run; the
            // first byte is 220. Bits 16 to 23 are taken because the low bits of such a generator
            // repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            row[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    return b;
}

struct Case {
    TPixelFormat format;
    int width, height;
};

class OrientationTest : public testing::TestWithParam<Case> {};

TEST_P(OrientationTest, EveryOrientationMatchesTheTurnedReference) {
    const Case c = GetParam();
    const TBitmap stored = Pattern(c.format, c.width, c.height);
    const Grid before = ColoursOf(stored);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        TBitmap b = stored;
        int changes = 0;
        // Attached after the copy is made, so only notifications from the turn are counted: one
        // for a real turn, none for orientation 1.
        b.OnChange = [&](TObject*) { ++changes; };
        ApplyExifOrientation(b, orientation);
        const bool quarter = orientation >= 5;
        EXPECT_EQ(b.Width(), quarter ? c.height : c.width);
        EXPECT_EQ(b.Height(), quarter ? c.width : c.height);
        EXPECT_EQ(b.PixelFormat(), c.format);
        EXPECT_EQ(b.ColorTable(), stored.ColorTable());
        EXPECT_EQ(ColoursOf(b), Reference(before, orientation));
        EXPECT_EQ(changes, orientation == 1 ? 0 : 1);
        // The source it was copied from keeps its pixels.
        EXPECT_EQ(ColoursOf(stored), before);
    }
}

// The narrow formats get widths that end inside a byte: 7 pixels at 4 bits fill three and a half
// bytes, 11 at 1 bit fill one byte and three bits. Mirroring such rows must not bring in the
// unused bits.
INSTANTIATE_TEST_SUITE_P(Formats, OrientationTest,
                         testing::Values(Case{TPixelFormat::pf24bit, 5, 3}, Case{TPixelFormat::pf32bit, 5, 3},
                                         Case{TPixelFormat::pf8bit, 5, 3}, Case{TPixelFormat::pf4bit, 7, 3},
                                         Case{TPixelFormat::pf1bit, 11, 5}, Case{TPixelFormat::pf16bit, 5, 3},
                                         // Wider and taller than one tile of the quarter turns.
                                         Case{TPixelFormat::pf24bit, 130, 67},
                                         Case{TPixelFormat::pf32bit, 67, 130}));

// The stored top-left pixel ends where the camera's tag says.
TEST(Orientation, StoredCornersLandWhereTheTagSays) {
    TBitmap b = Pattern(TPixelFormat::pf24bit, 4, 2);
    const TColor topLeft = b.PixelColor(0, 0), topRight = b.PixelColor(3, 0);
    const TColor bottomLeft = b.PixelColor(0, 1), bottomRight = b.PixelColor(3, 1);
    // Indexed by the tag value, with entry 0 as filler. Each entry is the stored corner that must
    // appear at the top left: for 6, a quarter turn clockwise, that is the bottom left.
    const TColor expected[9] = {0,       topLeft,    topRight,    bottomRight, bottomLeft,
                                topLeft, bottomLeft, bottomRight, topRight};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        TBitmap turned = b;
        ApplyExifOrientation(turned, orientation);
        EXPECT_EQ(turned.PixelColor(0, 0), expected[orientation]) << orientation;
    }
}

TEST(Orientation, OtherValuesAndTheKeepSwitchChangeNothing) {
    const TBitmap stored = Pattern(TPixelFormat::pf24bit, 5, 3);
    // Only 2 to 8 ask for a change. 65535 is the largest value the tag's 16-bit field can hold.
    for (int orientation : {0, 1, 9, -1, 65535}) {
        TBitmap b = stored;
        ApplyExifOrientation(b, orientation);
        EXPECT_EQ(ColoursOf(b), ColoursOf(stored)) << orientation;
    }
    // The default has to be false, or setting the switch below would prove nothing.
    ASSERT_FALSE(TLoadOptions().KeepOrientation);
    TLoadOptions keep;
    keep.KeepOrientation = true;
    const std::unique_ptr<TGraphic> loaded = ApplyLoadSteps(std::make_unique<TaggedBitmap>(stored, 6), keep);
    const TBitmap& kept = dynamic_cast<const TBitmap&>(*loaded);
    EXPECT_EQ(kept.Width(), 5);
    EXPECT_EQ(ColoursOf(kept), ColoursOf(stored));
    TBitmap empty;
    // There are no rows or pixels to move, and a quarter turn must leave the bitmap empty.
    ApplyExifOrientation(empty, 6);
    EXPECT_TRUE(empty.Empty());
}

} // namespace
} // namespace corvelane
