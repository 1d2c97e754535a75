// The TIFF writer: exact layout of small files, and every file decoded by
// libtiff to the picture's colours.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "formats/pcx/pcx_image.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

// Leaves out the compression argument, so these tests pin the default; a later test shows that it
// gives the same bytes as tcNone.
std::vector<std::uint8_t> Store(const TBitmap& b) {
    TMemoryStream s;
    StoreTiffStream(s, b);
    return s.Bytes();
}

std::vector<std::uint8_t> Store(const TBitmap& b, TTiffCompression compression) {
    TMemoryStream s;
    StoreTiffStream(s, b, compression);
    return s.Bytes();
}

// Each abgr element packs one pixel into 32 bits, to be taken apart with TIFFGetR, TIFFGetG and
// TIFFGetB. The pixel at x, y is element y * width + x.
struct LibtiffPicture {
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 0, samples = 0;
    std::vector<std::uint32_t> abgr; // top row first
};

// What libtiff warned about during the last decode.
std::string libtiffWarnings;

// libtiff may pass a null module, and std::string must not be built from one. Text beyond 511
// characters is cut off by vsnprintf, which still ends it with a zero.
void RecordWarning(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    libtiffWarnings += std::string(module ? module : "") + ": " + text + "\n";
}

// Decodes with libtiff from a file (its own I/O, none of ours). Any warning
// libtiff gives on the way fails the test: every file we write must be read
// without one.
LibtiffPicture DecodeWithLibtiff(const std::vector<std::uint8_t>& data) {
    ScratchDir dir("-libtiff");
    const std::string name = dir.File("decode.tif");
    WriteFileBytes(name, data);
    // Silences libtiff's own error printing; failures show up through the exceptions thrown below.
    TIFFSetErrorHandler(nullptr);
    libtiffWarnings.clear();
    const TIFFErrorHandler previous = TIFFSetWarningHandler(RecordWarning);
    // The destructor does both the restoring and the check, so they also happen when a throw below
    // leaves the function early. The warnings are cleared before the handler goes in, so text from
    // an earlier decode cannot fail this one.
    struct Restore {
        TIFFErrorHandler handler;
        ~Restore() {
            TIFFSetWarningHandler(handler);
            EXPECT_EQ(libtiffWarnings, "") << "libtiff warned";
        }
    } restore{previous};
    TIFF* tif = TIFFOpen(name.c_str(), "r");
    if (!tif) throw std::runtime_error("libtiff cannot open the file");
    LibtiffPicture p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    // The defaulted getter fills in the standard's value when a tag is absent, where the plain
    // getter would leave the field at zero.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    // Widening before the multiplication keeps width * height from wrapping in 32 bits. The buffer
    // must have its full size before libtiff writes into it.
    p.abgr.resize(std::size_t(p.width) * p.height);
    // Asking for top-left orientation makes row 0 the top row, matching PixelColor(x, 0);
    // libtiff's plain RGBA call would put the bottom row first. The final 1 makes decoding stop at
    // the first error instead of carrying on with damaged pixels.
    const int ok = TIFFReadRGBAImageOriented(tif, p.width, p.height, p.abgr.data(), ORIENTATION_TOPLEFT, 1);
    // Closing comes before the result is tested, so the handle is released on the throwing path
    // too.
    TIFFClose(tif);
    if (!ok) throw std::runtime_error("libtiff cannot decode the pixels");
    return p;
}

// Compares red, green and blue and ignores alpha. A failed ASSERT returns from this helper but not
// from the test that called it, so the caller's later checks still run.
void ExpectSameColours(const LibtiffPicture& p, const TBitmap& b, int columns) {
    ASSERT_EQ(int(p.width), columns);
    ASSERT_EQ(int(p.height), b.Height());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < columns; ++x) {
            const std::uint32_t v = p.abgr[std::size_t(y) * p.width + x];
            ASSERT_EQ(RGB(TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)), b.PixelColor(x, y)) << x << "," << y;
        }
}

