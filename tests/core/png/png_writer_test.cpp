// The PNG writer: the exact layout of what it writes for small pictures, and
// every file decoded by libpng to the pixels of the source.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "formats/png/png_object.h"
#include "png_test_support.h"

using namespace corvelane;
using namespace pngtest;

namespace {

// A 24-bit (or 32-bit) bitmap whose every byte is distinct enough to catch a
// swapped channel or row: blue x*7+y, green 3x+11y, red 255-x-5y.
TBitmap PatternBitmap(int w, int h, TPixelFormat pf = TPixelFormat::pf24bit) {
    // Sums past 255 wrap, so the picture can be any size. Pixel (2, 1) gets blue 2 * 7 + 1 = 15,
    // green 6 + 11 = 17 and red 255 - 2 - 5 = 248.
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    const int bpp = pf == TPixelFormat::pf24bit ? 3 : 4;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[bpp * x] = std::uint8_t(x * 7 + y);
            row[bpp * x + 1] = std::uint8_t(3 * x + 11 * y);
            row[bpp * x + 2] = std::uint8_t(255 - x - 5 * y);
            if (bpp == 4) row[bpp * x + 3] = 0x5A; // must not be stored
        }
    }
    return b;
}

// Fills the 3 * w sample bytes of a row with the low 8 bits of mt19937 draws. The standard fixes
// that generator's sequence, so a seed gives the same picture on every platform and a failing size
// can be reproduced. Noise also keeps deflate from shrinking the data, which the tests that need
// several IDAT chunks depend on.
TBitmap NoiseBitmap(int w, int h, unsigned seed) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 3 * w; ++x)
            row[x] = std::uint8_t(rng());
    }
    return b;
}

// An indexed bitmap with a colour table of 2^bits distinct colours and
// indices (x + 2y) mod 2^bits.
TBitmap IndexedBitmap(int w, int h, int bits) {
    // bits must be 1, 4 or 8: any other value falls through to pf8bit while the table and the
    // packing still use the number given.
    TBitmap b;
    b.SetPixelFormat(bits == 1   ? TPixelFormat::pf1bit
                     : bits == 4 ? TPixelFormat::pf4bit
                                 : TPixelFormat::pf8bit);
    b.SetSize(w, h);
    const int count = 1 << bits;
    std::vector<TRGBQuad> table(static_cast<std::size_t>(count));
    // The fields run blue, green, red. Entry 3 is blue 111, green 252, red 36. Green 255 - i alone
    // already tells all 256 entries apart, so a wrong index shows up as a wrong colour.
    for (int i = 0; i < count; ++i)
        table[std::size_t(i)] =
            TRGBQuad{std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11 + 3), 0};
    b.SetColorTable(table);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        // The loop below ORs indices into bytes that several pixels share, so the row has to start
        // at zero.
        std::memset(row, 0, b.RowStride());
        for (int x = 0; x < w; ++x) {
            const unsigned v = unsigned(x + 2 * y) % unsigned(count);
            const int bit = x * bits;
            // Packs the leftmost pixel into the highest bits. At 4 bits, pixel 0 shifts by 8 - 4 -
            // 0 = 4 and pixel 1 by 8 - 4 - 4 = 0; at 1 bit, pixel 3 shifts by 4; at 8 bits the
            // shift is 0.
            row[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
        }
    }
    return b;
}

// Compares red, green and blue but not alpha, so it also suits files with transparency. d must
// come from an 8-bit decode, as 16-bit samples would not match the bitmap's byte values. The size
// assertions come first because the index into d.rgba relies on them; a failed one leaves only
// this helper, and the calling test goes on.
void ExpectPixelsEqual(const Decoded& d, const TBitmap& b) {
    ASSERT_EQ(d.width, b.Width());
    ASSERT_EQ(d.height, b.Height());
    int mismatches = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const TColor c = b.PixelColor(x, y);
            const std::uint16_t* p = &d.rgba[4 * (std::size_t(y) * std::size_t(d.width) + std::size_t(x))];
            if (p[0] != GetRValue(c) || p[1] != GetGValue(c) || p[2] != GetBValue(c)) {
                // Reports the first five differing pixels by position; the rest only add to the
                // total checked at the end, so a wholly wrong picture doesn't flood the log.
                if (++mismatches <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
            }
        }
    EXPECT_EQ(mismatches, 0);
}

