// Row access: the reader's conversion, the writer's memory and its errors.

#include <gtest/gtest.h>

#include "formats/gif/gif_exception.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "platform/exceptions.h"
#include "test_pictures.h"

namespace corvelane {
namespace {

// Checks how a reader exposes a bitmap's rows and how a writer builds a picture in memory and
// passes it to a target bitmap. A writer takes its format, size and palette when constructed,
// gives out rows to fill, and hands the picture over when it is finished or goes out of scope. The
// tests therefore end the writer before they read pixels from the target. The error tests pin down
// which step fails, with which exception and message.
HPALETTE TwoColours() {
    return CreatePalette(std::vector<TPaletteEntry>{{10, 20, 30, PC_NOCOLLAPSE}, {200, 150, 100, 0}});
}

TEST(DIBReader, ConvertsTheBitmapInPlaceAndReadsItsRows) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(2, 2);
    // Set before the reader exists, so the pixel has to survive the conversion from 32 to 24 bits.
    bitmap.Canvas().SetPixel(1, 0, RGB(1, 2, 3));
    TDIBReader reader(bitmap, TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(reader.RowAddress(0), bitmap.ScanLine(0));
    const std::uint8_t* row = reader.ConstRowAddress(0);
    // Pixel x starts at byte 3 * x, so the pixel at x = 1 takes bytes 3 to 5.
    EXPECT_EQ(row[3], 3); // blue, green, red
    EXPECT_EQ(row[4], 2);
    EXPECT_EQ(row[5], 1);
}

TEST(DIBWriter, Pf8bitHandsOverPixelsAndA256EntryTable) {
    TBitmap target;
    {
        // The inner block ends the writer's life, and that alone must fill the target, as Finish
        // is not called.
        TDIBWriter writer(target, TPixelFormat::pf8bit, 3, 2, TwoColours());
        std::uint8_t* top = writer.RowAddress(0);
        std::uint8_t* bottom = writer.RowAddress(1);
        // Rows are stored bottom-up, each padded to 4 bytes.
        EXPECT_EQ(top - bottom, 4);
        EXPECT_EQ(writer.RowStride(), 4u);
        // 40 bytes of header plus 256 entries of 4 bytes make 1064, though the palette has two
        // colours.
        EXPECT_EQ(writer.HeaderSize(), 1064u);
        EXPECT_EQ(writer.PixelBlockSize(), 8u);
        top[0] = 1, top[1] = 0, top[2] = 1;
        bottom[0] = 0, bottom[1] = 1, bottom[2] = 0;
        EXPECT_TRUE(target.Empty()) << "nothing is handed over before the writer ends";
    }
    ASSERT_EQ(target.Width(), 3);
    ASSERT_EQ(target.Height(), 2);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
    const auto& table = target.ColorTable();
    ASSERT_EQ(table.size(), 256u);
    // The table stores blue first, so 10, 20, 30 turns round, and the palette entry's flag must
    // not reach the fourth byte.
    EXPECT_EQ(table[0], (TRGBQuad{30, 20, 10, 0}));
    EXPECT_EQ(table[1], (TRGBQuad{100, 150, 200, 0}));
    for (std::size_t i = 2; i < 256; ++i)
        EXPECT_EQ(table[i], TRGBQuad{}) << "entry " << i;
    EXPECT_EQ(std::vector<std::uint8_t>(target.ScanLine(0), target.ScanLine(0) + 3),
              (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_EQ(std::vector<std::uint8_t>(target.ScanLine(1), target.ScanLine(1) + 3),
              (std::vector<std::uint8_t>{0, 1, 0}));
}

TEST(DIBWriter, Pf24bitHasNoTableAndPaddedRows) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::pf24bit, 3, 1, HPALETTE());
    std::uint8_t* row = writer.RowAddress(0);
    EXPECT_EQ(writer.HeaderSize(), 40u);
    EXPECT_EQ(writer.RowStride(), 12u);
    // Bytes 6 to 8 are the third pixel; the row's 9 bytes of colour are padded to 12.
    row[6] = 0x11, row[7] = 0x22, row[8] = 0x33;
    writer.Finish();
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(target.PixelColor(2, 0), RGB(0x33, 0x22, 0x11));
}

TEST(DIBWriter, WithoutRowsHandsNothingOver) {
    TBitmap target;
    // The 5 x 5 size is a marker: a handover would change the width to 3.
    target.SetSize(5, 5);
    { TDIBWriter writer(target, TPixelFormat::pf8bit, 3, 2, TwoColours()); }
    EXPECT_EQ(target.Width(), 5);
}

TEST(DIBWriter, RefusesFormatsAndSizesItCannotBuild) {
    struct Case {
        TPixelFormat format;
        int width, height;
        const char* message;
    };
    const Case cases[] = {
        {TPixelFormat::pf1bit, 2, 2, "Unsupported PixelFormat"},
        {TPixelFormat::pf4bit, 2, 2, "Unsupported PixelFormat"},
        {TPixelFormat::pf32bit, 2, 2, "Unsupported PixelFormat"},
        {TPixelFormat::pfDevice, 2, 2, "Unsupported PixelFormat"},
        {TPixelFormat::pf8bit, 0, 2, "Invalid image dimensions"},
        {TPixelFormat::pf24bit, 2, 0, "Invalid image dimensions"},
        {TPixelFormat::pf8bit, -3, 2, "Invalid image dimensions"},
    };
    for (const Case& c : cases) {
        TBitmap target;
        try {
            // The constructor itself must throw, so a bad format or size is known before a row is
            // asked for.
            TDIBWriter writer(target, c.format, c.width, c.height, HPALETTE());
            ADD_FAILURE() << "accepted " << c.width << "x" << c.height;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(DIBWriter, RowAddressErrors) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::pf8bit, 2, 2, TwoColours());
    // With two rows, -1 and 2 are the nearest values outside the range on either side.
    for (int row : {-1, 2}) {
        try {
            writer.RowAddress(row);
            ADD_FAILURE() << "row " << row << " accepted";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Indice ligne hors limites");
        }
    }
    writer.Finish();
    try {
        // Row 0 is in range, so the error can come only from the writer being finished.
        writer.RowAddress(0);
        ADD_FAILURE() << "a finished writer gave a row";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Image has no DIB");
    }
}

TEST(DIBWriter, TooLargeAPictureIsRefusedBeforeAllocating) {
    TBitmap target;
    // Construction must succeed here; a row alone would need 3 * 2^30 bytes, and the first request
    // for one is what throws.
    TDIBWriter writer(target, TPixelFormat::pf24bit, 1 << 30, 1 << 30, HPALETTE());
    EXPECT_THROW(writer.RowAddress(0), EOutOfMemory);
    EXPECT_TRUE(target.Empty());
}

} // namespace
} // namespace corvelane
