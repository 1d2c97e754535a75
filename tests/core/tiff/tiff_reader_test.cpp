// Reading TIFF files through libtiff: files libtiff writes in other layouts,
// our own files, and broken files that fail with our messages and print nothing.

#include <gtest/gtest.h>
#include <tiffio.h>

#include "formats/tiff/tiff_graphic.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

// A 2-row picture of `width` pixels written by libtiff itself.
std::vector<std::uint8_t> LibtiffFile(std::uint16_t compression, int samples, std::uint32_t width = 9) {
    ScratchDir dir("-write");
    // The file goes through disk because libtiff opens it by path; the bytes are read back at the
    // end and the picture itself is never kept open.
    const std::string name = dir.File("w.tif");
    TIFF* tif = TIFFOpen(name.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    // One sample is grey, three are RGB, and four are RGB plus the alpha sample declared below,
    // which the RGB photometric does not cover by itself.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Two rows per strip put the whole picture in one strip, so the broken-file cases below have a
    // single strip to spoil.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
    if (samples == 4) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<std::uint8_t> row(width * samples);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t(i * 13 + y * 101);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing writes out the pending strip and the directory, so the bytes may only be read back
    // after it.
    TIFFClose(tif);
    return ReadFileBytes(name);
}

// Repeats the pattern LibtiffFile writes, where i counts samples and not pixels; the two formulas
// must change together. The cast wraps modulo 256: i = 20 in row 1 gives 260 + 101 = 361, stored
// as 105.
std::uint8_t Sample(std::size_t i, std::uint32_t y) {
    return std::uint8_t(i * 13 + y * 101);
}

TEST(TiffReader, ReadsLayoutsLibtiffWrites) {
    for (std::uint16_t compression :
         {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        for (int samples : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", samples " << samples);
            TTIFFGraphic g;
            LoadBytes(g, LibtiffFile(compression, samples));
            ASSERT_EQ(g.Width(), 9);
            ASSERT_EQ(g.Height(), 2);
            // Grey files are expected as 24-bit too; only the file with alpha becomes 32-bit.
            EXPECT_EQ(g.PixelFormat(), samples == 4 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
            for (std::uint32_t y = 0; y < 2; ++y)
                for (std::size_t x = 0; x < 9; ++x) {
                    // Index of the pixel's first sample: x = 5 with three samples per pixel starts
                    // at 15. A grey pixel has one sample, repeated below for red, green and blue.
                    const std::size_t i = x * samples;
                    const TColor expected = samples == 1
                                                ? RGB(Sample(i, y), Sample(i, y), Sample(i, y))
                                                : RGB(Sample(i, y), Sample(i + 1, y), Sample(i + 2, y));
                    ASSERT_EQ(g.PixelColor(int(x), int(y)), expected) << x << "," << y;
                    if (samples == 4) {
                        // PixelColor is compared without alpha, so the fourth byte of the pixel is
                        // checked in the scan line; it must come through unchanged.
                        ASSERT_EQ(g.ScanLine(int(y))[x * 4 + 3], Sample(i + 3, y));
                    }
                }
        }
    }
}

TEST(TiffReader, ReadsOurOwnFilesAndSavesThemAgain) {
    for (TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        TBitmap b = MakeBitmap(pf, 11, 5);
        if (pf == TPixelFormat::pf8bit) b.SetColorTable(RampTable(256));
        FillRandom(b, 3);
        TMemoryStream s;
        StoreTiffStream(s, b);
        TTIFFGraphic g;
        LoadBytes(g, s.Bytes());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x)
                ASSERT_EQ(g.PixelColor(x, y), b.PixelColor(x, y)) << x << "," << y;
        // A loaded graphic must also save to a file that loads again. The bottom right pixel of
        // the 11 x 5 picture stands for the rest.
        TTIFFGraphic again;
        LoadBytes(again, SaveToBytes(g));
        EXPECT_EQ(again.PixelColor(10, 4), b.PixelColor(10, 4));
    }
}

TEST(TiffReader, BrokenFilesFailWithTheirMessagesAndPrintNothing) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 4, 4);
    FillRandom(b, 1);
    TMemoryStream s;
    StoreTiffStream(s, b);
    const std::vector<std::uint8_t> good = s.Bytes();
    // Bytes 4 to 7 of the header hold the directory's offset, which the edits below start from.
    const std::uint32_t directory = LE32(good, 4);

    std::vector<std::uint8_t> unknownCompression = good;
    // The directory is a 2-byte count followed by 12-byte entries with the value at byte 8. Entry
    // 4 is Compression in the order our writer uses, and the low byte comes first.
    unknownCompression[directory + 2 + 4 * 12 + 8] = 0x34; // Compression 0x1234
    unknownCompression[directory + 2 + 4 * 12 + 9] = 0x12;

    // The width of 300 makes the file long enough for the loop below, which writes bytes 10 to 399
    // without checking the size.
    std::vector<std::uint8_t> lzw = LibtiffFile(COMPRESSION_LZW, 3, 300);
    // The first code stays the clear code (the high 9 bits 0x100); the codes after it are garbage.
    for (std::size_t i = 10; i < 400; ++i)
        lzw[i] = 0xFF;

    std::vector<std::uint8_t> truncated = good;
    // The 4 x 4 picture has 48 pixel bytes from 41, so its directory starts at 89. Cutting at 60
    // loses the directory and part of the pixels.
    truncated.resize(60);

    // A compressed file whose StripByteCounts claims more than the file holds
    // (libtiff recomputes the counts of uncompressed single strips itself).
    std::vector<std::uint8_t> stripPastEnd = LibtiffFile(COMPRESSION_ADOBE_DEFLATE, 3, 300);
    {
        const std::uint32_t at = LE32(stripPastEnd, 4);
        // The entry is searched by its tag because libtiff, not our writer, laid out this
        // directory. The new count is 0x00100000, or 1048576 bytes.
        for (int e = 0; e < LE16(stripPastEnd, at); ++e) {
            std::uint8_t* entry = stripPastEnd.data() + at + 2 + 12 * e;
            if (entry[0] == 0x17 && entry[1] == 0x01) // tag 279
                entry[8] = 0x00, entry[9] = 0x00, entry[10] = 0x10, entry[11] = 0x00;
        }
    }

    std::vector<std::uint8_t> badDirectory = good;
    // The upper two bytes of the offset are already zero, so it becomes 0xFFF0 = 65520, far beyond
    // this small file.
    badDirectory[4] = 0xF0, badDirectory[5] = 0xFF;

    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;
    } cases[] = {
        {"empty", {}, tiff_msg::Invalid},
        {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, tiff_msg::Invalid},
        {"directory past the end", badDirectory, tiff_msg::Invalid},
        {"truncated", truncated, tiff_msg::Invalid},
        {"strip past the end", stripPastEnd, tiff_msg::Invalid},
        {"unknown compression", unknownCompression, tiff_msg::UnknownCompression},
        {"corrupt LZW codes", lzw, tiff_msg::LzwOpcode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTIFFGraphic g;
        // Capturing starts before the load so that anything libtiff prints to stderr is caught,
        // and each case gets its own capture and a new graphic.
        testing::internal::CaptureStderr();
        EXPECT_RAISES(LoadBytes(g, c.file), EInvalidGraphic, c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(g.Empty());
    }
}

TEST(TiffReader, HugeDimensionsAreRefusedBeforeAllocating) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 4, 4);
    TMemoryStream s;
    StoreTiffStream(s, b);
    std::vector<std::uint8_t> f = s.Bytes();
    const std::uint32_t directory = LE32(f, 4);
    // ImageWidth and ImageLength as LONG 100000 each.
    for (int entry : {1, 2}) {
        std::uint8_t* e = f.data() + directory + 2 + entry * 12;
        // Type 4 is LONG. Left as SHORT, the field would be read from its low two bytes only,
        // 0x86A0 = 34464 instead of 0x000186A0 = 100000.
        e[2] = 4;
        e[8] = 0xA0, e[9] = 0x86, e[10] = 0x01;
    }
    TTIFFGraphic g;
    // Which exception is raised is left open; only the refusal and the empty graphic count.
    EXPECT_ANY_THROW(LoadBytes(g, f));
    EXPECT_TRUE(g.Empty());
}

} // namespace
} // namespace corvelane::test
