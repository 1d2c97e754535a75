/*
 * Checks how TIcon loads icon and cursor files: which of several entries opens, how its colours
 * and mask come out, what a broken file does, and how an icon draws and saves. The files are built
 * in memory by the iconfixtures helpers and go in through Load. Entries can carry a mark in their
 * green channel, so ExpectEntry can tell exactly which one opened even when size and depth are the
 * same. Loads that fail must throw EInvalidGraphic and leave a fresh icon empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"
#include "platform/icon.h"
#include "tests/core/platform/icon_fixtures.h"

namespace corvelane {
namespace {

using namespace iconfixtures;

void Load(TIcon& icon, const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s(bytes);
    icon.LoadFromStream(s);
}

// The requested size is set before the load, which chooses by it. 16 and 48 are equally far from
// 32, and the 16 opens. A PNG entry is passed over even at the exact size, so {32, 0} gives way to
// the 16.
TEST(TIcon, PicksTheEntryNearestAnAskedSizeAndSkipsPngEntries) {
    const struct {
        std::vector<std::pair<int, int>> entries;
        int expected;
    } cases[] = {{{{16, 8}, {32, 8}, {48, 8}}, 32}, {{{16, 8}, {48, 8}}, 16}, {{{32, 0}, {16, 8}}, 16}};
    for (const auto& c : cases) {
        TIcon icon;
        icon.SetRequestedSize(32, 32);
        Load(icon, IconFile(c.entries));
        EXPECT_EQ(icon.Width(), c.expected);
        EXPECT_EQ(icon.Height(), c.expected);
    }
    TIcon small;
    small.SetRequestedSize(16, 16);
    Load(small, IconFile({{32, 8}, {16, 8}}));
    EXPECT_EQ(small.Width(), 16);
}

// The loaded entry is the one of this size, depth and mark: every pixel of
// its pattern and its mask on the left column.
void ExpectEntry(const TIcon& icon, int size, int bits, int mark) {
    // A failed ASSERT returns from this helper only, so the calling test goes on to its next case.
    // Checking the size first keeps the loops below inside the bitmap.
    ASSERT_EQ(icon.Width(), size);
    ASSERT_EQ(icon.Height(), size);
    // Comparing the mark before the pixels makes a wrong choice show up as the number of the entry
    // that opened.
    ASSERT_EQ(MarkOf(icon.ColorBitmap().PixelColor(1, 0)), mark);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            ASSERT_EQ(icon.ColorBitmap().PixelColor(x, y), ExpectedColour(bits, x, y, mark)) << x << "," << y;
            ASSERT_EQ(icon.MaskBitmap().PixelColor(x, y), x == 0 ? clWhite : clBlack) << x << "," << y;
        }
}

TEST(TIcon, OpensTheLargestEntryTheDeepestOnATie) {
    const struct {
        std::vector<std::pair<int, int>> entries; // (size, bits) in directory order
        int expected;                             // index of the entry that opens
    } cases[] = {
        {{{16, 8}, {32, 8}, {48, 8}, {256, 32}}, 3},
        {{{256, 32}, {48, 32}, {32, 32}, {16, 32}}, 0},
        {{{32, 32}, {256, 4}, {48, 32}, {16, 24}}, 1}, // size before depth
        {{{48, 4}, {48, 32}, {48, 8}, {16, 32}}, 1},
        {{{48, 1}, {48, 24}, {48, 8}}, 1},
        {{{32, 24}, {32, 24}}, 0}, // a full tie: the first
        {{{256, 0}, {48, 8}}, 1},  // a PNG entry without a PNG decoder is passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.entries.size() << " entries, expecting #" << c.expected);
        TIcon icon;
        // Marks start at 1 because a first mark of 0 means none. Entry i then carries i + 1, so
        // when entry 3 opens the mark must be 4.
        Load(icon, IconFile(c.entries, 1));
        const auto [size, bits] = c.entries[std::size_t(c.expected)];
        ExpectEntry(icon, size, bits, c.expected + 1);
    }
}

// The directory bytes contradict the images here, and the image headers must win. In the first
// case the directory claims 16 and 48 while the images are 48 and 16, so the first entry opens,
// with mark 1. Taking the bytes 0, 0 as a size of zero would likewise let the 48 beat the 256.
TEST(TIcon, RanksEntriesByTheirOwnHeaderOverTheDirectory) {
    const struct {
        const char* what;
        unsigned type;
        std::vector<Entry> entries;
        int size, bits, mark; // the entry that opens
    } cases[] = {
        {"sizes swapped in the directory", kIcon,
         {{Image(48, 8, 1), 16, 16, 1, 8}, {Image(16, 8, 2), 48, 48, 1, 8}}, 48, 8, 1},
        {"bit count 0 in the directory", kIcon,
         {{Image(32, 8, 1), 32, 32, 0, 0}, {Image(32, 32, 2), 32, 32, 0, 0}, {Image(32, 4, 3), 32, 32, 0, 0}},
         32, 32, 2},
        {"bit counts swapped in the directory", kIcon,
         {{Image(32, 1, 1), 32, 32, 1, 24}, {Image(32, 24, 2), 32, 32, 1, 1}}, 32, 24, 2},
        {"width and height bytes 0 for 256", kIcon,
         {{Image(48, 32, 1), 48, 48, 1, 32}, {Image(256, 8, 2), 0, 0, 1, 8}}, 256, 8, 2},
        // A cursor keeps its hot spot's x and y where an icon has planes and
        // bit count: a hot spot at y 200 is no depth.
        {"cursor, hot spot in place of the bit count", kCursor,
         {{Image(32, 1, 1), 32, 32, 3, 200}, {Image(32, 8, 2), 32, 32, 0, 0}}, 32, 8, 2},
        {"cursor of three sizes", kCursor,
         {{Image(16, 32, 1), 16, 16, 8, 8}, {Image(48, 4, 2), 48, 48, 47, 47}, {Image(32, 24, 3), 32, 32, 0, 31}},
         48, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIcon icon;
        Load(icon, Directory(c.type, c.entries));
        ExpectEntry(icon, c.size, c.bits, c.mark);
    }
}

// An entry whose header promises the largest picture but whose pixels do not
// decode gives way to the next entry; when no entry decodes, the load fails.
TEST(TIcon, AnEntryThatDoesNotDecodeGivesWayToTheNext) {
    auto compressed = Image(256, 32, 1);
    // Byte 16 begins the compression field: header size, width and height take 4 bytes each before
    // it, planes and bit count 2 each.
    compressed[16] = 1; // BI_RLE8, which no icon entry uses
    auto cut = Image(256, 8, 1);
    // This keeps the 40-byte header, the palette of 256 colours at 4 bytes each (1024) and 100
    // bytes of pixels, less than one row of 256.
    cut.resize(40 + 1024 + 100);
    for (const auto& broken : {compressed, cut}) {
        TIcon icon;
        // The broken entry ranks first at 256, so getting the 32 shows that the loader moved on
        // after a failed decode.
        Load(icon, Directory(kIcon, {{broken, 0, 0, 1, 32}, {Image(32, 8, 2), 32, 32, 1, 8}}));
        ExpectEntry(icon, 32, 8, 2);
        TIcon alone;
        EXPECT_THROW(Load(alone, Directory(kIcon, {{broken, 0, 0, 1, 32}})), EInvalidGraphic);
        EXPECT_TRUE(alone.Empty());
    }
}

// The image and the rest of the directory are valid, which leaves the type field as the only
// reason to refuse: 1 is an icon, 2 a cursor, and 0 and 3 are neither.
TEST(TIcon, RefusesADirectoryOfAnotherType) {
    TIcon icon;
    EXPECT_THROW(Load(icon, Directory(3, {{Image(16, 8), 16, 16, 1, 8}})), EInvalidGraphic);
    EXPECT_THROW(Load(icon, Directory(0, {{Image(16, 8), 16, 16, 1, 8}})), EInvalidGraphic);
    EXPECT_TRUE(icon.Empty());
}

TEST(TIcon, OnlyPngEntriesOrBrokenFilesFailClearly) {
    TIcon icon;
    try {
        Load(icon, IconFile({{32, 0}}));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        // The message has to name PNG, so that a file with an unsupported entry can be told from a
        // damaged one.
        EXPECT_NE(std::string(e.what()).find("PNG"), std::string::npos);
    }
    auto truncated = IconFile({{32, 8}});
    // What remains is the 6-byte directory header, one 16-byte entry and 100 bytes of image, which
    // ends inside the palette.
    truncated.resize(6 + 16 + 100);
    EXPECT_THROW(Load(icon, truncated), EInvalidGraphic);
    // A cursor directory that announces one entry and then ends.
    EXPECT_THROW(Load(icon, {0, 0, 2, 0, 1, 0}), EInvalidGraphic);
    EXPECT_TRUE(icon.Empty());
}

// A width of 20 makes row padding matter: a 1-bit row needs 3 bytes but takes 4, and a 4-bit row
// needs 10 but takes 12. A reader that ignored the padding would shift the rows that follow.
TEST(TIcon, ReadsEveryDepthWithItsMask) {
    for (const int bits : {1, 4, 8, 24, 32}) {
        TIcon icon;
        Load(icon, IconFile({{20, bits}}));
        ASSERT_EQ(icon.Width(), 20) << bits;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                ASSERT_EQ(icon.ColorBitmap().PixelColor(x, y), ExpectedColour(bits, x, y)) << bits;
                ASSERT_EQ(icon.MaskBitmap().PixelColor(x, y), x == 0 ? clWhite : clBlack) << bits;
            }
    }
}

TEST(TIcon, DrawsThroughItsMaskAndSavesOneEntry) {
    TIcon icon;
    Load(icon, IconFile({{16, 8}}));

    TBitmap screen;
    screen.SetPixelFormat(TPixelFormat::pf24bit);
    screen.SetSize(16, 16);
    screen.Canvas().Brush.Color = clYellow;
    screen.Canvas().FillRect(Rect(0, 0, 16, 16));
    screen.Canvas().Draw(0, 0, icon);
    // Without the mask this pixel would be red, since (0 + 5) % 4 is 1.
    EXPECT_EQ(screen.PixelColor(0, 5), clYellow); // masked column: unchanged
    EXPECT_EQ(screen.PixelColor(1, 0), clRed);
    EXPECT_EQ(screen.PixelColor(3, 0), clBlue);
    // Black outside the mask is painted like any other colour; only the mask makes a pixel
    // transparent.
    EXPECT_EQ(screen.PixelColor(4, 0), clBlack);

    TMemoryStream s;
    icon.SaveToStream(s);
    // Bytes 4 and 5 of the directory header hold the entry count, low byte first.
    EXPECT_EQ(s.Memory()[4], 1); // one entry
    // Loading reads from the stream's current position, so it has to go back to the start after
    // the save.
    s.SetPosition(0);
    TIcon again;
    again.LoadFromStream(s);
    ASSERT_EQ(again.Width(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(again.ColorBitmap().PixelColor(x, y), icon.ColorBitmap().PixelColor(x, y));
            ASSERT_EQ(again.MaskBitmap().PixelColor(x, y), x == 0 ? clWhite : clBlack);
        }
}

} // namespace
} // namespace corvelane
