// The PCX writer and reader: header values, the run-length rule, the palette
// block and failures; every file we write is checked by the small reference
// decoder below, written from the published format apart from our reader.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "formats/pcx/pcx_codec.h"
#include "formats/pcx/pcx_graphic.h"
#include "formats/pcx/pcx_image.h"
#include "platform/picture_format.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

// What the reference decoder found: the header fields the tests check, every plane row unpacked,
// and the palette block if there was one. Tests compare these with the source bitmap, so a fault
// shared by our writer and our reader would still show.
struct DecodedPcx {
    int bits = 0, planes = 0, bytesPerLine = 0, width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> lines; // per row: its planes, one after the other
    std::vector<std::uint8_t> palette;            // 768 bytes when the block is there
};

// Decodes row by row and insists that no run crosses a plane row.
DecodedPcx ReferenceDecode(const std::vector<std::uint8_t>& f) {
    DecodedPcx d;
    if (f.size() < 128 || f[0] != 10 || f[2] != 1) throw std::runtime_error("not a run-length PCX");
    d.bits = f[3];
    // The header holds the first and last column, both inclusive, hence the + 1: 0 and 1 mean a
    // width of 2.
    d.width = LE16(f, 8) - LE16(f, 4) + 1;
    d.height = LE16(f, 10) - LE16(f, 6) + 1;
    d.planes = f[65];
    d.bytesPerLine = LE16(f, 66);
    std::size_t p = 128;
    for (int y = 0; y < d.height; ++y) {
        std::vector<std::uint8_t> line;
        for (int plane = 0; plane < d.planes; ++plane) {
            std::size_t got = 0;
            while (got < std::size_t(d.bytesPerLine)) {
                // at() throws when the data ends early, so a file short of pixel bytes fails here
                // rather than being read past its end.
                std::uint8_t b = f.at(p++);
                std::size_t n = 1;
                // The two top bits mark a count and the low six hold it: 0xC5 0xFF stands for five
                // bytes of 0xFF. Any byte below 0xC0 stands for itself once.
                if (b >= 0xC0) {
                    n = b & 0x3F;
                    b = f.at(p++);
                }
                // Our writer must end each run with its plane row. A reader may still meet files
                // that do not, which SixteenColourPlanesAndRunsAcrossRows covers.
                if (got + n > std::size_t(d.bytesPerLine))
                    throw std::runtime_error("run crosses a plane row");
                line.insert(line.end(), n, b);
                got += n;
            }
        }
        d.lines.push_back(line);
    }
    // After the last row there may be nothing or exactly 769 bytes: the marker 0x0C and 256
    // colours of three bytes. Requiring p to reach one of these two ends also catches surplus
    // pixel data.
    if (p != f.size()) {
        if (f.size() - p != 769 || f[p] != 0x0C)
            throw std::runtime_error("unexpected bytes after the pixel data");
        d.palette.assign(f.begin() + p + 1, f.end());
    }
    return d;
}

// Wraps a bitmap in a TPCXImage through Assign, the route by which most tests here reach the
// writer. The caller owns the image.
std::unique_ptr<TPCXImage> ImageOf(const TBitmap& b) {
    auto image = std::make_unique<TPCXImage>();
    image->Assign(&b);
    return image;
}

TEST(PcxWriter, TwoPixelTrueColourFile) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 2, 1);
    b.Canvas().SetPixel(0, 0, RGB(255, 0, 0));
    b.Canvas().SetPixel(1, 0, RGB(0, 0, 255));
    const auto f = SaveToBytes(*ImageOf(b));
    // The eight data bytes are the three planes of one row: red FF 00 gives C1 FF 00, green 00 00
    // gives C2 00, blue 00 FF gives 00 C1 FF, so 3 + 2 + 3.
    ASSERT_EQ(f.size(), 128u + 8);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(LE16(f, 4), 0);
    EXPECT_EQ(LE16(f, 6), 0);
    EXPECT_EQ(LE16(f, 8), 1);
    EXPECT_EQ(LE16(f, 10), 0);
    EXPECT_EQ(LE16(f, 12), 72);
    EXPECT_EQ(LE16(f, 14), 72);
    EXPECT_EQ(f[65], 3);
    EXPECT_EQ(LE16(f, 66), 2);
    EXPECT_EQ(LE16(f, 68), 1);
    // Samples of what must stay zero: both ends of the 16-colour table (16 to 63), the reserved
    // byte at 64, and the filler up to the end of the header.
    for (std::size_t i : {16u, 40u, 63u, 64u, 70u, 127u})
        EXPECT_EQ(f[i], 0) << i;
    const std::vector<std::uint8_t> data(f.begin() + 128, f.end());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0xC1, 0xFF, 0x00, 0xC2, 0x00, 0x00, 0xC1, 0xFF}));
}

