// Reading Photoshop documents: the public suite against its reference
// renderings, documents the test writes itself for every colour mode, depth
// and compression we read, and broken documents.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "file_bytes.h"
#include "formats/psd/psd_graphic.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"
#include "suite_compare.h"
#include "tests/required_in_ci.h"

namespace corvelane::test {
namespace {

// Checks the Photoshop reader from three sides: real files against reference pictures, small
// documents built in memory, and damaged ones that must be refused. For the built documents a
// PsdSpec describes the header and planes, MakePsd turns it into bytes, with PackBits doing the
// row compression, and the reader loads the result. The damaged documents start from one good
// spec, changed either before it is written or by overwriting bytes afterwards. The tests on real
// files are skipped where the suite is not installed.
const std::filesystem::path kPsdSuite = std::filesystem::path(CORVELANE_SHARED_TESTDATA_DIR) / "psd";

// As the load pipeline brings it in: the profile and the orientation applied.
TPSDGraphic LoadPsdFile(const std::filesystem::path& file) {
    TPSDGraphic g;
    g.LoadFromFile(file.string());
    EXPECT_EQ(ApplyLoadStepsTo(g, TLoadOptions()), nullptr);
    return g;
}

TEST(PsdReader, SuiteMatchesItsReferences) {
    CORVELANE_REQUIRE_IN_CI(std::filesystem::exists(kPsdSuite), "no PSD suite at " << kPsdSuite);
    // Tolerance 0: what we read is the reference's colour exactly. The
    // suite's 32-bit files are linear light and their references keep it
    // linear; we encode to the sRGB curve, so the reference is encoded too.
    // Lab goes through a textbook conversion, while the references map
    // colours outside sRGB (and Lab's white) their own way: only most
    // pixels must come close.
    const struct {
        const char* file;
        int tolerance;
        bool linear;
        double shareWithin; // share of pixels that must be within the tolerance
    } cases[] = {
        {"8bit-grayscale.psd", 0, false, 1},  {"16bit_grayscale.psd", 0, false, 1},
        {"16bit-rle.psd", 0, false, 1},       {"8bit-photoshop.psb", 0, false, 1},
        {"indexed.psd", 0, false, 1},         {"bitmap.psd", 0, false, 1},
        {"duotone.psb", 0, false, 1},         {"cmyk8_testcard.psd", 0, false, 1},
        {"cmyka-8bits.psd", 0, false, 1},     {"mch-8bits.psd", 0, false, 1},
        {"testcard_graya8.psd", 0, false, 1}, {"metadata.psd", 0, false, 1},
        {"53alphas.psd", 0, false, 1},        {"32bit-rgb.psd", 1, true, 1},
        {"32bit_grayscale.psd", 1, true, 1},  {"laba_8bit.psd", 8, false, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = kPsdSuite / c.file;
        auto reference = file;
        reference.replace_extension(".png");
        const TPSDGraphic g = LoadPsdFile(file);
        const ReferenceImage expected = ReadReferencePng(reference, c.linear);
        ASSERT_EQ(g.Width(), expected.width);
        ASSERT_EQ(g.Height(), expected.height);
        const Difference d = CompareWithReference(g, expected, c.tolerance);
        ASSERT_GT(d.compared, 0);
        EXPECT_LE(double(d.differ), (1 - c.shareWithin) * double(d.compared))
            << d.differ << " of " << d.compared << " pixels differ, by up to " << d.largest;
    }
}

TEST(PsdReader, ExifOrientationTurnsTheMergedImage) {
    CORVELANE_REQUIRE_IN_CI(std::filesystem::exists(kPsdSuite), "no PSD suite at " << kPsdSuite);
    // The same picture stored upright and stored turned with orientation 6.
    const TPSDGraphic upright = LoadPsdFile(kPsdSuite / "orientation1.psd");
    const TPSDGraphic turned = LoadPsdFile(kPsdSuite / "orientation6.psd");
    ASSERT_EQ(turned.Width(), upright.Width());
    ASSERT_EQ(turned.Height(), upright.Height());
    long long far = 0;
    for (int y = 0; y < upright.Height(); ++y)
        for (int x = 0; x < upright.Width(); ++x) {
            const TColor a = upright.PixelColor(x, y), b = turned.PixelColor(x, y);
            far += std::abs(int(GetRValue(a)) - GetRValue(b)) > 16 ||
                   std::abs(int(GetGValue(a)) - GetGValue(b)) > 16 ||
                   std::abs(int(GetBValue(a)) - GetBValue(b)) > 16;
        }
    EXPECT_LT(far, upright.Width() * upright.Height() / 100);
}

// ---------------------------------------------------------------------------
// Documents written by the test

// PackBits with runs of three or more equal bytes and literals between.
std::vector<std::uint8_t> PackBits(const std::vector<std::uint8_t>& row) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        // A run stops at 128, the longest that one PackBits packet can hold.
        while (i + run < row.size() && row[i + run] == row[i] && run < 128)
            ++run;
        if (run >= 3) {
            // A repeat count is stored as 257 - run: 3 equal bytes give 254 and 128 give 129. The
            // value 128, which PackBits reserves as a no-op, cannot arise.
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t n = 0;
        // Literals go on until three equal bytes begin, the row ends or 128 are taken. The run
        // test above has failed by now, so the first byte cannot start such a triple and n is at
        // least 1, which keeps n - 1 from wrapping. For example {1, 2, 9, 9, 9} becomes 1, 1, 2,
        // then 254, 9.
        while (i + n < row.size() && n < 128 &&
               !(i + n + 2 < row.size() && row[i + n] == row[i + n + 1] && row[i + n] == row[i + n + 2]))
            ++n;
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + n));
        i += n;
    }
    return out;
}