std::vector<std::uint8_t> SavePng(const TBitmap& b, std::uint8_t filters = TPNGObject::pfSub,
                                  int interlace = 0) {
    // The settings go in after Assign, so they hold whatever Assign does to them. The compression
    // level stays at the object's default, which the byte comparisons with libpng below match to
    // its level 7.
    TPNGObject png;
    png.Assign(&b);
    png.RowFilters = filters;
    png.InterlaceMode = std::uint8_t(interlace);
    return Save(png);
}

// Filter type byte of every row of a non-interlaced image.
std::vector<int> RowFilterTypes(const std::vector<std::uint8_t>& file, std::size_t rowBytes) {
    // rowBytes leaves out the filter byte, hence the step of rowBytes + 1: a 5 pixel wide 24-bit
    // picture has rowBytes 15 and its types at offsets 0, 16 and 32. A wrong rowBytes would return
    // sample bytes as types, and a failed inflate gives an empty list.
    const auto raw = InflateImageData(SplitChunks(file));
    std::vector<int> types;
    for (std::size_t i = 0; i < raw.size(); i += rowBytes + 1)
        types.push_back(raw[i]);
    return types;
}

} // namespace

// Pins the smallest complete file: chunk order, header bytes, end chunk, row layout, and finally
// the pixels as libpng sees them.
TEST(PngWriter, TrueColourLayout) {
    const TBitmap b = PatternBitmap(5, 3);
    const auto file = SavePng(b);
    const auto chunks = SplitChunks(file);
    ASSERT_EQ(ChunkTypes(chunks), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    for (const auto& c : chunks)
        EXPECT_TRUE(c.crcOk) << c.type;

    // Width 5 and height 3 as big-endian 32-bit numbers, then bit depth 8, colour type 2 (RGB),
    // and zero for compression, filter method and interlace.
    const std::vector<std::uint8_t> ihdr = {0, 0, 0, 5, 0, 0, 0, 3, 8, 2, 0, 0, 0};
    EXPECT_EQ(chunks[0].data, ihdr);
    // IEND has no data, so its length is 0 and its CRC covers only the four letters and is the
    // same in any PNG. Comparing the last 12 bytes of the file also proves that nothing follows
    // it.
    const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<std::uint8_t>(file.end() - 12, file.end()), iend);

    // Rows of 3w + 1 bytes, each with filter type 1 (Sub).
    const auto raw = InflateImageData(chunks);
    // Three rows of 16 bytes: 48.
    ASSERT_EQ(raw.size(), 3u * (3 * 5 + 1));
    EXPECT_EQ(RowFilterTypes(file, 15), (std::vector<int>{1, 1, 1}));

    const auto decoded = LibpngDecode(file, false);
    ASSERT_TRUE(decoded);
    ExpectPixelsEqual(*decoded, b);
}

// Indexed bitmaps keep their depth and get a palette; the other formats are all stored as 8-bit
// RGB, including 32-bit ones, whose fourth byte is dropped.
TEST(PngWriter, PixelFormats) {
    struct Case {
        TPixelFormat pf;
        int depth;
        int colorType;
        std::size_t paletteEntries;
    };
    const Case cases[] = {
        {TPixelFormat::pf1bit, 1, 3, 2},   {TPixelFormat::pf4bit, 4, 3, 16},
        {TPixelFormat::pf8bit, 8, 3, 256}, {TPixelFormat::pf15bit, 8, 2, 0},
        {TPixelFormat::pf16bit, 8, 2, 0},  {TPixelFormat::pf24bit, 8, 2, 0},
        {TPixelFormat::pf32bit, 8, 2, 0},  {TPixelFormat::pfDevice, 8, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BitsPerPixel(c.pf));
        TBitmap b;
        if (c.depth < 8 || c.colorType == 3) {
            b = IndexedBitmap(13, 7, c.depth);
        } else {
            b = PatternBitmap(13, 7, TPixelFormat::pf24bit);
            // The expected pixels are read from b after this conversion, so precision that a 15 or
            // 16 bit format loses here is not asked of the file.
            b.SetPixelFormat(c.pf);
        }
        const auto file = SavePng(b);
        const auto chunks = SplitChunks(file);
        ASSERT_GE(chunks.size(), 3u);
        // In IHDR the two 4-byte sizes come first, which puts the bit depth at byte 8 and the
        // colour type at byte 9.
        EXPECT_EQ(chunks[0].data[8], c.depth);
        EXPECT_EQ(chunks[0].data[9], c.colorType);
        if (c.paletteEntries) {
            ASSERT_EQ(chunks[1].type, "PLTE");
            EXPECT_EQ(chunks[1].data.size(), 3 * c.paletteEntries);
            // Byte 3 is the red of entry 1. PLTE stores red first while the colour table stores
            // blue first, and entry 1 has red 14 and blue 37, so an unswapped copy fails here.
            EXPECT_EQ(chunks[1].data[3], b.ColorTable()[1].rgbRed);
        } else {
            EXPECT_EQ(chunks[1].type, "IDAT");
        }
        const auto decoded = LibpngDecode(file, false);
        ASSERT_TRUE(decoded);
        ExpectPixelsEqual(*decoded, b);
    }
}