// Fixed rows for each edge of the rule. A run holds 63 at most, so 100 equal bytes split into 63
// (0xFF) and 37 (0xC0 + 37 = 0xE5). A lone byte from 0xC0 up needs a count of 1, or it would read
// as a count itself.
TEST(PcxWriter, RunLengthRule) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> row, expected;
    };
    // 63 equal bytes fill one run exactly; the different byte after them must start afresh as a
    // plain literal.
    std::vector<std::uint8_t> sixtyFour(63, 0x21);
    sixtyFour.push_back(0x22);
    const std::vector<Case> cases = {
        {"100 equal bytes", std::vector<std::uint8_t>(100, 0x10), {0xFF, 0x10, 0xE5, 0x10}},
        {"single high byte", {0xC8}, {0xC1, 0xC8}},
        {"single low byte", {0x20}, {0x20}},
        {"ends in 0xC0", {0x01, 0x02, 0xC0}, {0x01, 0x02, 0xC1, 0xC0}},
        {"63 equal then another", sixtyFour, {0xFF, 0x21, 0x22}},
        {"64 equal", std::vector<std::uint8_t>(64, 0xC5), {0xFF, 0xC5, 0xC1, 0xC5}},
        {"pairs", {0x05, 0x05, 0xFF, 0xFF}, {0xC2, 0x05, 0xC2, 0xFF}},
    };
    for (const Case& c : cases) {
        // Twice the row is the worst case, when every byte is a lone one from 0xC0 up and takes a
        // count of its own. The encoder returns the length it used, and the buffer is cut to that.
        std::vector<std::uint8_t> out(2 * c.row.size());
        out.resize(EncodePcxRun(c.row.data(), c.row.size(), out.data()));
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// The run-length rule as plainly as it can be said, against the encoder on
// random rows, also rows taken every `step` bytes as the planes are.
TEST(PcxWriter, EncoderAgreesWithThePlainRule) {
    // A fixed seed, so that a failing trial comes back the same on the next run.
    std::mt19937 rng(3);
    for (int trial = 0; trial < 2000; ++trial) {
        // The step goes from 1 to 5 with the trial, so both overloads of EncodePcxRun are covered:
        // the contiguous one for step 1, the strided one for the rest.
        const std::size_t n = 1 + rng() % 200, step = 1 + trial % 5;
        std::vector<std::uint8_t> bytes(n * step);
        // One to three neighbouring values starting at 0xBE; only with three does 0xC0 itself turn
        // up, the first value that needs a count. Few values also make short runs common.
        const unsigned levels = 1 + rng() % 3;
        for (auto& b : bytes)
            b = std::uint8_t(0xBE + rng() % levels); // around the 0xC0 line
        // Every fourth trial gets one value over its last three quarters. With 200 bytes that is a
        // run of 150, which has to split at 63, something the random part would hardly ever
        // produce.
        if (trial % 4 == 0) std::fill(bytes.begin() + bytes.size() / 4, bytes.end(), 0x33);
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < n;) {
            std::size_t run = 1;
            while (run < 63 && i + run < n && bytes[(i + run) * step] == bytes[i * step])
                ++run;
            // Adding works like setting the bits, because run is at most 63 and fits the low six:
            // 0xC0 + 63 = 0xFF.
            if (run > 1 || bytes[i * step] >= 0xC0) expected.push_back(std::uint8_t(0xC0 + run));
            expected.push_back(bytes[i * step]);
            i += run;
        }
        std::vector<std::uint8_t> out(2 * n);
        out.resize(step == 1 ? EncodePcxRun(bytes.data(), n, out.data())
                             : EncodePcxRun(bytes.data(), n, step, out.data()));
        ASSERT_EQ(out, expected) << n << " bytes, step " << step << ", trial " << trial;
    }
}