// The tests fill this by position, as in {1, 3, 1, 8, 3, 0, planes, colourData}: version, width,
// height, depth, mode, compression. Reordering the members would change the meaning of the tables
// below, often without a compile error.
struct PsdSpec {
    int version = 1;
    int width = 1, height = 1;
    int depth = 8;
    int mode = 3;
    // 0 writes the planes raw. Other values make MakePsd pack the rows, so the zip case differs
    // from a good document in this field alone.
    int compression = 0;
    std::vector<std::vector<std::uint8_t>> planes; // per channel: rows top first, padded to a byte
    // For indexed mode, 256 reds, then 256 greens, then 256 blues. In other modes the bytes are
    // written as they stand.
    std::vector<std::uint8_t> colourData;
};

// The header takes 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes, so the length of the colour data
// starts at offset 26. BrokenDocumentsFail patches bytes by these offsets and must follow a change
// in the layout.
std::vector<std::uint8_t> MakePsd(const PsdSpec& s) {
    std::vector<std::uint8_t> d = {'8', 'B', 'P', 'S'};
    PutBE(d, s.version, 2);
    d.insert(d.end(), 6, 0);
    // The channel count is the number of planes, so a test adds or drops channels by resizing the
    // planes.
    PutBE(d, s.planes.size(), 2);
    PutBE(d, s.height, 4);
    PutBE(d, s.width, 4);
    PutBE(d, s.depth, 2);
    PutBE(d, s.mode, 2);
    PutBE(d, s.colourData.size(), 4);
    d.insert(d.end(), s.colourData.begin(), s.colourData.end());
    PutBE(d, 4, 4); // image resources: four bytes that must be skipped
    d.insert(d.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    // An empty layer section. Its length field is 8 bytes wide in a version 2 document and 4 in
    // version 1; a wrong width would shift the compression field and the pixels after it.
    PutBE(d, 0, s.version == 2 ? 8 : 4);
    PutBE(d, s.compression, 2);
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes, and 2 samples of 12
    // bits take 3.
    const std::size_t rowBytes = (std::size_t(s.width) * s.depth + 7) / 8;
    if (s.compression == 0) {
        for (const auto& plane : s.planes)
            d.insert(d.end(), plane.begin(), plane.end());
        return d;
    }
    // The file lists the lengths of all rows, channel after channel, before the first row's data,
    // so the rows must be packed before a length can be written.
    std::vector<std::vector<std::uint8_t>> rows;
    for (const auto& plane : s.planes) {
        // Rows are cut out of the plane; a plane shorter than the header
        // says would be read past its end.
        if (plane.size() < rowBytes * std::size_t(s.height)) {
            ADD_FAILURE() << "a plane of " << plane.size() << " bytes for " << s.height << " rows of "
                          << rowBytes << " bytes";
            return d;
        }
        for (int y = 0; y < s.height; ++y)
            rows.push_back(
                PackBits(std::vector<std::uint8_t>(plane.begin() + std::ptrdiff_t(y * rowBytes),
                                                   plane.begin() + std::ptrdiff_t((y + 1) * rowBytes))));
    }
    // A row length takes 2 bytes, or 4 in a version 2 document.
    for (const auto& r : rows)
        PutBE(d, r.size(), s.version == 2 ? 4 : 2);
    for (const auto& r : rows)
        d.insert(d.end(), r.begin(), r.end());
    return d;
}

// Writes 16-bit samples high byte first, the order PSD stores them in: 0x0080 becomes 00 80.
std::vector<std::uint8_t> Wide(std::initializer_list<unsigned> samples) {
    std::vector<std::uint8_t> d;
    for (unsigned v : samples)
        PutBE(d, v, 2);
    return d;
}

TEST(PsdReader, ReadsEveryModeDepthAndCompression) {
    std::vector<std::uint8_t> map(768, 0);
    map[5] = 200;       // red of entry 5
    map[256 + 5] = 100; // green
    map[512 + 5] = 50;  // blue
    map[256 + 7] = 255; // entry 7: green
    // Three pixels in a row (four where runs are wanted).
    const struct {
        const char* name;
        PsdSpec spec;
        TPixelFormat format;
        // A 16-bit sample is expected as v / 257, rounded: 0x0080 gives 0.498 and so 0, 0x0081
        // gives 0.502 and so 1, and 0x8000 gives 127.502 and so 128. In the bitmap case 0xA0 0x40
        // is read from the high bit down, which makes pixels 0, 2 and 9 black; the last six bits
        // are padding.
        std::vector<TColor> pixels;
    } cases[] = {
        {"RGB raw",
         {1, 3, 1, 8, 3, 0, {{255, 0, 10}, {0, 128, 20}, {0, 255, 30}}, {}},
         TPixelFormat::pf24bit,
         {RGB(255, 0, 0), RGB(0, 128, 255), RGB(10, 20, 30)}},
        {"RGB PackBits, a fourth channel not shown",
         {1, 4, 1, 8, 3, 1, {{9, 9, 9, 1}, {8, 8, 8, 2}, {7, 7, 7, 3}, {0, 0, 0, 0}}, {}},
         TPixelFormat::pf24bit,
         {RGB(9, 8, 7), RGB(9, 8, 7), RGB(9, 8, 7), RGB(1, 2, 3)}},
        {"large document, PackBits",
         {2, 3, 1, 8, 3, 1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}},
         TPixelFormat::pf24bit,
         {RGB(1, 4, 7), RGB(2, 5, 8), RGB(3, 6, 9)}},
        {"RGB 16 bits",
         {1, 2, 1, 16, 3, 0, {Wide({0xFFFF, 0x0080}), Wide({0x8000, 0x0081}), Wide({0, 0x7F7F})}, {}},
         TPixelFormat::pf24bit,
         {RGB(255, 128, 0), RGB(0, 1, 127)}},
        {"grey 16 bits PackBits",
         {1, 3, 1, 16, 1, 1, {Wide({0, 0x8000, 0xFFFF})}, {}},
         TPixelFormat::pf8bit,
         {RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255)}},
        {"indexed",
         {1, 2, 1, 8, 2, 1, {{5, 7}}, map},
         TPixelFormat::pf8bit,
         {RGB(200, 100, 50), RGB(0, 255, 0)}},
        {"bitmap, 1 is black",
         {1, 10, 1, 1, 0, 1, {{0xA0, 0x40}}, {}},
         TPixelFormat::pf1bit,
         {clBlack, clWhite, clBlack, clWhite, clWhite, clWhite, clWhite, clWhite, clWhite, clBlack}},
        {"CMYK, inks stored inverted",
         {1, 3, 1, 8, 4, 0, {{255, 0, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 128}}, {}},
         TPixelFormat::pf24bit,
         {clWhite, RGB(0, 255, 255), RGB(128, 128, 128)}},
        {"multichannel of three inks",
         {1, 2, 1, 8, 7, 0, {{255, 0}, {255, 255}, {0, 255}}, {}},
         TPixelFormat::pf24bit,
         {RGB(255, 255, 0), RGB(0, 255, 255)}},
        {"Lab white, black and grey",
         {1, 3, 1, 8, 9, 0, {{255, 0, 128}, {128, 128, 128}, {128, 128, 128}}, {}},
         TPixelFormat::pf24bit,
         {clWhite, clBlack, RGB(119, 119, 119)}},
        {"duotone as grey",
         {1, 2, 1, 8, 8, 0, {{30, 220}}, {1, 2, 3}},
         TPixelFormat::pf8bit,
         {RGB(30, 30, 30), RGB(220, 220, 220)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPSDGraphic g;
        LoadBytes(g, MakePsd(c.spec));
        // Grey, indexed and duotone documents must stay at 8 bits and bitmaps at 1 bit, so a
        // reader that widened them to 24 bits would fail here even with the right colours.
        EXPECT_EQ(g.PixelFormat(), c.format);
        ASSERT_EQ(g.Width(), c.spec.width);
        // The documents in the table are one row high; the order of rows has its own test below.
        ASSERT_EQ(g.Height(), 1);
        for (int x = 0; x < g.Width(); ++x)
            EXPECT_EQ(g.PixelColor(x, 0), c.pixels[std::size_t(x)]) << "pixel " << x;
    }
}

TEST(PsdReader, RowsComeOutTopFirstInBothCompressions) {
    // One grey plane of three rows, 10 11, 20 21 and 30 31. Reading from the bottom up would put
    // 31 at (1, 0), where 11 is expected.
    PsdSpec spec{1, 2, 3, 8, 1, 0, {{10, 11, 20, 21, 30, 31}}, {}};
    for (int compression : {0, 1}) {
        SCOPED_TRACE(compression);
        spec.compression = compression;
        TPSDGraphic g;
        LoadBytes(g, MakePsd(spec));
        ASSERT_EQ(g.Height(), 3);
        EXPECT_EQ(g.PixelColor(1, 0), RGB(11, 11, 11));
        EXPECT_EQ(g.PixelColor(0, 2), RGB(30, 30, 30));
    }
}

TEST(PsdReader, ALegalHeaderOfTooLargeAPictureIsRefusedAsTooLarge) {
    // 30000 x 30000 is the largest side of a version 1 document, and far
    // more than the pixel limit: the header alone says so, without rows.
    std::vector<std::uint8_t> header = {'8', 'B', 'P', 'S'};
    PutBE(header, 1, 2);
    header.insert(header.end(), 6, 0);
    for (const auto& [value, bytes] : {std::pair{3, 2}, {30000, 4}, {30000, 4}, {8, 2}, {3, 2}})
        PutBE(header, std::size_t(value), bytes); // channels, height, width, depth, RGB
    header.insert(header.end(), 14, 0);           // empty sections, no compression, no rows
    TPSDGraphic g;
    EXPECT_RAISES(LoadBytes(g, header), EOutOfMemory,
                  Format(msg::PictureTooManyPixels, {"30000", "30000", std::to_string(MaxMegapixels())}).c_str());
}

TEST(PsdReader, BrokenDocumentsFail) {
    // Packed, each of the three rows is one literal packet of 3 bytes, so the document ends with 6
    // bytes of row lengths and 9 bytes of data.
    const PsdSpec good{1, 2, 1, 8, 3, 1, {{1, 2}, {3, 4}, {5, 6}}, {}};
    const std::vector<std::uint8_t> base = MakePsd(good);
    // Changes the spec before writing, so the header and the data still agree with each other on
    // everything but the fault being tested.
    auto with = [&](auto change) {
        PsdSpec s = good;
        change(s);
        return MakePsd(s);
    };
    // Overwrites one byte of the finished document and leaves the rest as it was. Offset 5 is the
    // low byte of the version, and 26 + 3 the low byte of the colour data's length, which goes
    // from 0 to 255, more than the file has left.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> d = base;
        d[at] = value;
        return d;
    };
    ExpectEachFails<TPSDGraphic>(
        {
            {"empty", {}},
            {"other signature", patched(0, '7')},
            {"version 3", patched(5, 3)},
            {"no width", with([](PsdSpec& s) { s.width = 0; })},
            {"12 bits a sample", with([](PsdSpec& s) {
                 s.depth = 12;
                 s.planes = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}; // two samples of 12 bits fill three bytes
             })},
            {"1 bit outside bitmap mode", with([](PsdSpec& s) { s.depth = 1; })},
            {"unknown colour mode", with([](PsdSpec& s) { s.mode = 5; })},
            {"zip compression", with([](PsdSpec& s) { s.compression = 2; })},
            {"RGB of one channel", with([](PsdSpec& s) { s.planes.resize(1); })},
            {"indexed without its colour table", with([](PsdSpec& s) {
                 // One channel is right for indexed mode, so the missing colour table is what must
                 // make the load fail.
                 s.mode = 2;
                 s.planes.resize(1);
             })},
            {"section longer than the file", patched(26 + 3, 0xFF)},
            {"raw planes cut short",
             [&] {
                 // Stored raw, the three planes take 6 bytes; dropping the last leaves the third
                 // plane one byte short.
                 std::vector<std::uint8_t> d = with([](PsdSpec& s) { s.compression = 0; });
                 d.pop_back();
                 return d;
             }()},
            {"row lengths past the end",
             [&] {
                 // Stepping back over 9 data bytes and 6 length bytes reaches the table, and 4
                 // more the third length. Its value 0x0003 becomes 0x7F03, far more than the 3
                 // bytes that remain for that row.
                 std::vector<std::uint8_t> d = base;
                 d[d.size() - 9 - 6 + 4] = 0x7F; // high byte of the last row's length
                 return d;
             }()},
        },
        psd_msg::Invalid);
}

} // namespace
} // namespace corvelane::test
