#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "png_reference.h"
#include "tests/required_in_ci.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// Root of the suite: "g", "q" and "b" hold the bitmaps, "reference" the PNG renderings they are
// compared with.
const fs::path kSuite = fs::path(CORVELANE_SHARED_TESTDATA_DIR) / "bmpsuite";

// Returns the bitmap by value and catches nothing, so each test decides whether an exception is a
// failure or an accepted refusal.
TBitmap LoadBmp(const fs::path& file) {
    TBitmap b;
    b.LoadFromFile(file);
    return b;
}

// Number of pixels whose colour differs from the reference (alpha ignored).
int CountDifferences(const TBitmap& b, const testing::RgbaImage& ref) {
    // The loops run over the reference's size, not the bitmap's, so callers assert equal
    // dimensions first; otherwise PixelColor could be asked for pixels the bitmap lacks.
    int differ = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const std::uint32_t r = ref.Pixel(x, y);
            // The reference holds red in bits 16 to 23, while RGB takes red first, so the channels
            // are unpacked one by one. 0xFFC86432 becomes RGB(200, 100, 50); the casts drop the
            // alpha byte.
            const TColor expected = RGB(std::uint8_t(r >> 16), std::uint8_t(r >> 8), std::uint8_t(r));
            if (b.PixelColor(x, y) != expected) ++differ;
        }
    return differ;
}

// The suite's good files and the reference rendering each must match.
std::string ReferenceFor(const std::string& stem) {
    // Keys and values are file names without extension. Several encodings of one picture share a
    // rendering: "pal8rle" and "pal8topdown" are both compared with pal8.png.
    static const std::map<std::string, std::string> shared = {{"pal1wb", "pal1"},
                                                              {"pal4rle", "pal4"},
                                                              {"pal8-0", "pal8"},
                                                              {"pal8os2", "pal8"},
                                                              {"pal8rle", "pal8"},
                                                              {"pal8topdown", "pal8"},
                                                              {"pal8v4", "pal8"},
                                                              {"pal8v5", "pal8"},
                                                              {"pal8nonsquare", "pal8nonsquare-e"},
                                                              {"rgb16-565pal", "rgb16-565"},
                                                              {"rgb24pal", "rgb24"},
                                                              {"rgb32", "rgb24"},
                                                              {"rgb32bf", "rgb24"},
                                                              {"rgb16bfdef", "rgb16"},
                                                              {"rgb32bfdef", "rgb24"},
                                                              {"pal4gs", "pal4gs"},
                                                              {"pal8gs", "pal8gs"}};
    const auto it = shared.find(stem);
    // A stem without an entry is its own reference, so a new file whose PNG has the same name
    // needs no change to the table.
    return it != shared.end() ? it->second : stem;
}