TEST(PcxWriter, EightBitLayoutWithPaletteBlock) {
    // An odd width, to show that rows are not padded to an even length, then one just past the
    // 63-byte run limit and one that is longer than two full runs.
    for (int width : {5, 64, 130}) {
        TBitmap b = MakeBitmap(TPixelFormat::pf8bit, width, 3);
        b.SetColorTable(RampTable(256));
        FillRandom(b, unsigned(width), 2);
        const auto f = SaveToBytes(*ImageOf(b));
        const DecodedPcx d = ReferenceDecode(f);
        SCOPED_TRACE(width);
        EXPECT_EQ(d.planes, 1);
        EXPECT_EQ(d.bits, 8);
        EXPECT_EQ(d.bytesPerLine, width) << "not rounded to an even count";
        ASSERT_EQ(d.palette.size(), 768u);
        EXPECT_EQ(f[f.size() - 769], 0x0C);
        for (int i : {0, 77, 255}) {
            // The file stores red, green, blue, while the table's entries are picked by field
            // name, so a swapped order would show.
            EXPECT_EQ(d.palette[i * 3], RampTable(256)[i].rgbRed);
            EXPECT_EQ(d.palette[i * 3 + 1], RampTable(256)[i].rgbGreen);
            EXPECT_EQ(d.palette[i * 3 + 2], RampTable(256)[i].rgbBlue);
        }
        // Just the first width bytes are compared, since a bitmap's scan line may be padded beyond
        // them.
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(d.lines[y].data(), b.ScanLine(y), width)) << y;
    }
}

TEST(PcxWriter, OneBitLayout) {
    TBitmap b = MakeBitmap(TPixelFormat::pf1bit, 11, 4);
    // The table's entries are given blue first, so {10, 20, 30} must appear in the file as 30, 20,
    // 10.
    b.SetColorTable({{10, 20, 30, 0}, {40, 50, 60, 0}});
    FillRandom(b, 4);
    const DecodedPcx d = ReferenceDecode(SaveToBytes(*ImageOf(b)));
    EXPECT_EQ(d.bits, 1);
    EXPECT_EQ(d.planes, 1);
    // 11 pixels of one bit take two bytes. The comparison below takes in both, so the five spare
    // bits of the second byte must also come out as they stand in the bitmap.
    EXPECT_EQ(d.bytesPerLine, 2);
    ASSERT_EQ(d.palette.size(), 768u);
    // The seventh byte is the start of the third entry: entries past the bitmap's two colours are
    // zero.
    EXPECT_EQ(std::vector<std::uint8_t>(d.palette.begin(), d.palette.begin() + 7),
              (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40, 0}));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(d.lines[y].data(), b.ScanLine(y), 2)) << y;
}

// Every other format goes out as three planes of 8 bits, red first.
TEST(PcxWriter, TrueColourLayoutsFromEveryOtherFormat) {
    for (TPixelFormat pf : {TPixelFormat::pf4bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                            TPixelFormat::pf32bit, TPixelFormat::pfDevice}) {
        // An odd width again: with 67 bytes a line, red starts at 0, green at 67 and blue at 134
        // in the decoded row.
        TBitmap b = MakeBitmap(pf, 67, 5);
        FillRandom(b, 9, 4);
        const DecodedPcx d = ReferenceDecode(SaveToBytes(*ImageOf(b)));
        SCOPED_TRACE(BitsPerPixel(pf));
        ASSERT_EQ(d.planes, 3);
        EXPECT_TRUE(d.palette.empty());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 67; ++x) {
                const auto& l = d.lines[y];
                ASSERT_EQ(RGB(l[x], l[67 + x], l[134 + x]), b.PixelColor(x, y)) << x << "," << y;
            }
    }
}

TEST(PcxWriter, PictureIsDrawnOntoTheInnerBitmap) {
    TPicture picture;
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 9, 4);
    FillRandom(b, 2);
    picture.Assign(&b);
    TPCXImage image;
    image.Assign(&picture);
    EXPECT_EQ(image.Width(), 9);
    const DecodedPcx d = ReferenceDecode(SaveToBytes(image));
    EXPECT_EQ(d.planes, 3);
    // Row 3, column 8 is the last pixel of the 9 x 4 picture; the red plane comes first, so its
    // index in the row is the column itself.
    EXPECT_EQ(d.lines[3][8], GetRValue(b.PixelColor(8, 3)));
}