// The table is cut to 16 entries while the format stays 8-bit. The picture's highest index is 3 +
// 2 * 1 = 5, so its pixels still have a colour, and the palette must still be written with 256
// entries, 768 bytes.
TEST(PngWriter, PaletteHasTwoToTheBitsEntriesWhateverTheColourTable) {
    TBitmap b = IndexedBitmap(4, 2, 8);
    b.SetColorTable(std::vector<TRGBQuad>(16, TRGBQuad{1, 2, 3, 0}));
    const auto chunks = SplitChunks(SavePng(b));
    ASSERT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data.size(), 3u * 256);
}

TEST(PngWriter, IdatChunksAreFullButTheLast) {
    // Noise does not compress: the stream is a little over its 300 000 raw bytes.
    const TBitmap b = NoiseBitmap(400, 250, 1);
    for (std::int32_t limit : {0, 65535, 100000}) {
        SCOPED_TRACE(limit);
        TPNGObject png;
        png.Assign(&b);
        png.SetIdatLimit(limit);
        // 65535 is the lower bound of the limit: SetIdatLimit raises 0 to it and keeps 100000 as
        // given.
        const std::int32_t expected = limit < 65535 ? 65535 : limit;
        EXPECT_EQ(png.IdatLimit(), expected);
        const auto chunks = SplitChunks(Save(png));
        std::vector<std::size_t> sizes;
        for (const auto& c : chunks)
            if (c.type == "IDAT") sizes.push_back(c.data.size());
        // Without at least two chunks the loop below would check nothing.
        ASSERT_GE(sizes.size(), 2u);
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], std::size_t(expected));
        // A stream that ends exactly at the limit must not be followed by an empty IDAT.
        EXPECT_GT(sizes.back(), 0u);
        EXPECT_LE(sizes.back(), std::size_t(expected));
        // 250 rows of 1201 bytes, 300 250 in all: no byte is lost or doubled where one chunk ends
        // and the next begins.
        EXPECT_EQ(InflateImageData(chunks).size(), 250u * (3 * 400 + 1));
    }
}

// For true colour, tRNS holds the transparent colour as three big-endian 16-bit samples. For a
// palette it holds one alpha byte an entry and may stop early, the entries past its end being
// opaque.
TEST(PngWriter, TransparencyChunk) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        TColor colour;
        std::vector<std::uint8_t> expected; // empty: no tRNS chunk
    };
    TBitmap indexed = IndexedBitmap(6, 2, 8);
    auto table = indexed.ColorTable();
    // Entry 5 must win, giving five opaque bytes and a zero. Picking entry 9 would make the chunk
    // ten bytes long.
    table[9] = table[5]; // a later duplicate must not be chosen
    indexed.SetColorTable(table);
    const TColor entry5 = RGB(table[5].rgbRed, table[5].rgbGreen, table[5].rgbBlue);
    // The two entries are RGB(3, 255, 0) and RGB(14, 254, 37), so RGB(1, 2, 3) matches neither and
    // no tRNS may be written.
    TBitmap nomatch = IndexedBitmap(6, 2, 1);
    Case cases[] = {
        {"true colour, pure red", PatternBitmap(4, 4), clRed, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}},
        {"palette entry 5", indexed, entry5, {255, 255, 255, 255, 255, 0}},
        {"colour not in the palette", nomatch, RGB(1, 2, 3), {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGObject png;
        png.AssignBitmapHandle(c.bitmap, true, c.colour);
        const auto file = Save(png);
        const auto chunks = SplitChunks(file);
        const auto types = ChunkTypes(chunks);
        const auto at = std::find(types.begin(), types.end(), "tRNS");
        if (c.expected.empty()) {
            EXPECT_EQ(at, types.end());
            continue;
        }
        ASSERT_NE(at, types.end());
        EXPECT_EQ(chunks[std::size_t(at - types.begin())].data, c.expected);
        // tRNS has to stand after the palette it refers to and before the image data; without a
        // palette it directly follows IHDR.
        EXPECT_EQ(*(at - 1), c.bitmap.PixelFormat() == TPixelFormat::pf24bit ? "IHDR" : "PLTE");
        EXPECT_EQ(*(at + 1), "IDAT");
        ASSERT_TRUE(LibpngDecode(file, false));
    }
}