// One 12-byte directory entry. The value is the raw last four bytes: the value itself when it fits
// there, otherwise an offset into the file. In the 3 by 2 RGB file, tag 258 has three 2-byte
// counts, so its 24 is an offset, while tag 256 holds the width 3 directly.
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// Follows the offset at byte 4 to a 2-byte entry count, then 12 bytes per entry and a 4-byte link
// to the next directory, which must be zero. For 15 entries that makes 2 + 180 + 4 = 186 bytes, so
// a directory at 59 ends a file of 245.
std::vector<Entry> Directory(const std::vector<std::uint8_t>& f) {
    const std::uint32_t at = LE32(f, 4);
    std::vector<Entry> entries;
    const int n = LE16(f, at);
    for (int i = 0; i < n; ++i) {
        const std::size_t e = at + 2 + 12 * i;
        entries.push_back({LE16(f, e), LE16(f, e + 2), LE32(f, e + 4), LE32(f, e + 8)});
    }
    EXPECT_EQ(LE32(f, at + 2 + 12 * n), 0u) << "one directory only";
    EXPECT_EQ(f.size(), at + 2 + 12 * n + 4u) << "the directory ends the file";
    return entries;
}

// Does no bounds check: at + n must not pass the end of f, which is why the layout tests assert
// the file size first.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& f, std::size_t at, std::size_t n) {
    return std::vector<std::uint8_t>(f.begin() + at, f.begin() + at + n);
}

TEST(TiffWriter, RgbLayoutOfThreeByTwo) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 3, 2);
    FillRandom(b, 1);
    const auto f = Store(b);
    // The label's terminating zero is byte 40: the pixels start at 41 and
    // the directory at 41 + 18.
    ASSERT_EQ(f.size(), 245u);
    // Little-endian mark "II", the number 42, then the directory's offset 59, which is 41 + 18
    // bytes of pixels.
    EXPECT_EQ(Bytes(f, 0, 8), (std::vector<std::uint8_t>{0x49, 0x49, 0x2A, 0x00, 59, 0, 0, 0}));
    // Two rationals, one for each axis: 0x036D is 877, over 10, which gives 87.7 dots per inch.
    EXPECT_EQ(Bytes(f, 8, 16),
              (std::vector<std::uint8_t>{0x6D, 3, 0, 0, 10, 0, 0, 0, 0x6D, 3, 0, 0, 10, 0, 0, 0}));
    // Three 2-byte values take six bytes and cannot fit an entry's four-byte value field, so they
    // are stored here and the entry points to 24.
    EXPECT_EQ(Bytes(f, 24, 6), (std::vector<std::uint8_t>{8, 0, 8, 0, 8, 0}));
    // The explicit length 11 keeps the terminating zero in the expected string; without it the
    // string would stop at ten characters.
    EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 41), std::string("Pelam soft\0", 11));
    const TColor topLeft = b.PixelColor(0, 0);
    EXPECT_EQ(Bytes(f, 41, 3),
              (std::vector<std::uint8_t>{GetRValue(topLeft), GetGValue(topLeft), GetBValue(topLeft)}));
    const TColor bottomRight = b.PixelColor(2, 1);
    // The last pixel byte is at 41 + 17. Finding blue there shows both the red, green, blue order
    // and that rows of 9 bytes follow each other without padding.
    EXPECT_EQ(f[58], GetBValue(bottomRight));

    // Each row is tag, type, count, value, in the ascending tag order that TIFF requires. Types
    // are 2 for text, 3 for 16-bit, 4 for 32-bit and 5 for rational. The strip's byte count 18 is
    // 3 columns x 2 rows x 3 bytes.
    const std::vector<Entry> expected = {
        {254, 4, 1, 0}, {256, 3, 1, 3},  {257, 3, 1, 2}, {258, 3, 3, 24}, {259, 3, 1, 1},
        {262, 3, 1, 2}, {273, 4, 1, 41}, {277, 3, 1, 3}, {278, 4, 1, 2},  {279, 4, 1, 18},
        {282, 5, 1, 8}, {283, 5, 1, 16}, {284, 3, 1, 1}, {296, 3, 1, 2},  {305, 2, 11, 30},
    };
    const std::vector<Entry> got = Directory(f);
    // Must be an ASSERT, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].tag);
        EXPECT_EQ(got[i].tag, expected[i].tag);
        EXPECT_EQ(got[i].type, expected[i].type);
        EXPECT_EQ(got[i].count, expected[i].count);
        EXPECT_EQ(got[i].value, expected[i].value);
    }
    const LibtiffPicture p = DecodeWithLibtiff(f);
    EXPECT_EQ(p.photometric, PHOTOMETRIC_RGB);
    ExpectSameColours(p, b, 3);
}

