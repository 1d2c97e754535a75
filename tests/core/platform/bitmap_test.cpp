#include <gtest/gtest.h>

#include <optional>

#include <cstring>

#include "platform/arith.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

namespace corvelane {
namespace {

// A small picture with distinct colours in every pixel.
void Paint(TBitmap& b) {
    // Red grows with x and green with y, so the pair alone tells every pixel apart. The sizes used
    // here, up to 5 x 4, keep all three values within a byte.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.Canvas().SetPixels(
                x, y, RGB(std::uint8_t(x * 40), std::uint8_t(y * 50), std::uint8_t(255 - x * 20 - y * 10)));
}

TEST(TBitmap, NewSizedBitmapIsBlackDeviceFormatWithBottomUpRows) {
    TBitmap b;
    b.SetWidth(5);
    b.SetHeight(3);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(b.HandleType(), TBitmapHandleType::bmDDB);
    // Five pixels of four bytes need no padding. Row 0 is the last in memory, so its address is
    // two rows, 40 bytes, above that of row 2.
    EXPECT_EQ(b.RowStride(), 20u);
    EXPECT_LT(b.ScanLine(1), b.ScanLine(0));
    EXPECT_EQ(b.ScanLine(0) - b.ScanLine(2), 40);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(b.ScanLine(y)[i], 0);
    b.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(b.RowStride(), 16u); // 15 bytes padded to 4
}

TEST(TBitmap, BadRowRaisesTheRangeError) {
    TBitmap b;
    b.SetSize(4, 2);
    // One below the range, the first row past the end, and one far beyond it.
    for (int y : {-1, 2, 1000}) {
        try {
            b.ScanLine(y);
            // Reached only if no exception came, since FAIL reports and leaves the test without
            // throwing.
            FAIL() << y;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Indice ligne hors limites");
        }
    }
}

TEST(TBitmap, ResizingKeepsTheTopLeftPixels) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf4bit);
    b.SetSize(5, 4);
    Paint(b);
    // Sixteen colours cannot hold Paint's exact values, so the expected pixels come from this copy
    // rather than from the formula. The resize then widens and shortens at once: kept columns must
    // match, new ones must be black.
    TBitmap before(b);
    b.SetSize(7, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(b.PixelColor(x, y), x < 5 ? before.PixelColor(x, y) : clBlack) << x << "," << y;
}

TEST(TBitmap, AssignedCopiesAreIndependent) {
    TBitmap a;
    a.SetPixelFormat(TPixelFormat::pf24bit);
    a.SetSize(3, 3);
    Paint(a);
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(a.Handle(), b.Handle()); // shared until written
    // Asking for a writable row is what separates the two bitmaps: b gets pixels of its own before
    // the pointer is handed out, and a keeps its old byte.
    b.ScanLine(1)[0] = 0x12;
    EXPECT_NE(a.Handle(), b.Handle());
    EXPECT_NE(a.ScanLine(1)[0], 0x12);
    a.Canvas().SetPixels(0, 0, clWhite);
    EXPECT_NE(b.PixelColor(0, 0), clWhite);
}

TEST(TBitmap, TrueColourFormatsRoundTripThroughEachOther) {
    // 24 <-> 32 are exact; 15 and 16 bits keep the top bits of each channel.
    const struct {
        TPixelFormat pf;
        TColor expected;
    } cases[] = {{TPixelFormat::pf32bit, RGB(201, 77, 13)},
                 {TPixelFormat::pfDevice, RGB(201, 77, 13)},
                 {TPixelFormat::pf15bit, RGB(206, 74, 8)},
                 {TPixelFormat::pf16bit, RGB(206, 77, 8)}};
    for (const auto& c : cases) {
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(2, 1);
        b.Canvas().SetPixels(1, 0, RGB(201, 77, 13));
        b.SetPixelFormat(c.pf);
        b.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_EQ(b.PixelColor(1, 0), c.expected) << int(c.pf);
        EXPECT_EQ(b.PixelColor(0, 0), clBlack);
    }
    // Between the two 32-bit formats every byte stays, the fourth one too.
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf32bit);
    b.SetSize(1, 1);
    b.ScanLine(0)[2] = 0x7F;
    b.ScanLine(0)[3] = 0xA5;
    b.SetPixelFormat(TPixelFormat::pfDevice);
    EXPECT_EQ(b.ScanLine(0)[2], 0x7F);
    EXPECT_EQ(b.ScanLine(0)[3], 0xA5);
}