TEST(BmpSuite, GoodFilesDecodeToTheirReference) {
    CORVELANE_REQUIRE_IN_CI(fs::exists(kSuite / "g"), "no BMP suite at " << kSuite);
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(kSuite / "g")) {
        const std::string stem = entry.path().stem().string();
        const fs::path refFile = kSuite / "reference" / (ReferenceFor(stem) + ".png");
        const testing::RgbaImage ref = testing::ReadPng(refFile);
        ASSERT_GT(ref.width, 0) << refFile;
        TBitmap b;
        ASSERT_NO_THROW(b = LoadBmp(entry.path())) << stem;
        ASSERT_EQ(b.Width(), ref.width) << stem;
        ASSERT_EQ(b.Height(), ref.height) << stem;
        EXPECT_EQ(CountDifferences(b, ref), 0) << stem;
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

TEST(BmpSuite, QuestionableFilesWeReadMatchTheirReference) {
    // 2-bit pixels, RLE deltas (skipped pixels are index 0), OS/2 2.x
    // headers, odd offsets and palettes, uncommon bit fields.
    CORVELANE_REQUIRE_IN_CI(fs::exists(kSuite / "q"), "no BMP suite at " << kSuite);
    const std::pair<const char*, const char*> cases[] = {{"pal1p1", "pal1p1"},
                                                         {"pal2", "pal2"},
                                                         {"pal4rletrns", "pal4rletrns-0"},
                                                         {"pal8rletrns", "pal8rletrns-0"},
                                                         {"pal8offs", "pal8"},
                                                         {"pal8os2sp", "pal8"},
                                                         {"pal8os2v2-16", "pal8"},
                                                         {"pal8os2v2", "pal8"},
                                                         {"pal8oversizepal", "pal8"},
                                                         {"rgb16-231", "rgb16-231"},
                                                         {"rgb24largepal", "rgb24"},
                                                         {"rgb32bf-xbgr", "rgb24"},
                                                         {"rgb32fakealpha", "rgb24"},
                                                         {"rgb32h52", "rgb24"}};
    for (const auto& [file, reference] : cases) {
        const testing::RgbaImage ref =
            testing::ReadPng(kSuite / "reference" / (std::string(reference) + ".png"));
        ASSERT_GT(ref.width, 0) << reference;
        TBitmap b;
        ASSERT_NO_THROW(b = LoadBmp(kSuite / "q" / (std::string(file) + ".bmp"))) << file;
        ASSERT_EQ(b.Width(), ref.width) << file;
        ASSERT_EQ(b.Height(), ref.height) << file;
        EXPECT_EQ(CountDifferences(b, ref), 0) << file;
    }
}

TEST(BmpSuite, GoodFilesSurviveOurOwnWriteAndRead) {
    CORVELANE_REQUIRE_IN_CI(fs::exists(kSuite / "g"), "no BMP suite at " << kSuite);
    for (const auto& entry : fs::directory_iterator(kSuite / "g")) {
        const TBitmap b = LoadBmp(entry.path());
        TMemoryStream stream;
        b.SaveToStream(stream);
        // A 14-byte file header, a 40-byte info header, the bitmap's own bit count.
        const std::uint8_t* p = stream.Memory();
        EXPECT_EQ(p[14], 40) << entry.path();
        EXPECT_EQ(p[28], BitsPerPixel(b.PixelFormat())) << entry.path();
        stream.SetPosition(0);
        TBitmap again;
        again.LoadFromStream(stream);
        ASSERT_EQ(again.PixelFormat(), b.PixelFormat()) << entry.path();
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                ASSERT_EQ(again.PixelColor(x, y), b.PixelColor(x, y)) << entry.path() << " " << x << "," << y;
    }
}

TEST(BmpSuite, QuestionableAndBadFilesDecodeOrFailCleanly) {
    CORVELANE_REQUIRE_IN_CI(fs::exists(kSuite / "b"), "no BMP suite at " << kSuite);
    int rejected = 0;
    for (const char* folder : {"q", "b"})
        for (const auto& entry : fs::directory_iterator(kSuite / folder)) {
            try {
                const TBitmap b = LoadBmp(entry.path());
                // Decoded: every row must be reachable (the sanitizers watch the reads).
                std::uint32_t sum = 0;
                for (int y = 0; y < b.Height(); ++y)
                    sum += b.PixelColor(b.Width() - 1, y);
                (void)sum;
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), "Image bitmap incorrecte") << entry.path();
                ++rejected;
            } catch (const EOutOfMemory& e) {
                EXPECT_NE(std::string(e.what()).find("Image trop grande"), std::string::npos);
                ++rejected;
            }
        }
    EXPECT_GT(rejected, 5);
}

std::vector<std::uint8_t> BmpHeader(std::int32_t width, std::int32_t height, int bits,
                                    std::uint32_t compression) {
    // Starts from zeros, so fields not set below, such as the file size at offset 2 and the colour
    // count at 46, stay 0. The length is 14 + 40 bytes, and callers append the table and pixel
    // data.
    std::vector<std::uint8_t> v(54, 0);
    // Stores the low byte first, as the format requires: a width of 65535 at offset 18 becomes FF
    // FF 00 00.
    const auto put32 = [&](std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + i] = std::uint8_t(x >> (8 * i));
    };
    v[0] = 'B', v[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    v[26] = 1;
    v[28] = static_cast<std::uint8_t>(bits);
    put32(30, compression);
    return v;
}

