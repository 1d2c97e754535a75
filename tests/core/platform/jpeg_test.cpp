/*
 * Builds small JPEGs in memory with libjpeg and checks what TJPEGImage makes of them. A test
 * encodes a formula of x, y and channel, loads the bytes and compares the bitmap with libjpeg's
 * own decode, with a second load lacking the tag or profile, or with fixed colours. Most loads go
 * through Load, so orientation and profile are applied as in the pipeline; tests of failures and
 * handlers call LoadFromStream on the image, because they inspect the object after the call. Exact
 * comparisons are used where both sides decode the same compressed data, and small tolerances
 * where compression or colour rounding comes between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/load_pipeline.h"
#include "platform/picture_format.h"
#include "tests/core/platform/icc_profiles.h"
#include "tests/core/platform/photo_fixtures.h"
#include "tests/core/platform/turn_reference.h"

namespace corvelane {
namespace {

// Fixtures are made here with libjpeg itself (photo_fixtures.h), and our
// decoder is compared with libjpeg's own plain decode of the same bytes.

using photofixtures::Encode;
using photofixtures::Options;

// libjpeg's plain decode to BGR, the way the benchmark's reference does it.
std::vector<std::uint8_t> ReferenceDecode(const std::vector<std::uint8_t>& data, int& w, int& h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so this helper is only for data that
    // decodes.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output space and jpeg_start_decompress fixes it, so the
    // change to BGR has to stand between the two.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    w = static_cast<int>(cinfo.output_width);
    h = static_cast<int>(cinfo.output_height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are packed with no padding, so row y starts at y * w * 3. The pointer is computed
        // afresh in each pass because jpeg_read_scanlines advances output_scanline.
        JSAMPROW r = &out[static_cast<std::size_t>(cinfo.output_scanline) * w * 3];
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::uint8_t Gradient(int x, int y, int c) {
    // The sum wraps at 256, which puts sharp edges in the picture: x = 30, y = 10, c = 1 gives 210
    // + 30 + 85 = 325, stored as 69.
    return static_cast<std::uint8_t>((x * 7 + y * 3 + c * 85) & 0xFF);
}

// Through the load pipeline, which applies the tag and the profile the reader hands over.
std::unique_ptr<TJPEGImage> Load(const std::vector<std::uint8_t>& data, const TLoadOptions& options = {}) {
    TMemoryStream s(data);
    std::unique_ptr<TGraphic> loaded = LoadPictureFromStream(std::make_unique<TJPEGImage>(), s, options);
    return std::unique_ptr<TJPEGImage>(dynamic_cast<TJPEGImage*>(loaded.release()));
}

TEST(TJPEGImage, DecodesLikeLibjpegInto24BitRows) {
    const struct {
        const char* name;
        Options options;
    } cases[] = {{"baseline", {}},
                 {"greyscale", {.components = 1, .inSpace = JCS_GRAYSCALE}},
                 {"progressive", {.progressive = true}},
                 {"restart markers", {.restartRows = 1}}};
    for (const auto& c : cases) {
        // Neither 37 nor 21 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly picture and the surplus must be cut off.
        const auto data = Encode(37, 21, c.options, Gradient);
        int w, h;
        const auto expected = ReferenceDecode(data, w, h);
        std::unique_ptr<TJPEGImage> jpeg;
        ASSERT_NO_THROW(jpeg = Load(data)) << c.name;
        const TBitmap& b = jpeg->Bitmap();
        ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
        ASSERT_EQ(jpeg->Width(), w);
        ASSERT_EQ(jpeg->Height(), h);
        // Rows are compared one at a time over w * 3 bytes, here 111, because the reference is
        // packed while a bitmap row may carry padding after its pixels.
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(b.ScanLine(y), &expected[static_cast<std::size_t>(y) * w * 3], w * 3u))
                << c.name << " row " << y;
    }
}

TEST(TJPEGImage, CmykAndYcckFilesComeOutAsRgb) {
    // Stored as Adobe writes it, inverted: 255 is no ink. Full magenta and
    // yellow without cyan or black is red.
    const auto red = [](int, int, int c) -> std::uint8_t { return c == 0 || c == 3 ? 255 : 0; };
    // The samples go in as CMYK both times; for JCS_YCCK libjpeg converts them while writing, so
    // the decoder has to undo that step before it deals with the inks.
    for (const J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
        const auto data = Encode(16, 16, {.components = 4, .inSpace = JCS_CMYK, .fileSpace = space}, red);
        // With C and K at 255 (no ink) and M and Y at 0 (full ink) the pixel should be near 255,
        // 0, 0. The margin of 10 is for the lossy coding.
        const TColor c = Load(data)->Bitmap().PixelColor(8, 8);
        EXPECT_GE(GetRValue(c), 245) << space;
        EXPECT_LE(GetGValue(c), 10) << space;
        EXPECT_LE(GetBValue(c), 10) << space;
    }
}

TEST(TJPEGImage, CorruptFilesRaiseTheLibraryMessage) {
    auto data = Encode(16, 16, {}, Gradient);
    // In turn: nothing, a start marker followed by half a marker, a file cut after 20 bytes, and
    // plain text. The 20 bytes are the start marker (2) and the JFIF block (18), so no frame
    // header has been seen yet.
    const std::vector<std::vector<std::uint8_t>> broken = {
        {},
        {0xFF, 0xD8, 0xFF},
        std::vector<std::uint8_t>(data.begin(), data.begin() + 20),
        {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
    };
    for (const auto& bytes : broken) {
        TJPEGImage jpeg;
        TMemoryStream s(bytes);
        try {
            jpeg.LoadFromStream(s);
            // Reached only when no exception came; the size printed tells which of the inputs was
            // accepted.
            FAIL() << bytes.size();
        } catch (const EInvalidGraphic& e) {
            EXPECT_GT(std::string(e.what()).size(), 5u);
        }
        // The image is declared outside the try block so that it can be examined after the
        // failure: no half-built picture may remain.
        EXPECT_TRUE(jpeg.Empty());
    }
}

TEST(TJPEGImage, AHugeHeaderFailsAtOnceWithTheSizeError) {
    auto data = Encode(16, 16, {}, Gradient);
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 65500 x 65500.
    for (std::size_t i = 0; i + 8 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            // 0xFFDC is 65500, the largest side libjpeg itself accepts (JPEG_MAX_DIMENSION). The
            // header therefore passes the library, and the refusal has to come from the pixel
            // limit.
            data[i + 5] = data[i + 7] = 0xFF;
            data[i + 6] = data[i + 8] = 0xDC;
            break;
        }
    try {
        Load(data);
        FAIL();
    } catch (const EOutOfMemory& e) {
        // 65500 x 65500 is about 4290 megapixels against the limit of 256. The text is compared
        // whole, so a change of wording or of the default limit must be made here too.
        EXPECT_EQ(std::string(e.what()), "Image trop grande : 65500 × 65500 pixels (au plus 256 mégapixels)");
    }
}

TEST(TJPEGImage, SavesWhatItDecodedAndAssignsBitmaps) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(24, 16);
    b.Canvas().Brush.Color = RGB(200, 40, 90);
    b.Canvas().FillRect(Rect(0, 0, 24, 16));
    TJPEGImage jpeg;
    // The image gets its pixels from a bitmap and has no file bytes of its own, so the
    // SaveToStream below has to compress them.
    jpeg.Assign(&b);
    TMemoryStream s;
    jpeg.SaveToStream(s);
    const auto again = Load(s.Bytes());
    EXPECT_EQ(again->Width(), 24);
    const TColor c = again->Bitmap().PixelColor(5, 5);
    EXPECT_NEAR(GetRValue(c), 200, 3);
    EXPECT_NEAR(GetGValue(c), 40, 3);
    EXPECT_NEAR(GetBValue(c), 90, 3);
    TBitmap out;
    out.Assign(again.get());
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
    // Exact, unlike the checks above: this copy passes from one decoded picture to a bitmap
    // without another round of compression.
    EXPECT_EQ(out.PixelColor(5, 5), c);
}

// A photograph's Exif orientation turns it as the camera meant; the
// reference is the same file without the tag, turned by the test.
TEST(TJPEGImage, ExifOrientationTurnsThePhotograph) {
    const auto plain = Encode(24, 16, {}, Gradient);
    // The Exif block is only an extra marker and leaves the compressed samples alone, so the
    // tagged files decode to these same pixels and can be compared exactly.
    const turnreference::Grid stored = turnreference::ColoursOf(Load(plain)->Bitmap());
    for (const bool bigEndian : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (bigEndian ? " MM" : " II"));
            Options o;
            o.exif = photofixtures::ExifBlock(orientation, bigEndian);
            const auto jpeg = Load(Encode(24, 16, o, Gradient));
            // Orientations 5 to 8 swap the sides, so 24 x 16 becomes 16 x 24.
            EXPECT_EQ(jpeg->Width(), orientation >= 5 ? 16 : 24);
            EXPECT_EQ(turnreference::ColoursOf(jpeg->Bitmap()),
                      turnreference::Reference(stored, orientation));
        }
}

TEST(TJPEGImage, AFileThatEndsEarlyKeepsItsTopAndWarnsOnce) {
    std::vector<std::uint8_t> data = Encode(64, 64, {}, Gradient);
    const auto whole = Load(data);
    // Half the bytes still hold the headers and the upper blocks, so decoding starts normally and
    // runs out of data on the way down.
    data.resize(data.size() / 2);
    TMemoryStream s(data);
    TJPEGImage cut;
    std::vector<std::string> warnings;
    cut.OnLoadWarning = [&](TObject*, const std::string& w) { warnings.push_back(w); };
    cut.LoadFromStream(s);
    // Comparing with a list of one entry checks the text and also that the warning is not repeated
    // for each missing block.
    EXPECT_EQ(warnings, std::vector<std::string>{kJPEGIncomplete});
    ASSERT_EQ(cut.Height(), 64);
    // The first row as in the whole file, the last the library's grey.
    EXPECT_EQ(std::vector<std::uint8_t>(cut.Bitmap().ScanLine(0), cut.Bitmap().ScanLine(0) + 3 * 64),
              std::vector<std::uint8_t>(whole->Bitmap().ScanLine(0), whole->Bitmap().ScanLine(0) + 3 * 64));
    // Blocks without data have zero coefficients, which decode to the middle level 128 with
    // neutral chroma, so B, G and R all lie near 128.
    for (int x = 0; x < 3 * 64; ++x)
        EXPECT_NEAR(cut.Bitmap().ScanLine(63)[x], 128, 2);

    TJPEGImage complete;
    // The handler itself records the failure, so a single call is enough to fail the test.
    complete.OnLoadWarning = [&](TObject*, const std::string&) { ADD_FAILURE() << "a whole file warns"; };
    TMemoryStream again(Encode(64, 64, {}, Gradient));
    complete.LoadFromStream(again);
}

TEST(TJPEGImage, ReportsItsRowsAndStopsWhereItsProgressHandlerRaises) {
    const std::vector<std::uint8_t> data = Encode(32, 200, {}, Gradient);
    TJPEGImage jpeg;
    std::vector<int> percents;
    jpeg.OnProgress = [&](TObject*, TProgressStage, std::uint8_t percent, bool, const TRect&,
                          const std::string&) { percents.push_back(percent); };
    TMemoryStream s(data);
    jpeg.LoadFromStream(s);
    // Equal neighbours pass, which matters because 200 rows share at most 101 whole percentages.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.size(), 50u);
    EXPECT_EQ(percents.back(), 100);

    // A cancel midway: the load stops, the picture keeps what it held.
    TJPEGImage stopped;
    stopped.OnProgress = [](TObject*, TProgressStage, std::uint8_t percent, bool, const TRect&,
                            const std::string&) {
        // Abort raises EAbort inside the handler, so the exception has to travel out through the
        // decoder to the caller of LoadFromStream.
        if (percent >= 50) Abort();
    };
    TMemoryStream t(data);
    EXPECT_THROW(stopped.LoadFromStream(t), EAbort);
    EXPECT_TRUE(stopped.Empty());
}

TEST(TJPEGImage, StoredOrderKeptOnRequestOrWhenTheTagCannotBeRead) {
    const auto plain = Encode(24, 16, {}, Gradient);
    const turnreference::Grid stored = turnreference::ColoursOf(Load(plain)->Bitmap());
    Options turned;
    turned.exif = photofixtures::ExifBlock(6);
    Options damaged;
    damaged.exif = photofixtures::ExifBlock(6);
    // The Exif mark takes 6 bytes, the TIFF header 8, the entry count 2 and the tag number 2. That
    // makes 18, so the type and the value of the orientation are gone.
    damaged.exif.resize(18); // the directory is cut off before its entry
    Options notExif;
    notExif.exif = photofixtures::ExifBlock(6);
    notExif.exif[0] = 'X'; // another kind of APP1 block (XMP, say)

    TLoadOptions keep;
    keep.KeepOrientation = true;
    // The tag here is intact and asks for a quarter turn; only the option holds it back. The loop
    // below uses default options, so there the unreadable block itself must lead to the stored
    // order.
    const auto kept = Load(Encode(24, 16, turned, Gradient), keep);
    EXPECT_EQ(turnreference::ColoursOf(kept->Bitmap()), stored);
    for (const Options* o : {&damaged, &notExif})
        EXPECT_EQ(turnreference::ColoursOf(Load(Encode(24, 16, *o, Gradient))->Bitmap()), stored);
}

// Flat patches of a few colours, so that the decoded numbers are the
// colours themselves give or take the compression.
std::uint8_t Patches(int x, int y, int c) {
    static const std::uint8_t colours[6][3] = {{200, 100, 50}, {30, 180, 90},  {128, 128, 128},
                                               {10, 20, 240},  {240, 230, 20}, {90, 60, 200}};
    // At 48 x 32 there are three patches across and two down, so each colour appears once: pixel
    // (20, 17) has index 1 + 3 = 4, which is {240, 230, 20}. A side of 16 matches the block size
    // of libjpeg's default chroma subsampling.
    return colours[(x / 16 + 3 * (y / 16)) % 6][c];
}

TEST(TJPEGImage, EmbeddedWideGamutProfilesBecomeSRGB) {
    const auto plain = Load(Encode(48, 32, {}, Patches));
    for (const testprofiles::Space* space : {&testprofiles::kDisplayP3, &testprofiles::kAdobeRGB}) {
        SCOPED_TRACE(space->name);
        Options o;
        o.icc = testprofiles::Build(*space);
        const auto converted = Load(Encode(48, 32, o, Patches));
        int moved = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                // The input colour is read from the decoded plain file, not from Patches, so
                // compression losses are the same on both sides and only the conversion is
                // measured.
                const TColor in = plain->Bitmap().PixelColor(x, y),
                             out = converted->Bitmap().PixelColor(x, y);
                const testprofiles::Rgb want =
                    testprofiles::Expected(*space, {std::uint8_t(GetRValue(in)), std::uint8_t(GetGValue(in)),
                                                    std::uint8_t(GetBValue(in))});
                ASSERT_NEAR(GetRValue(out), want.r, 1) << x << "," << y;
                ASSERT_NEAR(GetGValue(out), want.g, 1) << x << "," << y;
                ASSERT_NEAR(GetBValue(out), want.b, 1) << x << "," << y;
                moved += out != in;
            }
        // More than 768 of the 1536 pixels must differ from the plain load, so the test cannot
        // pass on a profile that was left unapplied.
        EXPECT_GT(moved, 48 * 32 / 2);
    }
}

TEST(TJPEGImage, SRGBProfilesLeaveEveryByte) {
    // Copies 3 * Width bytes of each row, leaving out padding, whose content is not part of the
    // picture.
    const auto bytes = [](const TBitmap& b) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b.Height(); ++y)
            out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
        return out;
    };
    const auto plain = bytes(Load(Encode(48, 32, {}, Patches))->Bitmap());
    // Two different sRGB profiles are tried. Even a rounding error of one level would fail here,
    // so they must be recognised or convert without loss.
    for (const auto& icc : {testprofiles::Build(testprofiles::kSRGBSpace), testprofiles::BuiltInSRGB()}) {
        Options o;
        o.icc = icc;
        EXPECT_EQ(bytes(Load(Encode(48, 32, o, Patches))->Bitmap()), plain);
    }
}

TEST(TJPEGImage, RegistersBothExtensions) {
    TPicture::RegisterFormat(JPEGPictureFormat());
    // One lower-case and one upper-case spelling, so the lookup has to ignore case.
    for (const char* ext : {"jpg", "JPEG"}) {
        const auto* f = TPicture::FindFileFormat(ext);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->description, "Fichier image JPEG");
        EXPECT_EQ(f->graphicClass.create()->ClassName(), "TJPEGImage");
    }
    // The list of formats is reached through static calls and outlives this test, so the entry is
    // taken out again.
    TPicture::UnregisterGraphicClass("TJPEGImage");
}

} // namespace
} // namespace corvelane