// Large pictures are encoded in blocks of rows on worker threads.
TEST(PcxWriter, LargePicturesDecodeRowForRow) {
    for (TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        TBitmap b = MakeBitmap(pf, 2000, 600);
        FillRandom(b, 23, 3);
        const auto f = SaveToBytes(*ImageOf(b));
        const DecodedPcx d = ReferenceDecode(f);
        ASSERT_EQ(d.height, 600);
        // Steps of 37 rows and 13 columns keep the check quick but still touch rows all the way
        // down, so blocks joined in the wrong order would be noticed. The decoder has by then read
        // every byte.
        for (int y = 0; y < 600; y += 37)
            for (int x = 0; x < 2000; x += 13) {
                const TColor c = b.PixelColor(x, y);
                if (pf == TPixelFormat::pf8bit) {
                    ASSERT_EQ(d.lines[y][x], b.ScanLine(y)[x]);
                } else {
                    ASSERT_EQ(RGB(d.lines[y][x], d.lines[y][2000 + x], d.lines[y][4000 + x]), c);
                }
            }
        // With room for only half the file, the save has to end in EWriteError, also when rows are
        // encoded on other threads.
        LimitedStream s(f.size() / 2);
        EXPECT_THROW(ImageOf(b)->SaveToStream(s), EWriteError);
    }
}

TEST(PcxWriter, WidePicturesAndTheSizeLimit) {
    TBitmap wide = MakeBitmap(TPixelFormat::pf24bit, 5000, 2);
    FillRandom(wide, 8);
    const DecodedPcx d = ReferenceDecode(SaveToBytes(*ImageOf(wide)));
    EXPECT_EQ(d.width, 5000);
    EXPECT_EQ(d.lines[1][4999], GetRValue(wide.PixelColor(4999, 1)));

    TMemoryStream s;
    // A last column of 65535 would still fit its 16-bit field, but at 8 bits a pixel the bytes per
    // line equal the width, and 65536 does not fit.
    EXPECT_RAISES(ImageOf(MakeBitmap(TPixelFormat::pf8bit, 65536, 1))->SaveToStream(s), Exception,
                  pcx_msg::TooLarge);
    // The size is checked before the header goes out, so a refused picture leaves the stream
    // empty.
    EXPECT_EQ(s.Size(), 0);
}

// The writer has to check the bitmap before it opens the file: otherwise a failed save would leave
// an empty new file or wipe an existing one.
TEST(PcxWriter, EmptyBitmapRaisesBeforeTheFileIsTouched) {
    ScratchDir dir;
    const std::string fresh = dir.File("new.pcx"), old = dir.File("old.pcx");
    WriteFileBytes(old, {9, 9});
    TPCXImage image;
    EXPECT_RAISES(image.SaveToFile(fresh), Exception, "The bitmap is empty");
    EXPECT_RAISES(image.SaveToFile(old), Exception, "The bitmap is empty");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(ReadFileBytes(old), (std::vector<std::uint8_t>{9, 9}));
}

// A target type that is no bitmap and adds nothing to TPersistent, so assigning the image to it
// must fail with the image's message.
class Unrelated : public TPersistent {};

TEST(PcxImage, AssignToTargets) {
    TBitmap b = MakeBitmap(TPixelFormat::pf8bit, 3, 2);
    b.SetColorTable(RampTable(256));
    FillRandom(b, 6);
    const auto image = ImageOf(b);
    TBitmap copy;
    copy.Assign(image.get());
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(copy.PixelColor(2, 1), b.PixelColor(2, 1));
    Unrelated other;
    EXPECT_RAISES(other.Assign(image.get()), Exception, "Can only AssignTo a TBitmap");
}

