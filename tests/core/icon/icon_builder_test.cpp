// The icon builder: the bytes of the file it writes, decoded here by hand,
// and read back by the picture model's icon reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "icon/icon_builder.h"
#include "platform/exceptions.h"
#include "tests/core/platform/icon_fixtures.h"

namespace corvelane {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t U16(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8);
}
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return U16(b, at) | (U16(b, at + 2) << 16);
}

// A 24-bit bitmap filled with `fill`, with single pixels set as listed.
struct Pixel {
    int x, y;
    TColor color;
};
TBitmap MakeBitmap(int w, int h, TColor fill, std::initializer_list<Pixel> pixels = {}) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    b.Canvas().Brush.Color = fill;
    b.Canvas().FillRect(Rect(0, 0, w, h));
    for (const Pixel& p : pixels)
        b.Canvas().SetPixels(p.x, p.y, p.color);
    return b;
}

Bytes Write(const TIconBuilder& builder, const TGraphic& graphic) {
    const std::unique_ptr<TIcon> icon = builder.GraphicToIcon(graphic);
    TMemoryStream stream;
    builder.SaveIconToStream(*icon, stream);
    return stream.Bytes();
}

// Reads pixel (x, y) of a written icon file straight from its bytes: the
// colour through the file's own table, and whether the mask marks it.
struct FilePixel {
    TColor color;
    bool transparent;
};
FilePixel ReadPixel(const Bytes& file, int x, int y) {
    const auto w = static_cast<int>(U32(file, 22 + 4));
    const int h = static_cast<int>(U32(file, 22 + 8)) / 2;
    const int colorStride = (w * 8 + 31) / 32 * 4;
    const int maskStride = (w + 31) / 32 * 4;
    const std::size_t pixels = 22 + 40 + 1024;
    const int fileRow = h - 1 - y;
    const std::uint8_t index = file.at(pixels + std::size_t(fileRow * colorStride + x));
    const std::size_t table = 22 + 40 + 4 * std::size_t(index);
    const std::uint8_t maskByte =
        file.at(pixels + std::size_t(colorStride * h) + std::size_t(fileRow * maskStride + x / 8));
    return {RGB(file.at(table + 2), file.at(table + 1), file.at(table)),
            ((maskByte >> (7 - x % 8)) & 1) != 0};
}

TEST(IconBuilderTest, WritesTheOneImageLayoutOfA32By32Icon) {
    const TIconBuilder builder;
    const Bytes file = Write(builder, MakeBitmap(32, 32, clWhite, {{5, 5, clRed}}));
    ASSERT_EQ(file.size(), 2238u);
    // Directory, then the entry: width, height, the colour value 8 (planes x
    // bits), two zero words, the image size and its offset.
    const Bytes head(file.begin(), file.begin() + 22);
    EXPECT_EQ(head, (Bytes{0, 0, 1, 0, 1, 0, 32, 32, 8, 0, 0, 0, 0, 0, 0xA8, 0x08, 0, 0, 22, 0, 0, 0}));
    EXPECT_EQ(U32(file, 14), 2216u);
    // The colour image's header: size 40, width 32, doubled height, one
    // plane, 8 bits, no compression, the image size of the colour rows alone.
    EXPECT_EQ(U32(file, 22), 40u);
    EXPECT_EQ(U32(file, 26), 32u);
    EXPECT_EQ(U32(file, 30), 64u);
    EXPECT_EQ(U16(file, 34), 1u);
    EXPECT_EQ(U16(file, 36), 8u);
    EXPECT_EQ(U32(file, 38), 0u);
    EXPECT_EQ(U32(file, 42), 1024u);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(file[22 + 40 + 4 * i + 3], 0) << "reserved byte of table entry " << i;
}