// SavePng passes no transparency itself, so the chunk can only come from the bitmap's own
// properties. tmFixed makes the colour set here count rather than one taken from a pixel; clLime
// is pure green, hence 255 in the middle sample.
TEST(PngWriter, BitmapTransparencyIsTakenByAssign) {
    TBitmap b = PatternBitmap(4, 4);
    b.SetTransparent(true);
    b.SetTransparentMode(TTransparentMode::tmFixed);
    b.SetTransparentColor(clLime);
    const auto chunks = SplitChunks(SavePng(b));
    ASSERT_EQ(chunks[1].type, "tRNS");
    EXPECT_EQ(chunks[1].data, (std::vector<std::uint8_t>{0, 0, 0, 0xFF, 0, 0}));
}

TEST(PngWriter, ChoosesTheFilterWithTheMostRepeatedNeighbours) {
    using R = std::vector<std::uint8_t>;
    constexpr std::uint8_t SubUp = TPNGObject::pfSub | TPNGObject::pfUp;
    struct Case {
        const char* name;
        std::uint8_t filters;
        R row0, row1;
        int expected; // filter type of row 1
    };
    // The results fit a count of equal neighbouring bytes in the filtered row that leaves out the
    // pair at its start. In the first case Up gives 0 0 0 0 0, three pairs, and Sub gives 10 10 10
    // 10 15, two. In the second Sub gives 5 0 0 0 0 and Up 5 5 5 5 5, three each, so the tie goes
    // to Sub. In the third Sub's only pair, in 1 1 2 4 8, is the one left out, so nothing scores
    // and None is used.
    const Case cases[] = {
        {"Up repeats more than Sub", SubUp, {10, 20, 30, 40, 55}, {10, 20, 30, 40, 55}, 2},
        {"equal non-zero counts keep Sub", SubUp, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, 1},
        {"no repeats anywhere give None", SubUp, {0, 0, 0, 0, 0}, {1, 2, 4, 8, 16}, 0},
        {"None in the set wins its own ties",
         TPNGObject::pfNone | SubUp,
         {0, 0, 0, 0, 0},
         {5, 5, 5, 5, 5},
         0},
        {"rows of two bytes score nothing", SubUp, {3, 3}, {3, 3}, 0},
        {"rows of one byte score nothing", TPNGObject::pfSub | TPNGObject::pfPaeth, {7}, {7}, 0},
        {"empty set is None", 0, {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
        {"None alone", TPNGObject::pfNone, {1, 1, 1, 1}, {1, 1, 1, 1}, 0},
        {"Average alone, without counting", TPNGObject::pfAverage, {1, 2, 4, 8}, {1, 2, 4, 8}, 3},
        {"Paeth alone", TPNGObject::pfPaeth, {1, 2, 4, 8}, {1, 2, 4, 8}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = int(c.row0.size());
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf8bit);
        b.SetSize(w, 2);
        std::memcpy(b.ScanLine(0), c.row0.data(), c.row0.size());
        std::memcpy(b.ScanLine(1), c.row1.data(), c.row1.size());
        const auto file = SavePng(b, c.filters);
        // At 8 bits a pixel the width is also the number of bytes in a row.
        const auto types = RowFilterTypes(file, std::size_t(w));
        ASSERT_EQ(types.size(), 2u);
        // Only row 1 is judged, as it is the row whose Up, Average and Paeth filters have real
        // bytes above them.
        EXPECT_EQ(types[1], c.expected);
        ASSERT_TRUE(LibpngDecode(file, false));
    }
}

TEST(PngWriter, EveryFilterSetAndInterlaceDecodesToTheSource) {
    // Odd sizes leave partial bytes and empty Adam7 passes; the noise band
    // makes every filter's output differ.
    std::vector<TBitmap> bitmaps = {PatternBitmap(13, 11),   NoiseBitmap(9, 6, 7),   IndexedBitmap(13, 11, 1),
                                    IndexedBitmap(11, 5, 4), IndexedBitmap(3, 2, 8), PatternBitmap(1, 1)};
    // The filter sets are the empty one, the five single bits, all five together (0x1F) and a mix
    // of three (0x1A = 0x02 + 0x08 + 0x10). The 1x1 picture fills only the first Adam7 pass,
    // leaving the other six empty.
    for (const TBitmap& b : bitmaps)
        for (std::uint8_t filters : {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F, 0x1A})
            for (int interlace : {0, 1, 2}) { // 2 is no method: rows in order
                SCOPED_TRACE(testing::Message()
                             << b.Width() << "x" << b.Height() << " bits " << BitsPerPixel(b.PixelFormat())
                             << " filters " << int(filters) << " interlace " << interlace);
                const auto file = SavePng(b, filters, interlace);
                const auto decoded = LibpngDecode(file, false);
                ASSERT_TRUE(decoded);
                // An interlace value of 2 must reach the header as 0, since the format defines
                // only 0 and 1.
                EXPECT_EQ(decoded->interlace, interlace == 1 ? 1 : 0);
                ExpectPixelsEqual(*decoded, b);
            }
}

// Saving must leave the object as it was, and Assign from another PNG object must carry over the
// settings and chunks that shape the file. The transparent colour adds a tRNS chunk next to the
// palette, so both have to survive the copy.
TEST(PngWriter, SavesTheSameBytesTwiceAndFromACopy) {
    TPNGObject png;
    const TBitmap b = IndexedBitmap(9, 4, 4);
    png.AssignBitmapHandle(
        b, true, RGB(b.ColorTable()[3].rgbRed, b.ColorTable()[3].rgbGreen, b.ColorTable()[3].rgbBlue));
    png.RowFilters = 0x1F;
    const auto first = Save(png);
    EXPECT_EQ(Save(png), first);
    TPNGObject copy;
    copy.Assign(&png);
    EXPECT_EQ(copy.RowFilters, 0x1F);
    ASSERT_EQ(copy.ChunkList().Count(), png.ChunkList().Count());
    // The copy holds chunk objects of its own, so changing or destroying one PNG object leaves the
    // other's list intact.
    EXPECT_NE(copy.ChunkList().Item(0), png.ChunkList().Item(0));
    EXPECT_EQ(Save(copy), first);
}

TEST(PngWriter, SameBytesAsLibpngAtTheSameSettings) {
    // Large enough that libpng keeps the 15-bit window, and several IDAT chunks.
    const TBitmap b = NoiseBitmap(200, 150, 3);
    // 150 rows of 601 bytes make 90 150 raw bytes of noise, more than one IDAT of 65535 bytes can
    // hold but less than two, hence the two chunks expected below.
    const auto ours = SavePng(b);
    const auto theirs = LibpngEncodeRGB(b, 7, 0x10 /* PNG_FILTER_SUB */);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ChunkTypes(SplitChunks(ours)), (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
    EXPECT_TRUE(ours == theirs);
}

TEST(PngWriter, LongRowsAndOnePixelColumnsKeepLibpngsBytesAndPixels) {
    // Rows wider than the writer's span (16384 pixels) go to deflate in
    // pieces, rows of a few bytes in batches: the stream must stay libpng's.
    for (const TBitmap& b : {NoiseBitmap(40000, 3, 5), NoiseBitmap(3, 20000, 9)}) {
        SCOPED_TRACE(testing::Message() << b.Width() << "x" << b.Height());
        const auto theirs = LibpngEncodeRGB(b, 7, 0x10 /* PNG_FILTER_SUB */);
        ASSERT_FALSE(theirs.empty());
        EXPECT_TRUE(SavePng(b) == theirs);
    }
    {
        const TBitmap column = NoiseBitmap(1, 5000, 9);
        const auto decoded = LibpngDecode(SavePng(column), false);
        ASSERT_TRUE(decoded);
        ExpectPixelsEqual(*decoded, column);
    }
    for (int bits : {1, 4, 8})
        for (std::uint8_t filters : {0x00, 0x01, 0x02}) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " filters " << int(filters));
            // 32781 pixels are two full spans and 13 more. At 1 bit the 13 end in a partly used
            // byte, so both the seams between spans and the tail of the row are covered.
            const TBitmap b = IndexedBitmap(2 * 16384 + 13, 2, bits);
            const auto decoded = LibpngDecode(SavePng(b, filters), false);
            ASSERT_TRUE(decoded);
            ExpectPixelsEqual(*decoded, b);
        }
}

TEST(PngWriter, WriteGammaTableAppliesToSamplesAndPalette) {
    for (const TBitmap& b : {PatternBitmap(6, 3), IndexedBitmap(6, 3, 4)}) {
        TPNGObject png;
        png.Assign(&b);
        // The table inverts its input, so a sample that misses it or passes through it twice is
        // wrong at once. In the indexed picture it must change the palette and not the indices:
        // entry 3's red 36 becomes 219, and an inverted index would pick another entry.
        for (int i = 0; i < 256; ++i)
            png.WriteGammaTable[std::size_t(i)] = std::uint8_t(255 - i);
        const auto decoded = LibpngDecode(Save(png), false);
        ASSERT_TRUE(decoded);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const TColor c = b.PixelColor(x, y);
                const std::uint16_t* p = &decoded->rgba[4 * std::size_t(y * b.Width() + x)];
                EXPECT_EQ(p[0], 255 - GetRValue(c));
                EXPECT_EQ(p[2], 255 - GetBValue(c));
            }
    }
}

