/*
 * Builds .ico files in memory, loads them into TIcon, and checks entry choice, colours, mask,
 * drawing and saving. IconFile writes the directory and appends what Image makes for each (size,
 * bits) pair; Load feeds the bytes to the icon through a stream. Image and ExpectedColour share
 * one rule, colour index (x + y) modulo 2 or 4, so a change to the pattern must be made in both.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"
#include "platform/icon.h"

namespace corvelane {
namespace {

// Puts the low byte first, as icon files require: 0x1234 is appended as 34 12.
void Put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(std::uint8_t(x >> (8 * i)));
}

// Put32 writes these as blue, green, red, 0, the layout of a colour table entry. The order must
// match kExpected, as one index selects from both.
constexpr std::uint32_t kColours[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}; // 0x00RRGGBB
constexpr TColor kExpected[4] = {clBlack, clRed, clLime, clBlue};

// The colour an entry of the given depth gives pixel (x, y): black and red
// alternate in a 1-bit entry, black, red, green and blue in the others.
TColor ExpectedColour(int bits, int x, int y) {
    return kExpected[(x + y) % (bits == 1 ? 2 : 4)];
}

// One icon image of `bits` bits a pixel with the colours above and its mask
// set on the left column (alpha 0 there too in a 32-bit entry); bits 0 stands
// for a PNG-compressed entry.
std::vector<std::uint8_t> Image(int size, int bits) {
    std::vector<std::uint8_t> v;
    if (bits == 0) {
        // Just the PNG signature padded with zeros: enough to mark the entry as PNG, but not a
        // decodable picture.
        v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        v.resize(64, 0);
        return v;
    }
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(size));
    // An icon's header counts colour rows and mask rows together, hence twice the height.
    Put32(v, static_cast<std::uint32_t>(2 * size));
    Put16(v, 1);
    Put16(v, static_cast<unsigned>(bits));
    // The remaining six fields stay 0 and complete the 40 bytes: 12 + 4 + 24.
    for (int i = 0; i < 6; ++i)
        Put32(v, 0);
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            Put32(v, i < 4 ? kColours[i] : 0);
    // Rows are padded to a multiple of 4 bytes: 20 pixels take 4 bytes at 1 bit, 12 at 4 bits and
    // 60 at 24 bits.
    const int stride = ((size * bits + 31) / 32) * 4;
    for (int fileRow = 0; fileRow < size; ++fileRow) {
        // Rows are stored bottom-up, so the first one written is y = size - 1.
        const int y = size - 1 - fileRow;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < size; ++x) {
            const int index = (x + y) % (bits == 1 ? 2 : 4);
            if (bits <= 8) {
                const int bit = x * bits;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0, both in byte 0; at 1 bit, x = 9 shifts by 6 in byte 1.
                row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
            } else {
                const int n = bits / 8;
                for (int c = 0; c < 3; ++c)
                    row[x * n + c] = static_cast<std::uint8_t>(kColours[index] >> (8 * c));
                if (n == 4) row[x * n + 3] = x == 0 ? 0 : 255;
            }
        }
        v.insert(v.end(), row.begin(), row.end());
    }
    const int maskStride = ((size + 31) / 32) * 4;
    for (int fileRow = 0; fileRow < size; ++fileRow)
        for (int i = 0; i < maskStride; ++i)
            v.push_back(i == 0 ? 0x80 : 0);
    return v;
}

// An .ico file of entries (size, bits).
std::vector<std::uint8_t> IconFile(const std::vector<std::pair<int, int>>& entries) {
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, static_cast<unsigned>(entries.size()));
    std::vector<std::vector<std::uint8_t>> images;
    // Image data starts after the 6-byte header and 16 bytes per entry, at 38 for two entries.
    // Each offset assumes that the images are appended below in the same order.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const auto& [size, bits] : entries) {
        images.push_back(Image(size, bits));
        v.push_back(std::uint8_t(size));
        v.push_back(std::uint8_t(size));
        v.push_back(0);
        v.push_back(0);
        Put16(v, 1);
        Put16(v, bits == 0 ? 32u : static_cast<unsigned>(bits));
        Put32(v, static_cast<std::uint32_t>(images.back().size()));
        Put32(v, offset);
        offset += static_cast<std::uint32_t>(images.back().size());
    }
    for (const auto& img : images)
        v.insert(v.end(), img.begin(), img.end());
    return v;
}

void Load(TIcon& icon, const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s(bytes);
    icon.LoadFromStream(s);
}

TEST(TIcon, PicksTheEntryNearest32AndSkipsPngEntries) {
    // In the second case 16 and 48 are equally far from 32, and 16 must win. In the third the
    // 32-pixel entry is PNG, so the 16-pixel one is taken.
    const struct {
        std::vector<std::pair<int, int>> entries;
        int expected;
    } cases[] = {{{{16, 8}, {32, 8}, {48, 8}}, 32}, {{{16, 8}, {48, 8}}, 16}, {{{32, 0}, {16, 8}}, 16}};
    for (const auto& c : cases) {
        TIcon icon;
        Load(icon, IconFile(c.entries));
        EXPECT_EQ(icon.Width(), c.expected);
        EXPECT_EQ(icon.Height(), c.expected);
    }
    TIcon small;
    // Set before loading, because the entry is chosen during the load.
    small.SetRequestedSize(16, 16);
    Load(small, IconFile({{32, 8}, {16, 8}}));
    EXPECT_EQ(small.Width(), 16);
}

TEST(TIcon, OnlyPngEntriesOrBrokenFilesFailClearly) {
    TIcon icon;
    try {
        Load(icon, IconFile({{32, 0}}));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("PNG"), std::string::npos);
    }
    auto truncated = IconFile({{32, 8}});
    // Leaves 100 bytes of an image whose directory entry announces 2216: 40 + 1024 + 1024 + 128.
    truncated.resize(6 + 16 + 100);
    EXPECT_THROW(Load(icon, truncated), EInvalidGraphic);
    // Type 2 marks a cursor file, and the one announced entry is absent.
    EXPECT_THROW(Load(icon, {0, 0, 2, 0, 1, 0}), EInvalidGraphic);
    EXPECT_TRUE(icon.Empty());
}

TEST(TIcon, ReadsEveryDepthWithItsMask) {
    // At a size of 20 the rows of 1-bit and 4-bit entries need padding, so a wrong stride would
    // shift the pattern.
    for (const int bits : {1, 4, 8, 24, 32}) {
        TIcon icon;
        Load(icon, IconFile({{20, bits}}));
        ASSERT_EQ(icon.Width(), 20) << bits;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                ASSERT_EQ(icon.ColorBitmap().PixelColor(x, y), ExpectedColour(bits, x, y)) << bits;
                // White in the mask means transparent, black means drawn.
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
    EXPECT_EQ(screen.PixelColor(0, 5), clYellow); // masked column: unchanged
    EXPECT_EQ(screen.PixelColor(1, 0), clRed);
    EXPECT_EQ(screen.PixelColor(3, 0), clBlue);
    // Index 0 is black but not masked, so it must cover the yellow; only the mask decides
    // transparency.
    EXPECT_EQ(screen.PixelColor(4, 0), clBlack);

    TMemoryStream s;
    icon.SaveToStream(s);
    EXPECT_EQ(s.Memory()[4], 1); // one entry
    s.SetPosition(0);
    TIcon again;
    again.LoadFromStream(s);
    ASSERT_EQ(again.Width(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Colours under the mask are compared too, so saving has to keep the ones that drawing
            // hides.
            ASSERT_EQ(again.ColorBitmap().PixelColor(x, y), icon.ColorBitmap().PixelColor(x, y));
            ASSERT_EQ(again.MaskBitmap().PixelColor(x, y), x == 0 ? clWhite : clBlack);
        }
}

} // namespace
} // namespace corvelane