TEST(IconBuilderTest, OddSizesPadEveryRowToFourBytes) {
    // 20 pixels: colour rows of 20 bytes, mask rows of 4; the size's lowest
    // byte goes in the directory.
    const TIconBuilder builder(20, 12);
    const Bytes file = Write(builder, MakeBitmap(20, 12, clWhite, {{19, 0, clBlue}, {0, 0, clRed}}));
    EXPECT_EQ(file.size(), 22u + 1064 + 20 * 12 + 4 * 12);
    EXPECT_EQ(file[6], 20);
    EXPECT_EQ(file[7], 12);
    EXPECT_EQ(U32(file, 14), 1064u + 240 + 48);
    EXPECT_EQ(U32(file, 30), 24u);
    EXPECT_EQ(ReadPixel(file, 19, 0).color, clBlue);
    EXPECT_EQ(ReadPixel(file, 0, 0).color, clRed);
    EXPECT_TRUE(ReadPixel(file, 10, 11).transparent);
    // The padding bytes of the mask rows are zero.
    const std::size_t mask = 22 + 1064 + 240;
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(file[mask + 4 * std::size_t(row) + 3], 0);
}

// The bottom-left pixel's colour decides what is transparent. Black marks the
// transparent pixels in the colour image; a source pixel of the guard colour
// comes out opaque black.
TEST(IconBuilderTest, TheBottomLeftColourIsTransparent) {
    constexpr TColor guard = kIconGuardColor;
    struct Case {
        const char* name;
        TColor background; // also the bottom-left pixel
        TColor pixel;      // at (10, 10)
        FilePixel expectedPixel;
        FilePixel expectedBackground;
    };
    const Case cases[] = {
        {"white background, black pixel", clWhite, clBlack, {clBlack, false}, {clBlack, true}},
        {"white background, red pixel", clWhite, clRed, {clRed, false}, {clBlack, true}},
        {"white background, guard pixel", clWhite, guard, {clBlack, false}, {clBlack, true}},
        {"black background, white pixel", clBlack, clWhite, {clWhite, false}, {clBlack, true}},
        {"black background, guard pixel", clBlack, guard, {clBlack, false}, {clBlack, true}},
        {"guard background, black pixel", guard, clBlack, {clBlack, true}, {clBlack, true}},
        {"guard background, blue pixel", guard, clBlue, {clBlue, false}, {clBlack, true}},
    };
    const TIconBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Write(builder, MakeBitmap(32, 32, c.background, {{10, 10, c.pixel}}));
        const FilePixel p = ReadPixel(file, 10, 10);
        EXPECT_EQ(p.color, c.expectedPixel.color);
        EXPECT_EQ(p.transparent, c.expectedPixel.transparent);
        for (const auto& [x, y] : {std::pair{0, 31}, std::pair{31, 0}, std::pair{11, 10}}) {
            const FilePixel b = ReadPixel(file, x, y);
            EXPECT_EQ(b.color, c.expectedBackground.color) << x << "," << y;
            EXPECT_EQ(b.transparent, c.expectedBackground.transparent) << x << "," << y;
        }
    }
}

TEST(IconBuilderTest, ALargerGraphicIsCutToItsTopLeftPartAndASmallerOneLeavesBlack) {
    const TIconBuilder builder;
    // 64 x 64: red left half, green right half, white bottom half. The icon
    // shows the top-left 32 x 32, all red (its bottom-left red is transparent).
    TBitmap large = MakeBitmap(64, 64, clWhite);
    large.Canvas().Brush.Color = clRed;
    large.Canvas().FillRect(Rect(0, 0, 32, 32));
    large.Canvas().Brush.Color = clLime;
    large.Canvas().FillRect(Rect(32, 0, 64, 32));
    large.Canvas().SetPixels(31, 0, clBlue);
    const Bytes cut = Write(builder, large);
    EXPECT_EQ(ReadPixel(cut, 31, 0).color, clBlue);
    EXPECT_FALSE(ReadPixel(cut, 31, 0).transparent);
    EXPECT_TRUE(ReadPixel(cut, 31, 31).transparent);

    // 16 x 16 white: the rest of the icon is the new bitmap's black, which
    // is also the bottom-left colour, so white stays opaque.
    const Bytes small = Write(builder, MakeBitmap(16, 16, clWhite));
    EXPECT_EQ(ReadPixel(small, 15, 15).color, clWhite);
    EXPECT_FALSE(ReadPixel(small, 15, 15).transparent);
    EXPECT_TRUE(ReadPixel(small, 16, 0).transparent);
    EXPECT_TRUE(ReadPixel(small, 0, 16).transparent);
}