TEST(TBitmap, IndexedFormatsTakeTheNearestColourOfTheirFixedTables) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(3, 1);
    b.Canvas().SetPixels(0, 0, RGB(250, 10, 5));
    b.Canvas().SetPixels(1, 0, RGB(100, 100, 100));
    b.Canvas().SetPixels(2, 0, RGB(120, 200, 255));
    // At four bits the third colour turns silver, not aqua: the squared distances are 72² + 8² +
    // 63² = 9217 and 120² + 55² = 17425.
    const struct {
        TPixelFormat pf;
        TColor c0, c1, c2;
    } cases[] = {{TPixelFormat::pf8bit, RGB(255, 0, 0), RGB(102, 102, 102), RGB(102, 204, 255)},
                 {TPixelFormat::pf4bit, RGB(255, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192)},
                 {TPixelFormat::pf1bit, clBlack, clBlack, clWhite}};
    for (const auto& c : cases) {
        // Each format starts from the 24-bit original, so the losses of one conversion do not
        // reach the next.
        TBitmap copy(b);
        copy.SetPixelFormat(c.pf);
        EXPECT_EQ(copy.ColorTable().size(), std::size_t(1) << BitsPerPixel(c.pf));
        EXPECT_EQ(copy.PixelColor(0, 0), c.c0) << int(c.pf);
        EXPECT_EQ(copy.PixelColor(1, 0), c.c1) << int(c.pf);
        EXPECT_EQ(copy.PixelColor(2, 0), c.c2) << int(c.pf);
    }
}

TEST(TBitmap, WholePictureConversionFindsTheSameNearestColourAsTheSimpleSearch) {
    // A fresh generator starts from the same seed, so the noise and any failure repeat from run to
    // run.
    TRandom random;
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(200, 50);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < 3 * b.Width(); ++x)
            b.ScanLine(y)[x] = static_cast<std::uint8_t>(random.Random(256));
    for (const TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf4bit}) {
        TBitmap copy(b);
        copy.SetPixelFormat(pf);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const TColor c = b.PixelColor(x, y);
                // Indices are compared rather than colours, so the two searches must also settle
                // on the same entry when several are equally near.
                const int index =
                    NearestPaletteIndex(copy.ColorTable(), GetRValue(c), GetGValue(c), GetBValue(c));
                // Four-bit rows hold two pixels a byte, the left one in the high half: x = 3 is
                // the low half of byte 1.
                const int got = pf == TPixelFormat::pf8bit
                                    ? copy.ScanLine(y)[x]
                                    : (copy.ScanLine(y)[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                ASSERT_EQ(got, index) << x << "," << y;
            }
    }
}

TEST(TBitmap, HalftonePaletteHasTheSystemColoursAtBothEnds) {
    const auto& h = HalftonePaletteEntries();
    const auto& s = SystemPaletteEntries20();
    ASSERT_EQ(h.size(), 256u);
    ASSERT_EQ(s.size(), 20u);
    // The first ten system colours open the 256 entries and the last ten close them, at 246 to
    // 255.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(h[i], s[i]);
        EXPECT_EQ(h[246 + i], s[10 + i]);
    }
    EXPECT_EQ(GetStockDefaultPalette().Count(), 20);
    TPaletteEntry e[4];
    // Four entries are asked for from 18 on, but the palette ends at 19, so only two are copied
    // and e[1] is the last, white.
    EXPECT_EQ(GetPaletteEntries(GetStockDefaultPalette(), 18, 4, e), 2);
    EXPECT_EQ(e[1], (TPaletteEntry{255, 255, 255, 0}));
    // GDI palettes carry version 0x300; another version gives no palette.
    EXPECT_FALSE(CreatePalette(TLogPalette{0x200, {TPaletteEntry{}}}));
}