TEST(TiffWriter, ThirtyTwoBitPictureGivesTheTwentyFourBitFile) {
    TBitmap b24 = MakeBitmap(TPixelFormat::pf24bit, 13, 7);
    FillRandom(b24, 2);
    for (TPixelFormat pf : {TPixelFormat::pf32bit, TPixelFormat::pfDevice}) {
        TBitmap b32;
        b32.Assign(&b24);
        b32.SetPixelFormat(pf);
        // Whole files are compared, so the fourth byte of a pixel must leave no trace in the
        // samples, the tags or the offsets.
        EXPECT_EQ(Store(b32), Store(b24));
    }
}

TEST(TiffWriter, EvenPixelCountsPutTheDirectoryAtAnOddOffsetAndLibtiffReadsIt) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 4, 3);
    FillRandom(b, 3);
    const auto f = Store(b);
    // 4 x 3 pixels of 3 bytes make 36, so the directory lands at 77. TIFF asks for even offsets;
    // the decode below proves libtiff accepts this one without a warning.
    EXPECT_EQ(LE32(f, 4), 41u + 36u);
    ExpectSameColours(DecodeWithLibtiff(f), b, 4);
}

TEST(TiffWriter, EightBitPaletteLayout) {
    TBitmap b = MakeBitmap(TPixelFormat::pf8bit, 5, 4);
    b.SetColorTable(RampTable(256));
    FillRandom(b, 4);
    // The size checked below adds up as 8 header bytes, 768 map values of 2 bytes, 16 for the
    // resolutions, 11 for the label, 20 pixels, and a directory of 2 + 15 x 12 + 4 = 186.
    const auto f = Store(b);
    // Map 8..1543, resolutions 1544..1559, label and its zero 1560..1570.
    ASSERT_EQ(f.size(), 1571u + 20 + 186);
    EXPECT_EQ(LE32(f, 4), 1591u);
    // Reds, greens, blues, each component x 256.
    EXPECT_EQ(LE16(f, 8 + 2 * 10), RampTable(256)[10].rgbRed << 8);
    // Each component fills 256 x 2 = 512 bytes, so greens start at 520 and blues at 1032.
    EXPECT_EQ(LE16(f, 8 + 512 + 2 * 10), RampTable(256)[10].rgbGreen << 8);
    EXPECT_EQ(LE16(f, 8 + 1024 + 2 * 255), RampTable(256)[255].rgbBlue << 8);
    EXPECT_EQ(std::string(f.begin() + 1560, f.begin() + 1571), std::string("Pelam soft\0", 11));
    // Rows are stored at their exact width: 4 rows of 5 bytes give the 20 counted above, although
    // bitmap rows in memory are padded to a multiple of four.
    EXPECT_EQ(Bytes(f, 1571, 5), Bytes(std::vector<std::uint8_t>(b.ScanLine(0), b.ScanLine(0) + 5), 0, 5));
    const std::vector<Entry> d = Directory(f);
    ASSERT_EQ(d.size(), 15u);
    // The indexes rely on the directory's order. Up to 10 they match the RGB file, but the label
    // sits at 13 here instead of 14, and the colour map comes last.
    EXPECT_EQ(d[1].value, 5u);
    EXPECT_EQ(d[3].count, 1u);
    // A single 16-bit count fits inside the entry, so this is the depth itself and not an offset
    // as in the RGB file.
    EXPECT_EQ(d[3].value, 8u);
    EXPECT_EQ(d[5].value, 3u);
    EXPECT_EQ(d[6].value, 1571u);
    EXPECT_EQ(d[9].value, 20u);
    EXPECT_EQ(d[10].value, 1544u);
    EXPECT_EQ(d[13].count, 11u);
    EXPECT_EQ(d[13].value, 1560u);
    EXPECT_EQ(d[14].tag, 320);
    // Three components of 256 entries; the map starts right after the 8-byte header.
    EXPECT_EQ(d[14].count, 768u);
    EXPECT_EQ(d[14].value, 8u);
    const LibtiffPicture p = DecodeWithLibtiff(f);
    EXPECT_EQ(p.photometric, PHOTOMETRIC_PALETTE);
    ExpectSameColours(p, b, 5);
}