TEST(PcxReader, ReadsBackEveryLayout) {
    for (TPixelFormat pf : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        // 53 is no multiple of 8 and is odd, so the 1-bit rows end within a byte and the other
        // rows have an odd length.
        TBitmap b = MakeBitmap(pf, 53, 7);
        if (pf != TPixelFormat::pf24bit) b.SetColorTable(RampTable(pf == TPixelFormat::pf1bit ? 2 : 256));
        FillRandom(b, 12, 3);
        TPCXImage back;
        LoadBytes(back, SaveToBytes(*ImageOf(b)));
        SCOPED_TRACE(BitsPerPixel(pf));
        EXPECT_EQ(back.PixelFormat(), pf);
        ASSERT_EQ(back.Width(), 53);
        ASSERT_EQ(back.Height(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 53; ++x)
                ASSERT_EQ(back.Bitmap().PixelColor(x, y), b.PixelColor(x, y)) << x << "," << y;
    }
}

// A picture holding a PCX that was read is copied whole: TPicture's copy
// goes through a new TPCXImage's Assign.
TEST(PcxImage, APictureHoldingAReadFileCopiesItsPixels) {
    TBitmap b = MakeBitmap(TPixelFormat::pf8bit, 5, 4);
    b.SetColorTable(RampTable(256));
    FillRandom(b, 9);
    auto read = std::make_unique<TPCXImage>();
    LoadBytes(*read, SaveToBytes(*ImageOf(b)));
    TPicture source;
    // The picture takes over the image and read is empty afterwards, which is why the last check
    // gets the image back through source.Graphic().
    source.SetGraphic(std::move(read));
    TPicture copy;
    copy.Assign(&source);
    const auto* image = dynamic_cast<const TPCXImage*>(copy.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(image->Width(), 5);
    ASSERT_EQ(image->Height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image->Bitmap().PixelColor(x, y), b.PixelColor(x, y));
    // Equal files also mean equal palettes, including entries that no pixel uses and the pixel
    // checks cannot see.
    EXPECT_EQ(SaveToBytes(*image), SaveToBytes(*dynamic_cast<const TPCXImage*>(source.Graphic())));
}

// A 16-colour file of four 1-bit planes, written by hand, with a run that
// goes on from one row into the next (which some writers do).
TEST(PcxReader, SixteenColourPlanesAndRunsAcrossRows) {
    std::vector<std::uint8_t> f(128, 0);
    // One bit and four planes, last column 7 and last row 1, so 8 x 2 pixels with one byte per
    // plane row: eight data bytes once unpacked.
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 1, f[8] = 7, f[10] = 1, f[65] = 4, f[66] = 1;
    for (int i = 0; i < 16; ++i)
        f[16 + i * 3] = std::uint8_t(i * 16), f[17 + i * 3] = 1, f[18 + i * 3] = 2;
    // Row 0: planes 0b10000000, 0, 0, 0xFF; row 1: all four planes 0xFF in one run of 5 from row 0's last.
    for (std::uint8_t b : {0x80, 0x00, 0x00, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF})
        f.push_back(b);
    // Drops the last three bytes, since the run 0xC5 0xFF already stands for all five 0xFF. What
    // stays is 80 00 00 C5 FF: three single bytes and a run of five make the eight.
    f.resize(f.size() - 3);
    TPCXImage image;
    LoadBytes(image, f);
    ASSERT_EQ(image.Width(), 8);
    EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf8bit);
    // Plane n supplies bit n of the index. Pixel 0 is set in planes 0 and 3, so 1 + 8 = 9; pixel 1
    // only in plane 3, so 8. Entry 9 has red 9 x 16 = 144, as checked below.
    EXPECT_EQ(image.Bitmap().ScanLine(0)[0], 9);
    EXPECT_EQ(image.Bitmap().ScanLine(0)[1], 8);
    EXPECT_EQ(image.Bitmap().ScanLine(1)[5], 15);
    EXPECT_EQ(image.Bitmap().PixelColor(0, 0), RGB(144, 1, 2));
}

TEST(PcxReader, BrokenFilesFailWithTheirMessages) {
    auto valid = [] {
        TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 4, 2);
        return SaveToBytes(*ImageOf(b));
    };
    // One way to break a valid file and the message each reading class gives for it. The two
    // classes word their refusals differently, but both must raise EInvalidGraphic.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> breakIt;
        const char* imageMessage;
        const char* graphicMessage;
    };
    // The valid file is 4 x 2, last column 3 and last row 1. A first column or row of 9 therefore
    // gives a negative size, and 3 bytes per line are one too few for four pixels.
    const std::vector<Case> cases = {
        {"short header", [](auto& f) { f.resize(100); }, "Unsupported PCX format", "Not a PCX or SCR file."},
        {"identification", [](auto& f) { f[0] = 11; }, "Illegal identification byte in PCX file header",
         "Not a PCX or SCR file."},
        {"width", [](auto& f) { f[4] = 9; }, "Illegal width entry in PCX file header",
         "Not a PCX or SCR file."},
        {"height", [](auto& f) { f[6] = 9; }, "Illegal height entry in PCX file header",
         "Not a PCX or SCR file."},
        {"bytes per line", [](auto& f) { f[66] = 3; }, "Width of PCX image is too large to handle",
         "PCX: wrong pixel format"},
        {"3 bits", [](auto& f) { f[3] = 3; }, "Unsupported PCX format", "PCX: wrong pixel format"},
        {"2 planes of 8 bits", [](auto& f) { f[65] = 2; }, "Unsupported PCX format",
         "PCX: wrong pixel format"},
        {"encoding 2", [](auto& f) { f[2] = 2; }, "Unsupported PCX format", "PCX: wrong pixel format"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh file, so that one break does not hide behind another.
        std::vector<std::uint8_t> f = valid();
        c.breakIt(f);
        SCOPED_TRACE(c.name);
        TPCXImage image;
        TPCXGraphic graphic;
        EXPECT_RAISES(LoadBytes(image, f), EInvalidGraphic, c.imageMessage);
        EXPECT_RAISES(LoadBytes(graphic, f), EInvalidGraphic, c.graphicMessage);
    }
}