TEST(IconBuilderTest, TheIconReaderReadsBackColoursAndMask) {
    const TIconBuilder builder;
    const TBitmap source = MakeBitmap(32, 32, clWhite, {{1, 2, clRed}, {30, 29, clBlack}, {7, 31, clLime}});
    const Bytes file = Write(builder, source);
    TMemoryStream stream(file);
    TIcon read;
    read.LoadFromStream(stream);
    ASSERT_EQ(read.Width(), 32);
    ASSERT_EQ(read.Height(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool transparent = source.PixelColor(x, y) == clWhite;
            const bool maskBit = ((read.MaskBitmap().ScanLine(y)[x / 8] >> (7 - x % 8)) & 1) != 0;
            ASSERT_EQ(maskBit, transparent) << x << "," << y;
            const TColor expected = transparent ? clBlack : source.PixelColor(x, y);
            ASSERT_EQ(read.ColorBitmap().PixelColor(x, y), expected) << x << "," << y;
        }
}

// The builder writes one entry a file; entries of several builder files
// gathered in one directory, in any order, open as the largest of them with
// the pixels and mask that file alone gives.
TEST(IconBuilderTest, AMultiSizeIconOfBuilderEntriesOpensItsLargest) {
    const TBitmap source = MakeBitmap(48, 48, clWhite, {{1, 2, clRed}, {20, 40, clBlue}, {47, 0, clLime}});
    std::vector<iconfixtures::Entry> entries[3];
    for (const int size : {16, 48, 32}) {
        const auto entry = iconfixtures::EntriesOf(Write(TIconBuilder(size, size), source));
        ASSERT_EQ(entry.size(), 1u);
        entries[0].push_back(entry[0]);
    }
    entries[1] = {entries[0][1], entries[0][0], entries[0][2]};
    entries[2] = {entries[0][0], entries[0][2], entries[0][1]};
    TMemoryStream alone(Write(TIconBuilder(48, 48), source));
    TIcon expected;
    expected.LoadFromStream(alone);
    for (const auto& list : entries) {
        TMemoryStream stream(iconfixtures::Directory(iconfixtures::kIcon, list));
        TIcon read;
        read.LoadFromStream(stream);
        ASSERT_EQ(read.Width(), 48);
        ASSERT_EQ(read.Height(), 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                ASSERT_EQ(read.ColorBitmap().PixelColor(x, y), expected.ColorBitmap().PixelColor(x, y));
                ASSERT_EQ(read.MaskBitmap().PixelColor(x, y), expected.MaskBitmap().PixelColor(x, y));
            }
    }
}

TEST(IconBuilderTest, AnEmptyIconIsNotAValidBitmap) {
    const TIconBuilder builder;
    TMemoryStream stream;
    try {
        builder.SaveIconToStream(TIcon(), stream);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
}

TEST(IconBuilderTest, SavingReplacesAFileWholeOrLeavesItAsItWas) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("icon_builder_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "photo.ico").string();
    {
        std::ofstream old(path, std::ios::binary);
        old << "old contents";
    }
    const TIconBuilder builder;
    const TBitmap picture = MakeBitmap(32, 32, clWhite, {{3, 3, clRed}});
    // A write that fails halfway, as on a full disk, keeps the old file.
    SetAtomicSaveHooksForTesting({1000});
    EXPECT_THROW(builder.SaveGraphicAsIcon(picture, path), EStreamError);
    SetAtomicSaveHooksForTesting({});
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old contents");

    builder.SaveGraphicAsIcon(picture, path);
    std::ifstream in(path, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, Write(builder, picture));
    EXPECT_THROW(builder.SaveGraphicAsIcon(picture, (folder / "missing" / "x.ico").string()), EStreamError);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace corvelane