TEST(TiffWriter, FourBitPicturesKeepEveryColumn) {
    // Widths around the groups of four columns the layout once kept, odd
    // ones ending in half a byte.
    struct Case {
        int width;
        // Two pixels share a byte and an odd last one takes a whole byte, so this is (width + 1) /
        // 2: 7 columns need 4 bytes, 3 need 2 and 1 needs 1.
        std::uint32_t rowBytes;
    };
    for (const Case c : {Case{7, 4}, Case{8, 4}, Case{4, 2}, Case{3, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.width);
        TBitmap b = MakeBitmap(TPixelFormat::pf4bit, c.width, 3);
        b.SetColorTable(RampTable(16));
        FillRandom(b, 5);
        const auto f = Store(b);
        const std::vector<Entry> d = Directory(f);
        EXPECT_EQ(d[1].value, std::uint32_t(c.width));
        EXPECT_EQ(d[3].value, 4u);
        EXPECT_EQ(d[9].value, 3 * c.rowBytes);
        EXPECT_EQ(d[14].count, 48u);
        // The pixels follow the label: the first pixel is the bitmap's first nibble.
        EXPECT_EQ(f[d[6].value] >> 4, b.ScanLine(0)[0] >> 4);
        ExpectSameColours(DecodeWithLibtiff(f), b, c.width);
    }
}

TEST(TiffWriter, OtherGraphicsAreWrittenAsTheirBitmaps) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 6, 3);
    FillRandom(b, 12);
    TPicture picture;
    picture.Assign(&b);
    // The reference's static type picks the TGraphic overload, even though the object behind it is
    // a bitmap.
    const TGraphic& asGraphic = *picture.Graphic();
    TMemoryStream s;
    StoreTiffStream(s, asGraphic);
    EXPECT_EQ(s.Bytes(), Store(b));
    // A graphic of another class goes through a bitmap filled from it.
    TPCXImage pcx;
    pcx.Assign(&b);
    TMemoryStream fromPcx;
    StoreTiffStream(fromPcx, static_cast<const TGraphic&>(pcx));
    EXPECT_EQ(fromPcx.Bytes(), Store(b));
}

TEST(TiffWriter, SixteenBitPictureIsWrittenAsItsColours) {
    TBitmap b = MakeBitmap(TPixelFormat::pf16bit, 6, 2);
    FillRandom(b, 6);
    // Both sides are compared as full colours, so the test does not depend on how the 16-bit
    // samples are widened, only on the writer agreeing with PixelColor.
    ExpectSameColours(DecodeWithLibtiff(Store(b)), b, 6);
}

TEST(TiffWriter, LargePicturesWrittenInBlocksDecodeWhole) {
    for (TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
        // Stored, these are 1,500,000 bytes at one byte per pixel and 4,500,000 at three. A block
        // lost, repeated or shifted would show as a wrong colour at some x, y.
        TBitmap b = MakeBitmap(pf, 1000, 1500);
        if (pf == TPixelFormat::pf8bit) b.SetColorTable(RampTable(256));
        FillRandom(b, 10);
        ExpectSameColours(DecodeWithLibtiff(Store(b)), b, 1000);
    }
}

TEST(TiffWriter, WidePicturesGetLongDimensionFields) {
    // 65536 is one more than a 16-bit field can hold, so the width entry must switch to type 4
    // while the height of 2 stays at type 3.
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 65536, 2);
    FillRandom(b, 7, 2);
    const auto f = Store(b);
    const std::vector<Entry> d = Directory(f);
    EXPECT_EQ(d[1].type, 4);
    EXPECT_EQ(d[1].value, 65536u);
    EXPECT_EQ(d[2].type, 3);
    ExpectSameColours(DecodeWithLibtiff(f), b, 65536);
}