TEST(CheckPictureSize, RefusesWhatCannotFitAndOverflows) {
    // Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes, stored as 12, and two rows
    // make 24.
    EXPECT_EQ(CheckPictureSize(3, 2, 24), 24u);
    EXPECT_LE(PictureSizeLimit(), std::size_t(2) << 30);
    // The sizes of 2^40 a side would overflow 64 bits if multiplied without a check and could come
    // out small; a negative side must be refused too.
    for (const auto& [w, h, bpp] : {std::tuple<std::int64_t, std::int64_t, int>{65535, 65535, 24},
                                    {65500, 65500, 24},
                                    {std::int64_t(1) << 40, std::int64_t(1) << 40, 32},
                                    {-1, 10, 8}}) {
        try {
            CheckPictureSize(w, h, bpp);
            FAIL() << w;
        } catch (const EOutOfMemory& e) {
            EXPECT_NE(std::string(e.what()).find("Image trop grande"), std::string::npos);
        }
    }
    TBitmap b;
    // With a height of 0 there are no pixels yet, so the width alone is accepted. The refused
    // height must leave the bitmap as it was.
    b.SetWidth(65535);
    EXPECT_THROW(b.SetHeight(65535), EOutOfMemory);
    EXPECT_EQ(b.Height(), 0);
}

TEST(CheckPictureSize, RefusesMorePixelsThanTheMegapixelLimitWhateverTheMemory) {
    EXPECT_EQ(MaxMegapixels(), kDefaultMaxMegapixels);
    std::optional<TPictureMemoryScope> limited(std::in_place, std::make_shared<TPictureBudget>(1));
    EXPECT_EQ(CheckPictureSize(1000, 1000, 1), 128000u); // rows of 125 bytes padded to 128
    for (const auto& [w, h] : {std::pair<int, int>{1001, 1000}, {1000000, 2}, {1, 1000001}}) {
        try {
            CheckPictureSize(w, h, 1);
            ADD_FAILURE() << w << " x " << h;
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(std::string(e.what()), "Image trop grande : " + std::to_string(w) + " × " +
                                                 std::to_string(h) + " pixels (au plus 1 mégapixels)");
        }
    }
    TBitmap b;
    b.SetWidth(2000);
    EXPECT_THROW(b.SetHeight(501), EOutOfMemory);
    limited.reset();
    EXPECT_EQ(MaxMegapixels(), kDefaultMaxMegapixels);
    for (const auto& [text, value] : {std::pair<const char*, std::int64_t>{"12", 12},
                                      {"1000000000", 1000000000}, {"0", 0}, {"-3", 0}, {"1e3", 0},
                                      {"", 0}, {" 5", 0}, {"1000000001", 0}})
        EXPECT_EQ(ParseMegapixels(text), value) << text;
}

// One load, render or export is bounded by all it holds at once: buffers that
// pass one by one are refused together, shared pixels count once, and each
// scope (one conversion) has an account of its own.
TEST(CheckPictureSize, CountsEveryBufferTheAccountHoldsTogether) {
    // The budget is 1024 KiB, so a 600 KiB picture fits but no second buffer of 500 KiB beside it.
    SetPictureSizeLimitForTesting(1 << 20);
    {
        TPictureMemoryScope scope;
        EXPECT_EQ(PictureMemoryInUse(), 0u);
        TBitmap a;
        a.SetPixelFormat(TPixelFormat::pf8bit);
        a.SetSize(1024, 600); // 600 KiB
        EXPECT_EQ(PictureMemoryInUse(), 600u << 10);
        TBitmap shared = a;   // copy on write: nothing new
        EXPECT_EQ(PictureMemoryInUse(), 600u << 10);
        // Writing would need another 600 KiB for the private copy, 1200 in all. The refusal comes
        // before the split, so the count is still 600 afterwards.
        EXPECT_THROW(shared.ScanLine(0), EOutOfMemory); // the private copy would pass the budget
        EXPECT_THROW(CheckPictureSize(1024, 500, 8), EOutOfMemory);
        EXPECT_THROW(TPictureMemory(500u << 10), EOutOfMemory);
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf8bit);
        b.SetWidth(1024);
        EXPECT_THROW(b.SetHeight(500), EOutOfMemory);
        {
            // The inner scope starts from zero, so 900 KiB fits although the outer account holds
            // 600. Once it closes, the outer count is back unchanged.
            TPictureMemoryScope other; // another conversion's account
            TPictureMemory block(1024, 900, 8);
            EXPECT_EQ(PictureMemoryInUse(), 900u << 10);
        }
        EXPECT_EQ(PictureMemoryInUse(), 600u << 10);
        // Both owners must let go before the shared 600 KiB are given back; replacing a alone
        // would leave them held by the other bitmap.
        a = TBitmap();
        shared = TBitmap();
        EXPECT_EQ(PictureMemoryInUse(), 0u);
        // The height refused above is now accepted, as b's 500 KiB are alone in the account. The
        // 100 KiB block brings the total to 600, counted once, and Release gives it back before
        // the object dies.
        b.SetHeight(500);
        TPictureMemory moved(TPictureMemory(100u << 10));
        EXPECT_EQ(PictureMemoryInUse(), 600u << 10);
        moved.Release();
        EXPECT_EQ(PictureMemoryInUse(), 500u << 10);
    }
    SetPictureSizeLimitForTesting(0);
}

