/*
 * Converts small bitmaps from the colour space of an ICC profile to sRGB in place and checks the
 * resulting bytes. Strip paints a known row of colours, testprofiles::Build makes the profile, and
 * Expected works out the wanted numbers with its own matrices, so the conversion is not compared
 * with itself. Bytes takes a snapshot of the pixel data for the cases where nothing may change.
 * ConvertToSRGB returns true when it has converted and false when the picture is left as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <lcms2.h>

#include "platform/colour_profile.h"
#include "tests/core/platform/icc_profiles.h"

namespace corvelane {
namespace {

using testprofiles::Rgb;

using testprofiles::Expected;

// The first colour has a second role: WideGamutTest uses its literal numbers 200, 100, 50 to show
// that conversion moves it, so change both together.
const std::vector<Rgb> kColours = {{200, 100, 50},  {30, 180, 90}, {128, 128, 128}, {10, 20, 240},
                                   {255, 255, 255}, {0, 0, 0},     {240, 230, 20},  {90, 60, 200}};

// Works for pf24bit and pf32bit only, since it writes 3 or 4 bytes per pixel directly into the
// rows.
TBitmap Strip(TPixelFormat pf) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(static_cast<int>(kColours.size()), 2);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        const int step = pf == TPixelFormat::pf32bit ? 4 : 3;
        for (std::size_t x = 0; x < kColours.size(); ++x) {
            // Rows store blue first, then green and red.
            row[x * step] = kColours[x].b;
            row[x * step + 1] = kColours[x].g;
            row[x * step + 2] = kColours[x].r;
            // Gives each pixel a different alpha, so lost or swapped values show up: x = 2, y = 1
            // gives 35. The largest, 17 * 7 + 1 = 120, fits in a byte.
            if (step == 4) row[x * step + 3] = static_cast<std::uint8_t>(17 * x + y);
        }
    }
    return b;
}

// Joins the rows from top to bottom through ScanLine, so two snapshots compare equal whatever
// order the rows have in memory.
std::vector<std::uint8_t> Bytes(const TBitmap& b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.ScanLine(y),
                   b.ScanLine(y) + BytesPerScanline(b.Width(), BitsPerPixel(b.PixelFormat())));
    return out;
}

class WideGamutTest : public testing::TestWithParam<const testprofiles::Space*> {};

TEST_P(WideGamutTest, ColoursBecomeTheirSRGBNumbers) {
    const testprofiles::Space& space = *GetParam();
    const std::vector<std::uint8_t> icc = testprofiles::Build(space);
    for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TBitmap b = Strip(pf);
        ASSERT_TRUE(ConvertToSRGB(b, icc.data(), icc.size()));
        for (int y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < kColours.size(); ++x) {
                const Rgb want = Expected(space, kColours[x]);
                const TColor got = b.PixelColor(static_cast<int>(x), y);
                SCOPED_TRACE(testing::Message() << space.name << " colour " << x);
                // TColor keeps red in the lowest byte. The tolerance of 1 absorbs the different
                // rounding of the library and of the floating-point reference.
                EXPECT_NEAR(int(got & 0xFF), want.r, 1);
                EXPECT_NEAR(int((got >> 8) & 0xFF), want.g, 1);
                EXPECT_NEAR(int((got >> 16) & 0xFF), want.b, 1);
                if (pf == TPixelFormat::pf32bit) {
                    EXPECT_EQ(b.ScanLine(y)[4 * x + 3], 17 * x + y) << "alpha kept";
                }
            }
    }
    // The first colour is far from its sRGB numbers in both spaces: the
    // comparison above cannot pass on an untouched picture.
    const Rgb moved = Expected(space, kColours[0]);
    // An untouched channel could pass above only if it were within 1 of the wanted value, at most
    // 3 over three channels, so a distance above 15 rules that out.
    EXPECT_GT(std::abs(moved.r - 200) + std::abs(moved.g - 100) + std::abs(moved.b - 50), 15);
}

// The lambda names each instance after its space, as in ".../DisplayP3". GoogleTest requires these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Spaces, WideGamutTest,
                         testing::Values(&testprofiles::kDisplayP3, &testprofiles::kAdobeRGB),
                         [](const auto& info) { return std::string(info.param->name); });

// Published values, which do not rest on the primaries typed above: sRGB's
// red and green written in each space come back as sRGB's red and green.
TEST(ColourProfile, PublishedColoursOfEachSpaceComeBackAsSRGBs) {
    const struct {
        const testprofiles::Space* space;
        Rgb stored, srgb;
    } cases[] = {
        {&testprofiles::kDisplayP3, {234, 51, 35}, {255, 0, 0}},
        {&testprofiles::kDisplayP3, {117, 251, 76}, {0, 255, 0}},
        {&testprofiles::kAdobeRGB, {219, 0, 0}, {255, 0, 0}},
        {&testprofiles::kAdobeRGB, {144, 255, 60}, {0, 255, 0}},
        {&testprofiles::kAdobeRGB, {255, 255, 255}, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space->name);
        const std::vector<std::uint8_t> icc = testprofiles::Build(*c.space);
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(1, 1);
        b.ScanLine(0)[0] = c.stored.b;
        b.ScanLine(0)[1] = c.stored.g;
        b.ScanLine(0)[2] = c.stored.r;
        ASSERT_TRUE(ConvertToSRGB(b, icc.data(), icc.size()));
        // The published values are rounded to 8 bits; near 0 sRGB's steep
        // foot turns that rounding into a few steps.
        EXPECT_NEAR(b.ScanLine(0)[2], c.srgb.r, 4);
        EXPECT_NEAR(b.ScanLine(0)[1], c.srgb.g, 4);
        EXPECT_NEAR(b.ScanLine(0)[0], c.srgb.b, 4);
    }
}

TEST(ColourProfile, IndexedPicturesConvertTheirTable) {
    const std::vector<std::uint8_t> icc = testprofiles::Build(testprofiles::kDisplayP3);
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    b.SetSize(3, 1);
    std::vector<TRGBQuad> table = b.ColorTable();
    // TRGBQuad lists blue, green, red, so this is the colour {200, 100, 50} passed to Expected
    // below.
    table[7] = TRGBQuad{50, 100, 200, 0};
    b.SetColorTable(table);
    b.ScanLine(0)[0] = 7;
    const std::vector<std::uint8_t> indices = Bytes(b);
    ASSERT_TRUE(ConvertToSRGB(b, icc.data(), icc.size()));
    // For an indexed picture only the table may change; altered indices would point pixels at
    // other entries.
    EXPECT_EQ(Bytes(b), indices);
    const Rgb want = Expected(testprofiles::kDisplayP3, {200, 100, 50});
    EXPECT_NEAR(b.ColorTable()[7].rgbRed, want.r, 1);
    EXPECT_NEAR(b.ColorTable()[7].rgbGreen, want.g, 1);
    EXPECT_NEAR(b.ColorTable()[7].rgbBlue, want.b, 1);
}

TEST(ColourProfile, SRGBEmptyAndUnusableProfilesLeaveEveryByte) {
    const std::vector<std::uint8_t> srgb = testprofiles::Build(testprofiles::kSRGBSpace);
    const std::vector<std::uint8_t> builtIn = testprofiles::BuiltInSRGB();
    std::vector<std::uint8_t> damaged = testprofiles::Build(testprofiles::kDisplayP3);
    // Keeps the first third, so the size recorded in the profile's header exceeds the data
    // supplied.
    damaged.resize(damaged.size() / 3);
    const std::vector<std::uint8_t> grey = testprofiles::Grey();
    // 300 bytes exceed the 128-byte ICC header, so this case isn't simply a buffer too short to
    // hold one.
    const std::vector<std::uint8_t> garbage(300, 0x5A);
    const struct {
        const char* what;
        const std::vector<std::uint8_t>* icc;
    } cases[] = {{"sRGB from its primaries", &srgb},
                 {"lcms's sRGB", &builtIn},
                 {"cut short", &damaged},
                 {"grey profile", &grey},
                 {"not a profile", &garbage}};
    for (const auto& c : cases) {
        TBitmap b = Strip(TPixelFormat::pf24bit);
        const std::vector<std::uint8_t> before = Bytes(b);
        // The return value and the bytes are checked separately: a refusal that came after some
        // pixels had been changed would still return false.
        EXPECT_FALSE(ConvertToSRGB(b, c.icc->data(), c.icc->size())) << c.what;
        EXPECT_EQ(Bytes(b), before) << c.what;
    }
    TBitmap b = Strip(TPixelFormat::pf24bit);
    const std::vector<std::uint8_t> before = Bytes(b);
    EXPECT_FALSE(ConvertToSRGB(b, nullptr, 0));
    // A valid pointer with length 0 must count as no profile, just like a null pointer.
    EXPECT_FALSE(ConvertToSRGB(b, srgb.data(), 0));
    EXPECT_EQ(Bytes(b), before);
}

} // namespace
} // namespace corvelane