TEST(TiffWriter, OneBitAndEmptyPicturesRaiseAndKeepTheOldFile) {
    TBitmap mono = MakeBitmap(TPixelFormat::pf1bit, 8, 8);
    struct Case {
        const char* name;
        const TBitmap* bitmap;
        const char* message;
    };
    const TBitmap empty;
    for (const Case c : {Case{"1-bit", &mono, kTiffOneBit}, Case{"no handle", &empty, kTiffNoPicture}}) {
        SCOPED_TRACE(c.name);
        TMemoryStream s;
        try {
            StoreTiffStream(s, *c.bitmap);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // An untouched stream shows that the picture is refused before even the header is written.
        EXPECT_EQ(s.Size(), 0);
        ScratchDir dir;
        const std::string name = dir.File("old.tif");
        WriteFileBytes(name, {1, 2, 3});
        EXPECT_THROW(StoreTiffFile(name, *c.bitmap), EInvalidGraphic);
        EXPECT_EQ(ReadFileBytes(name), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// The tags and the decoded samples of a file, as libtiff reads them.
struct LibtiffFile {
    std::uint16_t compression = 0, predictor = 0, bits = 0, samples = 0, photometric = 0, unit = 0;
    std::uint32_t rowsPerStrip = 0, strips = 0;
    float xResolution = 0, yResolution = 0;
    std::string software;
    std::vector<std::uint16_t> colourMap; // reds, greens, blues
    std::vector<std::vector<std::uint8_t>> rows;
};

// Unlike DecodeWithLibtiff, this keeps the samples as stored, palette indexes included, after
// libtiff has undone compression and predictor. That lets a compressed file be compared with a
// plain one row by row.
LibtiffFile ReadWithLibtiff(const std::vector<std::uint8_t>& data) {
    ScratchDir dir("-libtiff-tags");
    const std::string name = dir.File("read.tif");
    WriteFileBytes(name, data);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(name.c_str(), "r");
    if (!tif) throw std::runtime_error("libtiff cannot open the file");
    LibtiffFile f;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &f.predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &f.unit);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
    f.strips = TIFFNumberOfStrips(tif);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yResolution);
    char* software = nullptr;
    // libtiff owns the returned text, so it is copied before TIFFClose frees it. The colour map
    // pointers below follow the same rule.
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software)) f.software = software;
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (f.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        // The map has one entry per possible index for each component: 16 at 4 bits, 256 at 8.
        const std::size_t n = std::size_t(1) << f.bits;
        f.colourMap.insert(f.colourMap.end(), r, r + n);
        f.colourMap.insert(f.colourMap.end(), g, g + n);
        f.colourMap.insert(f.colourMap.end(), b, b + n);
    }
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The size is in bytes of packed samples: 7 columns at 4 bits give 4 bytes.
        std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(tif)));
        // Rows are read in ascending order because compressed strips can be decoded only from
        // their start onwards.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("libtiff cannot decode row " + std::to_string(y));
        }
        f.rows.push_back(std::move(row));
    }
    TIFFClose(tif);
    return f;
}

// LZW and deflate files hold what the uncompressed layout holds for the
// same picture, sample for sample, tag for tag, with the horizontal
// predictor on red, green and blue and strips of about 64 KiB.
TEST(TiffWriter, CompressedFilesHoldTheUncompressedSamplesAndTags) {
    // The row sizes are those in the file, not in memory: 32-bit and 16-bit pictures are stored
    // with three bytes per pixel, so 301 columns give 903 and 6 give 18.
    const struct {
        const char* name;
        TPixelFormat format;
        int width, height;
        std::uint32_t rowBytes; // as stored
    } cases[] = {
        {"24-bit, several strips", TPixelFormat::pf24bit, 301, 250, 903},
        {"32-bit", TPixelFormat::pf32bit, 301, 90, 903},
        {"8-bit palette", TPixelFormat::pf8bit, 300, 400, 300},
        {"4-bit palette, odd width", TPixelFormat::pf4bit, 7, 5, 4},
        {"16-bit", TPixelFormat::pf16bit, 6, 2, 18},
        {"a row wider than a strip", TPixelFormat::pf24bit, 30000, 3, 90000},
    };
    for (const auto& c : cases) {
        TBitmap b = MakeBitmap(c.format, c.width, c.height);
        if (c.format == TPixelFormat::pf8bit) b.SetColorTable(RampTable(256));
        if (c.format == TPixelFormat::pf4bit) b.SetColorTable(RampTable(16));
        FillRandom(b, 21);
        const LibtiffFile plain = ReadWithLibtiff(Store(b));
        for (const auto& [compression, tag] : {std::pair{TTiffCompression::tcLzw, COMPRESSION_LZW},
                                               std::pair{TTiffCompression::tcDeflate, COMPRESSION_ADOBE_DEFLATE}}) {
            SCOPED_TRACE(std::string(c.name) + (tag == COMPRESSION_LZW ? ", LZW" : ", deflate"));
            const std::vector<std::uint8_t> file = Store(b, compression);
            const LibtiffFile f = ReadWithLibtiff(file);
            const bool palette = c.format == TPixelFormat::pf8bit || c.format == TPixelFormat::pf4bit;
            EXPECT_EQ(f.compression, tag);
            // Neighbouring palette indexes are not related amounts of colour, so no differences
            // are taken there. PREDICTOR_NONE is also what the defaulted getter gives for a file
            // without the tag.
            EXPECT_EQ(f.predictor, palette ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
            // 65536 / 903 gives 72 rows per strip. The 90000-byte row gives 0, raised to 1 so that
            // a strip holds at least a row; the 4-byte row gives 16384, lowered to the picture's 5
            // rows.
            EXPECT_EQ(f.rowsPerStrip, std::clamp<std::uint32_t>(65536 / c.rowBytes, 1, c.height));
            // With 250 rows and 72 to a strip there must be more than one strip; where the picture
            // fits in one, at least one is expected.
            EXPECT_GT(f.strips, c.height > 65536 / int(c.rowBytes) ? 1u : 0u);
            EXPECT_EQ(f.bits, plain.bits);
            EXPECT_EQ(f.samples, plain.samples);
            EXPECT_EQ(f.photometric, plain.photometric);
            EXPECT_EQ(f.unit, RESUNIT_INCH);
            EXPECT_FLOAT_EQ(f.xResolution, plain.xResolution);
            EXPECT_FLOAT_EQ(f.yResolution, 87.7f);
            EXPECT_EQ(f.software, "Pelam soft");
            EXPECT_EQ(f.colourMap, plain.colourMap);
            EXPECT_EQ(f.rows, plain.rows);
            ExpectSameColours(DecodeWithLibtiff(file), b, c.width);
        }
    }
}

// On smooth shading, the predictor's differences are small and repeat:
// both compressions keep well under half the uncompressed size.
TEST(TiffWriter, CompressionShrinksSmoothPictures) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = b.ScanLine(y) + 3 * x;
            // The largest values are 213, 239 and 223, so no component wraps around a byte and
            // breaks the smooth slope.
            p[0] = std::uint8_t(x / 3), p[1] = std::uint8_t(y / 2), p[2] = std::uint8_t((x + y) / 5);
        }
    const std::size_t plain = Store(b).size();
    EXPECT_EQ(Store(b, TTiffCompression::tcNone), Store(b));
    // The uncompressed pixels alone take 640 x 480 x 3 = 921,600 bytes, so each compressed file
    // must stay below roughly 230,000.
    EXPECT_LT(Store(b, TTiffCompression::tcLzw).size(), plain / 4);
    EXPECT_LT(Store(b, TTiffCompression::tcDeflate).size(), plain / 4);
}

