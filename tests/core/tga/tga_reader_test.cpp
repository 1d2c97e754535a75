// Reading TGA files: the conformance suite against its PNG renderings
// (decoded with libpng), our own files read back, and broken files that
// must fail with "Targa: invalid image".

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>

#include "formats/tga/targa.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"
#include "tests/required_in_ci.h"

namespace corvelane::test {
namespace {

// Checks the Targa reader from two sides. The suite tests load files from a shared folder and
// compare them with libpng's decoding or with a sibling file. The others need no files on disk:
// they build a file as a byte vector, often a damaged or patched copy of one tiny valid picture,
// and load it from memory. Expected pixels are written out by hand or come from the picture that
// was saved, and broken input must raise a stated exception. The tests share only this constant
// path, so they can run in any order.
const std::filesystem::path kSuite = std::filesystem::path(CORVELANE_SHARED_TESTDATA_DIR) / "tgasuite";

// Rows run from the top with no padding, four bytes a pixel, so pixel (x, y) starts at (y * width
// + x) * 4.
struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // red, green, blue, alpha
};

Rgba DecodePng(const std::filesystem::path& file) {
    png_image image{};
    // libpng's simplified API refuses an image whose version is not set; the rest of the struct
    // must start zeroed.
    image.version = PNG_IMAGE_VERSION;
    Rgba out;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        throw std::runtime_error("libpng cannot open " + file.string());
    // The format is chosen between the two libpng calls: PNG_IMAGE_SIZE below depends on it, and
    // the finishing call converts any kind of PNG to these four 8-bit channels.
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the index arithmetic of the comparison
    // relies on. No background is needed because alpha is kept, and no colour map because the
    // output is not indexed.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        throw std::runtime_error("libpng cannot decode " + file.string());
    return out;
}

TTargaGraphic LoadFile(const std::filesystem::path& file) {
    TTargaGraphic g;
    g.LoadFromFile(file.string());
    return g;
}

TEST(TgaReader, ConformanceSuiteMatchesItsReferences) {
    CORVELANE_REQUIRE_IN_CI(std::filesystem::exists(kSuite), "no TGA suite at " << kSuite);
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
        if (entry.path().extension() != ".tga") continue;
        const auto reference = kSuite / "reference" / (entry.path().filename().string() + ".png");
        // A suite file without a rendering is passed over here, so the count at the end is what
        // shows that enough files took part.
        if (!std::filesystem::exists(reference)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const TTargaGraphic g = LoadFile(entry.path());
        const Rgba expected = DecodePng(reference);
        ASSERT_EQ(g.Width(), expected.width);
        ASSERT_EQ(g.Height(), expected.height);
        // Only a 32-bit result has a fourth byte in its rows to compare; for other formats the
        // colour alone decides.
        const bool alpha = g.PixelFormat() == TPixelFormat::pf32bit;
        int wrong = 0;
        for (int y = 0; y < g.Height(); ++y)
            for (int x = 0; x < g.Width(); ++x) {
                // The cast comes first so that the product is computed in std::size_t. In a
                // picture 128 wide, pixel (3, 2) starts at (2 * 128 + 3) * 4 = 1036.
                const std::uint8_t* e = &expected.pixels[(std::size_t(y) * expected.width + x) * 4];
                bool same = g.PixelColor(x, y) == RGB(e[0], e[1], e[2]);
                if (alpha) same = same && g.ScanLine(y)[x * 4 + 3] == e[3];
                // Every differing pixel is counted but only the first three are printed: with 10
                // wrong pixels, three messages appear and the final count is still 10.
                if (!same && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << g.PixelColor(x, y)
                                  << " instead of " << RGB(e[0], e[1], e[2]);
            }
        EXPECT_EQ(wrong, 0);
        ++compared;
    }
    // Without this floor, an empty folder or missing renderings would let the test pass with
    // nothing compared.
    EXPECT_GE(compared, 14);
}

TEST(TgaReader, CompressedAndUncompressedSuiteFilesAgree) {
    CORVELANE_REQUIRE_IN_CI(std::filesystem::exists(kSuite), "no TGA suite at " << kSuite);
    // Pairs without a reference rendering: the run-length file must give the
    // raw file's pixels; the 16-bit file is the 24-bit picture at 5 bits a channel.
    const TTargaGraphic ccm8 = LoadFile(kSuite / "ccm8.tga");
    const TTargaGraphic ucm8 = LoadFile(kSuite / "ucm8.tga");
    const TTargaGraphic utc16 = LoadFile(kSuite / "utc16.tga");
    const TTargaGraphic utc24 = LoadFile(kSuite / "utc24.tga");
    ASSERT_EQ(ccm8.Width(), ucm8.Width());
    ASSERT_EQ(utc16.Width(), utc24.Width());
    for (int y = 0; y < ucm8.Height(); ++y)
        for (int x = 0; x < ucm8.Width(); ++x) {
            ASSERT_EQ(ccm8.PixelColor(x, y), ucm8.PixelColor(x, y)) << x << "," << y;
            const TColor c16 = utc16.PixelColor(x, y), c24 = utc24.PixelColor(x, y);
            // The mask keeps the top five bits of each channel, so it does not matter how the
            // reader fills the low three. A sample of 0x9D is 19 in five bits; whether that widens
            // to 0x98 or 0x9C, both sides mask to 0x98.
            ASSERT_EQ(c16 & 0xF8F8F8, c24 & 0xF8F8F8) << x << "," << y;
        }
    EXPECT_EQ(ucm8.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_FALSE(ucm8.ImageID().empty());
}

TEST(TgaReader, ReadsBackWhatItWrites) {
    for (TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        for (bool compressed : {true, false}) {
            TTargaGraphic g;
            g.SetPixelFormat(pf);
            // At 24 bits a row of 77 pixels takes 231 bytes, not a multiple of four, so a mix-up
            // between padded rows in memory and packed rows in the file would show.
            g.SetSize(77, 9);
            FillRandom(g, 21, 3);
            if (pf == TPixelFormat::pf8bit) g.SetColorTable(RampTable(256));
            g.SetImageID("id");
            TMemoryStream s;
            g.SaveTargaToStream(s, compressed);
            TTargaGraphic back;
            LoadBytes(back, s.Bytes());
            SCOPED_TRACE(testing::Message() << BitsPerPixel(pf) << (compressed ? " rle" : " raw"));
            ASSERT_EQ(back.PixelFormat(), pf);
            ASSERT_EQ(back.Width(), 77);
            ASSERT_EQ(back.Height(), 9);
            EXPECT_EQ(back.ImageID(), "id");
            for (int y = 0; y < 9; ++y) {
                // Compares pixel bytes only, 77, 231 or 308 a row by depth, and leaves out any
                // padding after them.
                ASSERT_EQ(0, std::memcmp(back.ScanLine(y), g.ScanLine(y), 77u * BitsPerPixel(pf) / 8)) << y;
            }
            if (pf == TPixelFormat::pf8bit) {
                // At 8 bits the rows hold only indices, so the colours need a check of their own.
                EXPECT_EQ(back.ColorTable()[200].rgbRed, RampTable(256)[200].rgbRed);
            }
        }
    }
}

// A valid 2 x 2 true-colour file, raw, bottom-left origin, to be broken below.
std::vector<std::uint8_t> SmallTga() {
    // The 18-byte header: type 2 at offset 2, width and height as little-endian pairs at 12 and
    // 14, depth 24 at 16, and descriptor 0 at 17, which puts the origin at the bottom left. The 12
    // bytes added below are 0, 20, up to 220, all different, so a swapped channel or row is
    // noticed.
    std::vector<std::uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    for (int i = 0; i < 12; ++i)
        f.push_back(std::uint8_t(i * 20));
    return f;
}

TEST(TgaReader, BrokenFilesFailCleanly) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> breakIt;
    };
    // Offsets used: 0 is the identification length, 1 the colour map type, 5 the low byte of the
    // map's length, 7 its entry size in bits. The whole file is 30 bytes, so an identification of
    // 200 or a map of 255 * 3 = 765 bytes runs past its end. In the run-length cases 0x83
    // announces a run of 4 pixels with no pixel after it, and 0x02 a raw packet of 3 pixels, 9
    // bytes, of which only 3 are there.
    const std::vector<Case> cases = {
        {"empty", [](auto& f) { f.clear(); }},
        {"short header", [](auto& f) { f.resize(17); }},
        {"no image type", [](auto& f) { f[2] = 0; }},
        {"unknown image type", [](auto& f) { f[2] = 4; }},
        {"compressed colour-mapped type without map", [](auto& f) { f[2] = 9; }},
        {"type 32", [](auto& f) { f[2] = 32; }},
        {"colour map type 2", [](auto& f) { f[1] = 2; }},
        {"pixel depth 12", [](auto& f) { f[16] = 12; }},
        {"grey of 24 bits", [](auto& f) { f[2] = 3; }},
        {"zero width", [](auto& f) { f[12] = 0; }},
        {"zero height", [](auto& f) { f[14] = 0; }},
        {"truncated pixels", [](auto& f) { f.resize(f.size() - 1); }},
        {"identification past the end", [](auto& f) { f[0] = 200; }},
        {"colour map past the end", [](auto& f) { f[1] = 1, f[5] = 0xFF, f[7] = 24; }},
        {"colour map of 20-bit entries", [](auto& f) { f[1] = 1, f[5] = 1, f[7] = 20; }},
        {"run-length packet without its pixel", [](auto& f) { f[2] = 10, f.resize(19), f[18] = 0x83; }},
        {"run-length data ends early", [](auto& f) { f[2] = 10, f.resize(22), f[18] = 0x02; }},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that one case's damage never reaches the next.
        std::vector<std::uint8_t> f = SmallTga();
        c.breakIt(f);
        SCOPED_TRACE(c.name);
        TTargaGraphic g;
        EXPECT_RAISES(LoadBytes(g, f), EInvalidGraphic, "Targa: invalid image");
    }
    // The original is fine: bottom-left origin, blue-green-red pixels.
    TTargaGraphic g;
    LoadBytes(g, SmallTga());
    // The file's first pixel, bytes 0, 20, 40, belongs to the bottom row, y = 1; its last, 180,
    // 200, 220, ends the top row.
    EXPECT_EQ(g.PixelColor(0, 1), RGB(40, 20, 0));
    EXPECT_EQ(g.PixelColor(1, 0), RGB(220, 200, 180));
}

TEST(TgaReader, GreyWithAlphaReadsAsThirtyTwoBits) {
    // Three pixels of grey then alpha, top-left origin; raw (type 3) and in
    // one raw packet and one run packet (type 11).
    const std::vector<std::uint8_t> header = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 16, 0x28};
    // In the type 11 data, 0x00 opens a raw packet of one pixel and 0x81 a run of two (the low
    // seven bits plus one), so both cases describe the same three pixels.
    const struct {
        const char* name;
        std::uint8_t type;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"raw", 3, {10, 255, 200, 128, 200, 128}},
        {"run-length", 11, {0x00, 10, 255, 0x81, 200, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> f = header;
        f[2] = c.type;
        f.insert(f.end(), c.data.begin(), c.data.end());
        TTargaGraphic g;
        LoadBytes(g, f);
        ASSERT_EQ(g.PixelFormat(), TPixelFormat::pf32bit);
        ASSERT_EQ(g.Width(), 3);
        // The grey value is repeated in blue, green and red, and the file's second byte becomes
        // the alpha.
        const std::uint8_t expected[12] = {10, 10, 10, 255, 200, 200, 200, 128, 200, 200, 200, 128};
        EXPECT_EQ(0, std::memcmp(g.ScanLine(0), expected, sizeof expected));
    }
}

// The descriptor's attribute bits say whether the fourth byte is alpha; a
// declared alpha that no pixel uses means an opaque picture. With alpha,
// the pipeline's rule shows black below half alpha once the picture is
// flattened, as PNG pixels are.
TEST(TgaReader, AttributeBitsDeclareTheAlphaTheRuleThenApplies) {
    // The low four bits of the descriptor count the alpha bits and 0x20 sets the top-left origin:
    // 0x28 declares eight alpha bits, 0x20 none.
    const struct {
        const char* name;
        std::uint8_t descriptor, alpha;
        TAlphaKind kind;
    } cases[] = {{"8 alpha bits", 0x28, 100, TAlphaKind::akStraight},
                 {"no attribute bits", 0x20, 100, TAlphaKind::akNone},
                 {"alpha declared, all 0", 0x28, 0, TAlphaKind::akNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two 32-bit pixels, top-left origin: the first with the case's alpha, the second opaque.
        std::vector<std::uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, c.descriptor};
        // The second alpha must be 0 as well in the all-zero case: a single 255 would mean that
        // the declared alpha is used.
        f.insert(f.end(), {10, 20, 30, c.alpha, 40, 50, 60, std::uint8_t(c.alpha ? 255 : 0)});
        TTargaGraphic g;
        LoadThroughPipeline(g, f);
        EXPECT_EQ(g.DecodedFacts().Alpha, c.kind);
        EXPECT_EQ(g.AlphaKind(), c.kind);
        // The alpha kinds are checked before this call because dropping to 24 bits flattens the
        // picture. Alpha 100 is below 128, so the first pixel turns black when the alpha counts
        // and keeps its stored colour otherwise.
        g.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_EQ(g.PixelColor(0, 0), c.kind == TAlphaKind::akStraight ? clBlack : RGB(30, 20, 10));
        EXPECT_EQ(g.PixelColor(1, 0), RGB(60, 50, 40));
    }
}

TEST(TgaReader, HugeHeadersAreRefusedBeforeAllocating) {
    // 65535 x 8200 pixels of 32 bits: more than the picture-size guard allows.
    std::vector<std::uint8_t> f = SmallTga();
    f[2] = 10;
    f[16] = 32;
    f[12] = f[13] = 0xFF;
    // 8200 is 0x2008, stored low byte first as 0x08, 0x20.
    f[14] = 8200 & 0xFF, f[15] = 8200 >> 8;
    TTargaGraphic g;
    EXPECT_RAISES(LoadBytes(g, f), EInvalidGraphic, "Targa: invalid image"); // far too little data
    // A run packet covers at most 128 pixels in 5 bytes, one of count and four of colour. For
    // 537,387,000 pixels that makes 4,198,336 packets, about 21 MB, the least such a file can
    // hold. With that length the size guard answers instead of the check for missing data.
    f.resize(18 + (65535u * 8200u / 128 + 1) * 5);                           // enough run packets
    EXPECT_THROW(LoadBytes(g, f), EOutOfMemory);
}

TEST(TgaReader, FailedReadKeepsThePicture) {
    TTargaGraphic g;
    LoadBytes(g, SmallTga());
    std::vector<std::uint8_t> bad = SmallTga();
    // 18 bytes of header and 2 of pixels: the header is whole and valid, so the failure comes from
    // the pixel data.
    bad.resize(20);
    EXPECT_THROW(LoadBytes(g, bad), EInvalidGraphic);
    EXPECT_EQ(g.Width(), 2);
    // The broken file is also 2 wide, so the width alone could not tell the pictures apart. This
    // pixel can: its bytes lie in the part that was cut off.
    EXPECT_EQ(g.PixelColor(1, 0), RGB(220, 200, 180));
}

} // namespace
} // namespace corvelane::test