TEST(PngWriter, AncillaryChunksWriteTheirFields) {
    TPNGObject png;
    const TBitmap b = PatternBitmap(3, 2);
    png.Assign(&b);
    auto gama = std::make_unique<TChunkgAMA>(&png);
    gama->Gamma = 45455;
    auto phys = std::make_unique<TChunkpHYs>(&png);
    // The two axes differ so that swapped fields would be noticed.
    phys->PPUnitX = 2835;
    phys->PPUnitY = 5670;
    phys->UnitType = 1;
    auto time = std::make_unique<TChunktIME>(&png);
    time->Year = 2024;
    time->Month = 2;
    time->Day = 29;
    time->Hour = 23;
    time->Minute = 59;
    // 60 is a legal value here: tIME allows for a leap second.
    time->Second = 60;
    auto text = std::make_unique<TChunktEXt>(&png);
    text->Keyword = "Title";
    text->Text = "Une image";
    auto ztext = std::make_unique<TChunkzTXt>(&png);
    ztext->Keyword = "Comment";
    ztext->Text = std::string(500, 'z');
    // Position 0 is IHDR, so these five go in right behind it and ahead of the image data, where
    // gAMA and pHYs must stand. Each insert uses the next index to keep this order. The moves hand
    // the chunks to the list and leave the local pointers null, so the fields have to be set
    // before this.
    png.ChunkList().Insert(1, std::move(gama));
    png.ChunkList().Insert(2, std::move(phys));
    png.ChunkList().Insert(3, std::move(time));
    png.ChunkList().Insert(4, std::move(text));
    png.ChunkList().Insert(5, std::move(ztext));
    const auto file = Save(png);

    // libpng reads every field back.
    const auto a = LibpngAncillary(file);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->gamma, 45455);
    EXPECT_EQ(a->physX, 2835u);
    EXPECT_EQ(a->physY, 5670u);
    EXPECT_EQ(a->physUnit, 1);
    EXPECT_EQ(a->time, (std::vector<int>{2024, 2, 29, 23, 59, 60}));
    ASSERT_EQ(a->texts.size(), 2u);
    EXPECT_EQ(a->texts[0], (std::pair<std::string, std::string>{"Title", "Une image"}));
    EXPECT_FALSE(a->textCompressed[0]);
    EXPECT_EQ(a->texts[1], (std::pair<std::string, std::string>{"Comment", std::string(500, 'z')}));
    EXPECT_TRUE(a->textCompressed[1]);

    // And so does our reader.
    TPNGObject back;
    TMemoryStream stream(file);
    back.LoadFromStream(stream);
    ASSERT_NE(back.ChunkList().Find<TChunktIME>(), nullptr);
    EXPECT_EQ(back.ChunkList().Find<TChunktIME>()->Day, 29);
    EXPECT_EQ(back.ChunkList().Find<TChunkpHYs>()->PPUnitY, 5670u);
    EXPECT_EQ(back.ChunkList().Find<TChunkzTXt>()->Text, std::string(500, 'z'));
    // Loading and saving again gives the same bytes, so the reader keeps the fields, the chunk
    // order and the pixels.
    EXPECT_EQ(Save(back), file);
}