TEST(TBitmapCanvas, StretchTakesTheClassicNearestSource) {
    TBitmap src;
    src.SetPixelFormat(TPixelFormat::pf24bit);
    src.SetSize(3, 2);
    Paint(src);
    TBitmap dst;
    dst.SetPixelFormat(TPixelFormat::pf24bit);
    dst.SetSize(8, 5);
    dst.Canvas().StretchDraw(Rect(1, 0, 8, 5), src);
    // Target column x takes source column (x - 1) * 3 / 7, rounded down: 1 to 3 show column 0, 4
    // and 5 column 1, 6 and 7 column 2. Column 0 lies outside the target rectangle and stays
    // black.
    for (int y = 0; y < 5; ++y)
        for (int x = 1; x < 8; ++x)
            ASSERT_EQ(dst.PixelColor(x, y), src.PixelColor((x - 1) * 3 / 7, y * 2 / 5)) << x << "," << y;
    EXPECT_EQ(dst.PixelColor(0, 0), clBlack);
}

TEST(TBitmapCanvas, UnscaledCopiesClipToBothBitmaps) {
    TBitmap src;
    src.SetPixelFormat(TPixelFormat::pf24bit);
    src.SetSize(5, 4);
    Paint(src);
    // Target and source have equal sizes, so each pixel maps by a plain shift. In the third case
    // only (1, 0) and (2, 0) are painted: the rest falls outside the target or beyond the source's
    // last column or row.
    const struct {
        TRect dest, source;
    } cases[] = {{Rect(0, 0, 5, 4), Rect(0, 0, 5, 4)},
                 {Rect(-2, 1, 3, 5), Rect(0, 0, 5, 4)},
                 {Rect(1, -1, 4, 2), Rect(3, 2, 6, 5)}, // the source rectangle runs off its bitmap
                 {Rect(2, 2, 6, 6), Rect(-1, -1, 3, 3)}};
    for (const auto& c : cases)
        for (const TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
            TBitmap dst;
            dst.SetPixelFormat(pf);
            dst.SetSize(4, 4);
            // Grey occurs nowhere in Paint's colours, so a pixel left alone cannot pass for a
            // copied one.
            dst.Canvas().Brush.Color = clGray;
            dst.Canvas().FillRect(Rect(0, 0, 4, 4));
            dst.Canvas().StretchBitmap(c.dest, src, c.source, cmSrcCopy);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const int sx = x - c.dest.Left + c.source.Left, sy = y - c.dest.Top + c.source.Top;
                    const bool inside = x >= c.dest.Left && x < c.dest.Right && y >= c.dest.Top &&
                                        y < c.dest.Bottom && sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
                    ASSERT_EQ(dst.PixelColor(x, y), inside ? src.PixelColor(sx, sy) : clGray)
                        << x << "," << y << " format " << int(pf);
                }
        }
}

