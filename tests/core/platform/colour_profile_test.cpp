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

// The reference is worked out here with plain matrices from the primaries
// (both spaces share the D65 white, so no adaptation is needed): decode,
// to XYZ, to linear sRGB, clip, encode.
using Matrix = std::array<std::array<double, 3>, 3>;

Matrix Inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// Linear RGB to XYZ for the primaries, scaled so that white is (1, 1, 1).
Matrix ToXYZ(const testprofiles::Primaries& p) {
    const double xs[3] = {p.red.x, p.green.x, p.blue.x}, ys[3] = {p.red.y, p.green.y, p.blue.y};
    Matrix m;
    for (int c = 0; c < 3; ++c) {
        m[0][c] = xs[c] / ys[c];
        m[1][c] = 1.0;
        m[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double wx = testprofiles::kD65.x / testprofiles::kD65.y,
                 wz = (1 - testprofiles::kD65.x - testprofiles::kD65.y) / testprofiles::kD65.y;
    const Matrix inv = Inverse(m);
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = inv[i][0] * wx + inv[i][1] * 1.0 + inv[i][2] * wz;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= s[c];
    return m;
}

double SRGBDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double SRGBEncode(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

Rgb Expected(const testprofiles::Space& space, Rgb in) {
    const Matrix to = ToXYZ(space.primaries), from = Inverse(ToXYZ(testprofiles::kSRGB));
    const std::uint8_t v[3] = {in.r, in.g, in.b};
    double lin[3], xyz[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        lin[c] = space.gamma > 0 ? std::pow(v[c] / 255.0, space.gamma) : SRGBDecode(v[c] / 255.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            xyz[r] += to[r][c] * lin[c];
    std::uint8_t out[3];
    for (int r = 0; r < 3; ++r) {
        const double l = from[r][0] * xyz[0] + from[r][1] * xyz[1] + from[r][2] * xyz[2];
        out[r] = static_cast<std::uint8_t>(std::lround(SRGBEncode(l) * 255));
    }
    return {out[0], out[1], out[2]};
}

const std::vector<Rgb> kColours = {{200, 100, 50},  {30, 180, 90}, {128, 128, 128}, {10, 20, 240},
                                   {255, 255, 255}, {0, 0, 0},     {240, 230, 20},  {90, 60, 200}};

TBitmap Strip(TPixelFormat pf) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(static_cast<int>(kColours.size()), 2);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        const int step = pf == TPixelFormat::pf32bit ? 4 : 3;
        for (std::size_t x = 0; x < kColours.size(); ++x) {
            row[x * step] = kColours[x].b;
            row[x * step + 1] = kColours[x].g;
            row[x * step + 2] = kColours[x].r;
            if (step == 4) row[x * step + 3] = static_cast<std::uint8_t>(17 * x + y);
        }
    }
    return b;
}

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
    EXPECT_GT(std::abs(moved.r - 200) + std::abs(moved.g - 100) + std::abs(moved.b - 50), 15);
}

INSTANTIATE_TEST_SUITE_P(Spaces, WideGamutTest,
                         testing::Values(&testprofiles::kDisplayP3, &testprofiles::kAdobeRGB),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(ColourProfile, IndexedPicturesConvertTheirTable) {
    const std::vector<std::uint8_t> icc = testprofiles::Build(testprofiles::kDisplayP3);
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    b.SetSize(3, 1);
    std::vector<TRGBQuad> table = b.ColorTable();
    table[7] = TRGBQuad{50, 100, 200, 0};
    b.SetColorTable(table);
    b.ScanLine(0)[0] = 7;
    const std::vector<std::uint8_t> indices = Bytes(b);
    ASSERT_TRUE(ConvertToSRGB(b, icc.data(), icc.size()));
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
    damaged.resize(damaged.size() / 3);
    const std::vector<std::uint8_t> grey = testprofiles::Grey();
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
        EXPECT_FALSE(ConvertToSRGB(b, c.icc->data(), c.icc->size())) << c.what;
        EXPECT_EQ(Bytes(b), before) << c.what;
    }
    TBitmap b = Strip(TPixelFormat::pf24bit);
    const std::vector<std::uint8_t> before = Bytes(b);
    EXPECT_FALSE(ConvertToSRGB(b, nullptr, 0));
    EXPECT_FALSE(ConvertToSRGB(b, srgb.data(), 0));
    EXPECT_EQ(Bytes(b), before);
}

} // namespace
} // namespace corvelane