TEST(PngWriter, ChunkTypeCodesComeFromClassNames) {
    TChunkName code{};
    // The code is what follows "TChunk" in the class name and must be exactly four letters: the
    // bare base class and a five-letter tail are both refused.
    EXPECT_TRUE(TChunk::TypeCodeOfClassName("TChunktRNS", code));
    EXPECT_EQ(std::string(code.data(), 4), "tRNS");
    EXPECT_FALSE(TChunk::TypeCodeOfClassName("TChunk", code));
    EXPECT_FALSE(TChunk::TypeCodeOfClassName("TChunkABCDE", code));
    std::vector<std::string> names;
    for (const auto& n : RegisteredChunkNames())
        names.emplace_back(n.data(), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"IEND", "IHDR", "IDAT", "PLTE", "gAMA", "tRNS", "pHYs", "tIME",
                                               "tEXt", "zTXt"}));
    TPNGObject png;
    // A type with no registered class gets the plain TChunk.
    EXPECT_EQ(CreateChunkForName({'s', 'R', 'G', 'B'}, &png)->ClassName(), "TChunk");
    EXPECT_EQ(CreateChunkForName({'p', 'H', 'Y', 's'}, &png)->ClassName(), "TChunkpHYs");
}

namespace {

// A stream that accepts only `capacity` bytes, as a full disk would.
class ShortStream : public TMemoryStream {
public:
    explicit ShortStream(std::size_t capacity) : capacity_(capacity) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        // The inner min keeps the unsigned subtraction from wrapping. With capacity 20 and 8 bytes
        // already taken, a request for 13 takes 12. The stream doesn't throw; it returns the short
        // count, and the writer has to notice it.
        const std::size_t take = std::min(count, capacity_ - std::min(capacity_, written_));
        written_ += take;
        return TMemoryStream::Write(buffer, take);
    }

private:
    std::size_t capacity_;
    std::size_t written_ = 0;
};

} // namespace