TEST(TBitmapCanvas, CopyModesAndBrushCopy) {
    TBitmap src;
    src.SetPixelFormat(TPixelFormat::pf24bit);
    src.SetSize(2, 1);
    src.Canvas().SetPixels(0, 0, RGB(10, 20, 30));
    src.Canvas().SetPixels(1, 0, clFuchsia);
    TBitmap dst;
    dst.SetPixelFormat(TPixelFormat::pf32bit);
    dst.SetSize(2, 1);
    // Inverts each channel on the way: 10, 20, 30 arrive as 245, 235, 225.
    dst.Canvas().CopyMode = cmNotSrcCopy;
    dst.Canvas().CopyRect(Rect(0, 0, 2, 1), src.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(dst.PixelColor(0, 0), RGB(245, 235, 225));
    dst.Canvas().Brush.Color = clBtnFace;
    // Pixels of the given colour take the brush instead, so fuchsia turns into the button face
    // colour. The others arrive uninverted although CopyMode is still set.
    dst.Canvas().BrushCopy(Rect(0, 0, 2, 1), src, Rect(0, 0, 2, 1), clFuchsia);
    EXPECT_EQ(dst.PixelColor(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dst.PixelColor(1, 0), 0xC0C0C0u);
    dst.Canvas().Brush.Color = clRed;
    // Right and bottom edges are exclusive, so after clipping only pixel (0, 0) is left to fill.
    dst.Canvas().FillRect(Rect(-5, -5, 1, 1));
    EXPECT_EQ(dst.PixelColor(0, 0), clRed);
    EXPECT_EQ(dst.PixelColor(1, 0), 0xC0C0C0u);
}

TEST(TBitmapCanvas, LinesLeaveOutTheirEndAndRectanglesFillInsideTheirFrame) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(6, 5);
    TCanvas& c = b.Canvas();
    c.Pen.Color = clRed;
    c.Brush.Color = clBlue;
    c.Rectangle(Rect(0, 0, 5, 4));
    // R R R R R .
    // R B B B R .
    // R B B B R .
    // R R R R R .
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The rectangle's right and bottom edges are exclusive, which puts the frame on
            // columns 0 and 4 and rows 0 and 3.
            const bool frame = x < 5 && y < 4 && (x == 0 || x == 4 || y == 0 || y == 3);
            const bool inside = x > 0 && x < 4 && y > 0 && y < 3;
            EXPECT_EQ(b.PixelColor(x, y), frame ? clRed : inside ? clBlue : clBlack) << x << "," << y;
        }
    c.Pen.Color = clWhite;
    c.MoveTo(5, 0);
    c.LineTo(5, 4);
    // The line runs from (5, 0) down to the pixel before its end point, so (5, 4) keeps its black.
    EXPECT_EQ(b.PixelColor(5, 3), clWhite);
    EXPECT_EQ(b.PixelColor(5, 4), clBlack);
    EXPECT_THROW(c.TextOut(0, 0, "x"), EInvalidGraphicOperation);
}

TEST(TBitmap, TransparentColourAndMask) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(3, 2);
    b.Canvas().Brush.Color = clLime;
    b.Canvas().FillRect(Rect(0, 0, 3, 2));
    b.Canvas().SetPixels(1, 0, clBlue);
    EXPECT_EQ(b.TransparentColor(), clLime); // the bottom-left pixel
    b.SetTransparentColor(clBlue);
    // Naming a colour also fixes it; until then it follows the bottom-left pixel.
    EXPECT_EQ(b.TransparentMode(), TTransparentMode::tmFixed);
    // The mask is white where the picture is transparent, here only at the blue pixel, and black
    // elsewhere.
    auto mask = b.CreateMask();
    ASSERT_EQ(mask->PixelFormat(), TPixelFormat::pf1bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(mask->PixelColor(x, y), x == 1 && y == 0 ? clWhite : clBlack);

    TBitmap dst;
    dst.SetSize(3, 2);
    // Without this flag Draw would copy the blue pixel too; with it, the black of the new bitmap
    // shows through at (1, 0).
    b.SetTransparent(true);
    dst.Canvas().Draw(0, 0, b);
    EXPECT_EQ(dst.PixelColor(1, 0), clBlack);
    EXPECT_EQ(dst.PixelColor(0, 0), clLime);
}

TEST(GetDIB, GivesBottomUpRowsAndTheColourTable) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    b.SetSize(3, 2);
    b.ScanLine(0)[0] = 7;
    b.ScanLine(1)[2] = 9;
    std::size_t infoSize, imageSize;
    GetDIBSizes(b, infoSize, imageSize);
    // A 40-byte header and 256 colours of four bytes. The image takes two rows of 3 bytes, each
    // padded to 4.
    EXPECT_EQ(infoSize, 40u + 1024u);
    EXPECT_EQ(imageSize, 8u);
    std::vector<std::uint8_t> info, bits;
    ASSERT_TRUE(GetDIB(b, HPALETTE(), info, bits));
    // Byte 14 of the header is the low byte of the bit count.
    EXPECT_EQ(info[14], 8);
    EXPECT_EQ(bits[2], 9); // the bottom row comes first
    EXPECT_EQ(bits[4], 7);
    const auto& h = HalftonePaletteEntries();
    // Colour table entries are stored blue, green, red, so the red of entry 13 is the third byte
    // of its four.
    EXPECT_EQ(info[40 + 4 * 13 + 2], h[13].peRed);
}

} // namespace
} // namespace corvelane