TEST(Bmp, HugeHeadersFailAtOnceWithTheSizeError) {
    // 65535 x 65535 at 24 bits needs 12 GiB: refused before any allocation,
    // whether the rows are missing or compressed.
    for (const auto& [bits, compression] : {std::pair<int, std::uint32_t>{24, 0}, {8, 1}, {32, 0}}) {
        // 65535 × 65535 is 4,294,836,225 pixels, far above the limit of 256 megapixels quoted in
        // the message.
        auto bytes = BmpHeader(65535, 65535, bits, compression);
        // The table is 256 entries of 4 bytes. For compressed rows the dimensions don't tell how
        // many bytes the file must hold, so this case has to reach the size error and may not end
        // in EInvalidGraphic.
        if (bits == 8) bytes.resize(54 + 1024 + 2, 0); // a colour table and an empty RLE stream
        bytes.resize(bytes.size() + 64, 0);
        TMemoryStream s(bytes);
        TBitmap b;
        try {
            b.LoadFromStream(s);
            FAIL() << bits;
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Image trop grande : 65535 × 65535 pixels (au plus 256 mégapixels)");
        } catch (const EInvalidGraphic&) {
            // Uncompressed rows that the file does not hold are refused first, just as fast.
            EXPECT_NE(compression, 1u);
        }
        // A refused load must leave the bitmap empty, with no half-set dimensions.
        EXPECT_TRUE(b.Empty());
    }
}

TEST(Bmp, WritesTheOwnBitCountWithBitFieldsFor16Bits) {
    // offBits is 54 plus what lies between header and pixels: 2, 16 or 256 table entries of 4
    // bytes, or three 4-byte masks for pf16bit. Uncompressed 16-bit pixels mean 5-5-5, so pf15bit
    // can use compression 0 while pf16bit needs 3, the bit-field form.
    const struct {
        TPixelFormat pf;
        int bits;
        std::uint32_t compression;
        std::uint32_t offBits;
    } cases[] = {{TPixelFormat::pf1bit, 1, 0, 54 + 8},    {TPixelFormat::pf4bit, 4, 0, 54 + 64},
                 {TPixelFormat::pf8bit, 8, 0, 54 + 1024}, {TPixelFormat::pf15bit, 16, 0, 54},
                 {TPixelFormat::pf16bit, 16, 3, 54 + 12}, {TPixelFormat::pf24bit, 24, 0, 54},
                 {TPixelFormat::pf32bit, 32, 0, 54},      {TPixelFormat::pfDevice, 32, 0, 54}};
    for (const auto& c : cases) {
        TBitmap b;
        b.SetPixelFormat(c.pf);
        b.SetSize(3, 2);
        // One white pixel at the right end of the top row makes a flipped or mirrored round trip
        // visible, as it would land elsewhere.
        b.Canvas().SetPixels(2, 0, clWhite);
        TMemoryStream s;
        b.SaveToStream(s);
        const std::uint8_t* p = s.Memory();
        const auto u32 = [&](int at) {
            return std::uint32_t(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (p[at + 3] << 24));
        };
        EXPECT_EQ(u32(10), c.offBits) << c.bits;
        EXPECT_EQ(u32(2), static_cast<std::uint32_t>(s.Size()));
        EXPECT_EQ(p[28], c.bits);
        EXPECT_EQ(u32(30), c.compression);
        EXPECT_EQ(u32(22), 2u); // positive height: bottom-up
        s.SetPosition(0);
        TBitmap again;
        again.LoadFromStream(s);
        // pfDevice is written with 32 bits, and the file has no way to tell it from pf32bit, so
        // both sides are folded to pf32bit before comparing.
        EXPECT_EQ(again.PixelFormat() == TPixelFormat::pfDevice ? TPixelFormat::pf32bit : again.PixelFormat(),
                  c.pf == TPixelFormat::pfDevice ? TPixelFormat::pf32bit : c.pf);
        EXPECT_EQ(again.PixelColor(2, 0), clWhite);
        // The untouched neighbour must stay black, which catches a pixel written too wide or at
        // the wrong bit position.
        EXPECT_EQ(again.PixelColor(1, 0), clBlack);
    }
}

} // namespace
} // namespace corvelane