TEST(PngWriter, FailuresRaise) {
    const TBitmap b = NoiseBitmap(300, 300, 5);
    TPNGObject png;
    png.Assign(&b);
    const std::size_t size = Save(png).size();
    // The cuts fall before the first byte, inside the 8-byte signature, inside IHDR's data and
    // inside the image data. IEND takes 12 bytes, so size - 13 loses the last CRC byte of the
    // final IDAT as well, and size - 1 loses only the last byte of the file.
    for (std::size_t capacity :
         {std::size_t(0), std::size_t(7), std::size_t(20), std::size_t(40000), size - 13, size - 1}) {
        SCOPED_TRACE(capacity);
        ShortStream stream(capacity);
        EXPECT_THROW(png.SaveToStream(stream), EWriteError);
    }

    // zlib accepts levels from -1 to 9, so 42 makes it refuse to start, and the writer must turn
    // that into its own exception.
    png.DeflateLevel = 42;
    TMemoryStream stream;
    try {
        png.SaveToStream(stream);
        ADD_FAILURE() << "an invalid compression level was accepted";
    } catch (const EPNGZlibError& e) {
        EXPECT_NE(std::string(e.what()).find("could not be compressed"), std::string::npos);
    }

    TPNGObject empty;
    EXPECT_THROW(Save(empty), EPNGHeaderNotPresent);
    // Assigning a bitmap without a size must leave the object empty, not give it a 0 by 0 header,
    // so saving fails just as for a new object.
    TBitmap none;
    empty.Assign(&none);
    EXPECT_TRUE(empty.Empty());
    EXPECT_THROW(Save(empty), EPNGHeaderNotPresent);
}

TEST(PngWriter, PictureOperationErrors) {
    TPNGObject png;
    EXPECT_THROW(png.SetWidth(4), EPNGHeaderNotPresent);
    const TBitmap b = IndexedBitmap(4, 3, 4);
    png.Assign(&b);
    try {
        png.SetHeight(0);
        ADD_FAILURE();
    } catch (const EPNGInvalidNewSize& e) {
        EXPECT_STREQ(e.what(), "The new size provided for image resizing is invalid.");
    }
    // Widening from 4 to 6 pixels takes a row from 2 bytes of indices to 3, so the old pixels have
    // to stay in their own rows.
    png.SetWidth(6);
    EXPECT_EQ(png.Width(), 6);
    const auto decoded = LibpngDecode(Save(png), false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 6);
    // Pixel (1, 1) is number 1 * 6 + 1 = 7 at the new width. Its index is (1 + 2 * 1) mod 16 = 3,
    // so its red must be entry 3's, 36.
    EXPECT_EQ(decoded->rgba[4 * 7], b.ColorTable()[3].rgbRed) << "pixel (1, 1) keeps its index";

    auto* plte = png.ChunkList().Find<TChunkPLTE>();
    ASSERT_NE(plte, nullptr);
    EXPECT_EQ(plte->Item(15).rgbRed, b.ColorTable()[15].rgbRed);
    try {
        // A 4-bit palette has entries 0 to 15, so 16 is the first index out of range.
        plte->Item(16);
        ADD_FAILURE();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "There is no such palette entry.");
    }
    try {
        // Item 0 is the IHDR chunk, which cannot take over a palette's contents.
        png.ChunkList().Item(0)->Assign(*plte);
        ADD_FAILURE();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "The chunks must be compatible to be assigned.");
    }
}