// The compressed writers refuse what the uncompressed one refuses, before
// writing anything, and a write that fails midway (a full disk) raises and
// keeps the old file through the atomic save.
TEST(TiffWriter, CompressedWritesRefuseAndFailAsTheUncompressedOne) {
    const TBitmap mono = MakeBitmap(TPixelFormat::pf1bit, 8, 8);
    const TBitmap empty;
    TBitmap photo = MakeBitmap(TPixelFormat::pf24bit, 400, 300);
    FillRandom(photo, 3);
    for (const TTiffCompression compression : {TTiffCompression::tcLzw, TTiffCompression::tcDeflate}) {
        SCOPED_TRACE(int(compression));
        // Both bitmaps are const, which gives the two pairs the same type, as a braced list in a
        // range-for needs.
        for (const auto& [bitmap, message] : {std::pair{&mono, kTiffOneBit}, std::pair{&empty, kTiffNoPicture}}) {
            TMemoryStream s;
            try {
                StoreTiffStream(s, *bitmap, compression);
                ADD_FAILURE() << "no exception";
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), message);
            }
            EXPECT_EQ(s.Size(), 0);
        }
        ScratchDir dir;
        const std::string name = dir.File("old.tif");
        WriteFileBytes(name, {1, 2, 3});
        AtomicSaveHooks hooks;
        // The photo's pixels take 360,000 bytes uncompressed and are random, so the limit of 5000
        // is reached while the picture is still being written.
        hooks.failAfterBytes = 5000;
        SetAtomicSaveHooksForTesting(hooks);
        EXPECT_THROW(AtomicSave(name, [&](TStream& s) { StoreTiffStream(s, photo, compression); }), EWriteError);
        // The hooks outlive this scope, so they are cleared before the next round or a later test
        // saves a file. EXPECT_THROW does not leave the function, so this line is reached even
        // when the check fails.
        SetAtomicSaveHooksForTesting({});
        EXPECT_EQ(ReadFileBytes(name), (std::vector<std::uint8_t>{1, 2, 3}));
        // Counts the directory's entries: old.tif must be the single one left after the failed
        // save.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), std::filesystem::directory_iterator()), 1)
            << "no temporary left";
    }
}

} // namespace
} // namespace corvelane::test