TEST(PcxReader, TruncatedDataReadsAsBlackAndImpossibleHeightsAreRefused) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 4, 4);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(Rect(0, 0, 4, 4));
    std::vector<std::uint8_t> f = SaveToBytes(*ImageOf(b));
    // Each plane row is four bytes of 0xFF, packed as C4 FF, so a row takes 6 bytes and 12 bytes
    // hold two rows.
    f.resize(128 + 12); // rows 0 and 1 only (two bytes a plane)
    TPCXGraphic g;
    LoadBytes(g, f);
    EXPECT_EQ(g.PixelColor(3, 1), clWhite);
    EXPECT_EQ(g.PixelColor(0, 2), clBlack);

    // 65535 x 65536 pixels from a file far too short for them: refused before allocating.
    f[8] = 0xFE, f[9] = f[10] = f[11] = 0xFF;
    // Bytes per line now equal the width of 65535, so the refusal comes from the height and not
    // from a line too short for its pixels.
    f[66] = f[67] = 0xFF;
    EXPECT_RAISES(LoadBytes(g, f), EInvalidGraphic, "Not a PCX or SCR file.");
    TPCXImage image;
    EXPECT_RAISES(LoadBytes(image, f), EInvalidGraphic, "Illegal height entry in PCX file header");
}

TEST(PcxRegistry, PcxExtensionNamesTPCXImage) {
    TPicture::RegisterFormat(PCXPictureFormat());
    // The extension is found whatever its case, and is given without a dot.
    const TPicture::FileFormat* format = TPicture::FindFileFormat("Pcx");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->description, "PCX V3.0+ image");
    EXPECT_EQ(format->graphicClass.create()->ClassName(), "TPCXImage");
    // The registry is shared by the whole test program, so the entry is taken out again for the
    // tests that follow.
    TPicture::UnregisterGraphicClass("TPCXImage");
}

// A file cut short keeps the rows it holds, the rest black, and says so,
// through either reading class; a whole file says nothing.
TEST(PcxReader, AFileCutShortWarnsAndKeepsItsTopRows) {
    TBitmap source = MakeBitmap(TPixelFormat::pf24bit, 40, 30);
    FillRandom(source, 5);
    TPCXImage written;
    written.Assign(&source);
    const std::vector<std::uint8_t> whole = SaveToBytes(written);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    TPCXGraphic reader;
    TPCXImage program;
    for (TGraphic* g : {static_cast<TGraphic*>(&reader), static_cast<TGraphic*>(&program)}) {
        SCOPED_TRACE(g->ClassName());
        std::vector<std::string> warnings;
        g->OnLoadWarning = [&](TObject*, const std::string& w) { warnings.push_back(w); };
        LoadBytes(*g, whole);
        EXPECT_TRUE(warnings.empty());
        LoadBytes(*g, cut);
        // The list was still empty after the whole file, so this asks for exactly one warning,
        // from the cut one.
        EXPECT_EQ(warnings, std::vector<std::string>{msg::PictureEndsEarly});
        TBitmap pixels;
        pixels.Assign(g);
        // The height comes from the header and stays 30 although about half of the data is gone;
        // the last pixel lies in the missing part and so is black.
        ASSERT_EQ(pixels.Height(), 30);
        EXPECT_EQ(pixels.PixelColor(0, 0), source.PixelColor(0, 0));
        EXPECT_EQ(pixels.PixelColor(39, 29), clBlack);
    }
}

} // namespace
} // namespace corvelane::test
