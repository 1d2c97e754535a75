#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"
#include "platform/icon.h"

namespace corvelane {
namespace {

void Put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(std::uint8_t(x >> (8 * i)));
}

// One icon image: an 8-bit entry whose pixel (x, y) has index (x + y) % 4 of
// black, red, green, blue (table entries are 0x00RRGGBB little-endian), its
// mask set on the left column; or a PNG signature standing for a compressed entry.
std::vector<std::uint8_t> Image(int size, bool png) {
    std::vector<std::uint8_t> v;
    if (png) {
        v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        v.resize(64, 0);
        return v;
    }
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(size));
    Put32(v, static_cast<std::uint32_t>(2 * size));
    Put16(v, 1);
    Put16(v, 8);
    for (int i = 0; i < 6; ++i)
        Put32(v, 0);
    for (int i = 0; i < 256; ++i)
        Put32(v, i == 1 ? 0xFF0000 : i == 2 ? 0x00FF00 : i == 3 ? 0x0000FF : 0);
    const int stride = (size + 3) & ~3;
    for (int fileRow = 0; fileRow < size; ++fileRow) {
        const int y = size - 1 - fileRow;
        for (int x = 0; x < stride; ++x)
            v.push_back(x < size ? std::uint8_t((x + y) % 4) : 0);
    }
    const int maskStride = ((size + 31) / 32) * 4;
    for (int fileRow = 0; fileRow < size; ++fileRow)
        for (int i = 0; i < maskStride; ++i)
            v.push_back(i == 0 ? 0x80 : 0);
    return v;
}

std::vector<std::uint8_t> IconFile(const std::vector<std::pair<int, bool>>& entries) {
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, static_cast<unsigned>(entries.size()));
    std::vector<std::vector<std::uint8_t>> images;
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const auto& [size, png] : entries) {
        images.push_back(Image(size, png));
        v.push_back(std::uint8_t(size));
        v.push_back(std::uint8_t(size));
        v.push_back(0);
        v.push_back(0);
        Put16(v, 1);
        Put16(v, png ? 32 : 8);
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
    const struct {
        std::vector<std::pair<int, bool>> entries;
        int expected;
    } cases[] = {{{{16, false}, {32, false}, {48, false}}, 32},
                 {{{16, false}, {48, false}}, 16},
                 {{{32, true}, {16, false}}, 16}};
    for (const auto& c : cases) {
        TIcon icon;
        Load(icon, IconFile(c.entries));
        EXPECT_EQ(icon.Width(), c.expected);
        EXPECT_EQ(icon.Height(), c.expected);
    }
    TIcon small;
    small.SetRequestedSize(16, 16);
    Load(small, IconFile({{32, false}, {16, false}}));
    EXPECT_EQ(small.Width(), 16);
}

TEST(TIcon, OnlyPngEntriesOrBrokenFilesFailClearly) {
    TIcon icon;
    try {
        Load(icon, IconFile({{32, true}}));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("PNG"), std::string::npos);
    }
    auto truncated = IconFile({{32, false}});
    truncated.resize(6 + 16 + 100);
    EXPECT_THROW(Load(icon, truncated), EInvalidGraphic);
    EXPECT_THROW(Load(icon, {0, 0, 2, 0, 1, 0}), EInvalidGraphic);
    EXPECT_TRUE(icon.Empty());
}

TEST(TIcon, DrawsThroughItsMaskAndSavesOneEntry) {
    TIcon icon;
    Load(icon, IconFile({{16, false}}));
    EXPECT_EQ(icon.ColorBitmap().PixelColor(1, 0), clRed);
    EXPECT_EQ(icon.ColorBitmap().PixelColor(2, 0), clLime);

    TBitmap screen;
    screen.SetPixelFormat(TPixelFormat::pf24bit);
    screen.SetSize(16, 16);
    screen.Canvas().Brush.Color = clYellow;
    screen.Canvas().FillRect(Rect(0, 0, 16, 16));
    screen.Canvas().Draw(0, 0, icon);
    EXPECT_EQ(screen.PixelColor(0, 5), clYellow); // masked column: unchanged
    EXPECT_EQ(screen.PixelColor(1, 0), clRed);
    EXPECT_EQ(screen.PixelColor(3, 0), clBlue);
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
            ASSERT_EQ(again.ColorBitmap().PixelColor(x, y), icon.ColorBitmap().PixelColor(x, y));
            ASSERT_EQ(again.MaskBitmap().PixelColor(x, y), x == 0 ? clWhite : clBlack);
        }
}

} // namespace
} // namespace corvelane