namespace corvelane {
namespace {

TEST(PngWriter, AssignedRowsStayAsTheyWereWhenTheBitmapChanges) {
    // 24-bit and indexed rows are shared with the bitmap, not copied.
    for (TBitmap bitmap : {PatternBitmap(13, 11), IndexedBitmap(13, 11, 4)}) {
        TPNGObject png;
        png.Assign(&bitmap);
        const auto before = Save(png);
        // Byte 2 of the row is the first pixel's red at 24 bits and pixels 4 and 5 at 4 bits. All
        // 16 indices have a colour, so the flipped byte is still a valid picture.
        bitmap.ScanLine(5)[2] ^= 0xFF;
        EXPECT_TRUE(Save(png) == before);
        TPNGObject changed;
        changed.Assign(&bitmap);
        EXPECT_FALSE(Save(changed) == before);
        const auto decoded = LibpngDecode(Save(changed), false);
        ASSERT_TRUE(decoded);
        ExpectPixelsEqual(*decoded, bitmap);
    }
}

// The PNG object's planes count in the budget beside the bitmap they come
// from, and are given back with the object. A 24-bit bitmap's rows are the
// DIB itself: shared, they count once, and the object's first write to them
// makes a copy of its own, counted and refused like any picture.
TEST(PngWriter, ItsPlanesCountInThePictureMemoryBudget) {
    TPictureMemoryScope scope;
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(100, 50);
    const std::size_t one = PictureMemoryInUse();
    {
        TPNGObject png;
        png.Assign(&bitmap);
        // Assign alone adds nothing to the count, as the rows are shared.
        EXPECT_EQ(PictureMemoryInUse(), one);
        png.Header().DibRow(0)[0] = 1;
        EXPECT_EQ(PictureMemoryInUse(), 2 * one);
        // Two copies are in use and the limit leaves room for half of another. The Assign below
        // still works because sharing costs nothing; only the write, which needs a third copy, is
        // refused.
        SetPictureSizeLimitForTesting(2 * one + one / 2);
        TPNGObject refused;
        refused.Assign(&bitmap);
        EXPECT_THROW(refused.Header().DibRow(0), EOutOfMemory);
        SetPictureSizeLimitForTesting(0);
    }
    EXPECT_EQ(PictureMemoryInUse(), one);
    {
        // A 32-bit bitmap's DIB is a 24-bit plane of its own.
        const TBitmap wide = PatternBitmap(100, 50, TPixelFormat::pf32bit);
        const std::size_t before = PictureMemoryInUse();
        TPNGObject png;
        png.Assign(&wide);
        // A row of 100 pixels at 3 bytes is 300 bytes, already a multiple of 4, so the plane has
        // no padding: 15 000 bytes on top of the 32-bit bitmap.
        EXPECT_EQ(PictureMemoryInUse(), before + 300 * 50);
    }
}

// The rows shared with the bitmap stay each side's own: a change to the
// bitmap after the assignment, or to the PNG object's picture, leaves the
// other as it was.
TEST(PngWriter, SharedRowsStayEachSidesOwn) {
    for (const TBitmap& pattern :
         {PatternBitmap(13, 7), IndexedBitmap(13, 7, 1), IndexedBitmap(13, 7, 4), IndexedBitmap(13, 7, 8)}) {
        SCOPED_TRACE(BitsPerPixel(pattern.PixelFormat()));
        // pattern stays untouched as the reference for both directions of the test.
        TBitmap bitmap = pattern;
        TPNGObject png;
        png.Assign(&bitmap);
        const auto before = Save(png);
        bitmap.ScanLine(3)[1] ^= 0xFF;
        EXPECT_EQ(Save(png), before) << "the bitmap changed after the assignment";
        const auto decoded = LibpngDecode(before, false);
        ASSERT_TRUE(decoded);
        ExpectPixelsEqual(*decoded, pattern);

        TPNGObject written;
        written.Assign(&bitmap);
        // From here the PNG object writes: first to a row, then a new width that changes the
        // layout of its rows. The bitmap must keep its width and its bytes through both.
        written.Header().DibRow(2)[0] ^= 0xFF;
        written.SetWidth(20);
        EXPECT_EQ(bitmap.Width(), 13);
        // as_const reads through the const ScanLine, so the check itself does not ask for writable
        // rows.
        EXPECT_EQ(std::as_const(bitmap).ScanLine(2)[0], std::as_const(pattern).ScanLine(2)[0]);
        // The flip made before the second Assign must still be there, which shows that the bitmap
        // kept its own change and did not go back to the pattern.
        EXPECT_EQ(std::as_const(bitmap).ScanLine(3)[1], std::as_const(pattern).ScanLine(3)[1] ^ 0xFF);
    }
}

} // namespace
} // namespace corvelane
