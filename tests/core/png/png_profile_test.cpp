// PNG files with an embedded ICC profile (iCCP), written by libpng: colours
// of a profile other than sRGB become their sRGB numbers, worked out here by
// plain matrices from the same file's stored numbers; sRGB profiles, an
// sRGB chunk and files without a profile keep every byte.

#include <gtest/gtest.h>

#include <cstring>

#include <png.h>
#include <zlib.h>

#include "formats/png/png_object.h"
#include "platform/load_pipeline.h"
#include "png_test_support.h"
#include "tests/core/platform/icc_profiles.h"
#include "tests/core/platform/photo_fixtures.h"

using namespace corvelane;
using namespace pngtest;

namespace {

// As the load pipeline brings it in: the profile converted in the planes.
std::unique_ptr<TPNGObject> Load(const std::vector<std::uint8_t>& bytes) {
    auto png = std::make_unique<TPNGObject>();
    TMemoryStream stream(bytes);
    png->LoadFromStream(stream);
    EXPECT_EQ(ApplyLoadStepsTo(*png, TLoadOptions()), nullptr);
    return png;
}

TBitmap ToBitmap(const TPNGObject& png) {
    TBitmap b;
    png.ToBitmap(b, true);
    return b;
}

const std::uint8_t kColours[6][3] = {{200, 100, 50}, {30, 180, 90},  {128, 128, 128},
                                     {10, 20, 240},  {240, 230, 20}, {90, 60, 200}};

// Six pixels, one of each colour, in the colour type and depth asked for.
Picture SixColours(int colorType, int bitDepth) {
    Picture p{6, 1, colorType, bitDepth, {}};
    for (int x = 0; x < 6; ++x) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            p.samples.push_back(std::uint16_t(x));
            p.palette.insert(p.palette.end(), kColours[x], kColours[x] + 3);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            p.samples.push_back(bitDepth == 16 ? std::uint16_t(kColours[x][c] * 257 + 7) : kColours[x][c]);
        if (colorType == PNG_COLOR_TYPE_RGB_ALPHA)
            p.samples.push_back(std::uint16_t(bitDepth == 16 ? 40000 : 99));
    }
    return p;
}

TEST(PngProfile, WideGamutColoursBecomeTheirSRGBNumbers) {
    const struct {
        const char* what;
        int colorType, bitDepth;
    } kinds[] = {{"RGB 8", PNG_COLOR_TYPE_RGB, 8},
                 {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
                 {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
                 {"palette", PNG_COLOR_TYPE_PALETTE, 8}};
    for (const testprofiles::Space* space : {&testprofiles::kDisplayP3, &testprofiles::kAdobeRGB})
        for (const auto& kind : kinds) {
            SCOPED_TRACE(testing::Message() << space->name << ", " << kind.what);
            Picture picture = SixColours(kind.colorType, kind.bitDepth);
            const TBitmap plain = ToBitmap(*Load(LibpngEncode(picture)));
            picture.icc = testprofiles::Build(*space);
            const auto png = Load(LibpngEncode(picture));
            const TBitmap converted = ToBitmap(*png);
            ASSERT_EQ(converted.Width(), 6);
            for (int x = 0; x < 6; ++x) {
                const std::uint8_t* in = plain.ScanLine(0) + 4 * x;
                const std::uint8_t* out = converted.ScanLine(0) + 4 * x;
                const testprofiles::Rgb want = testprofiles::Expected(*space, {in[2], in[1], in[0]});
                EXPECT_NEAR(out[2], want.r, 1) << x;
                EXPECT_NEAR(out[1], want.g, 1) << x;
                EXPECT_NEAR(out[0], want.b, 1) << x;
                EXPECT_EQ(out[3], in[3]) << "alpha kept";
            }
            // Written back, the file says sRGB instead of the old profile.
            const std::vector<std::string> types = ChunkTypes(SplitChunks(Save(*png)));
            EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), 0);
            EXPECT_EQ(std::count(types.begin(), types.end(), "sRGB"), 1);
        }
}

// The file with `data` as a chunk of `type` in place of the first chunk of
// that type, or inserted before the first IDAT when there is none.
std::vector<std::uint8_t> WithChunk(const std::vector<std::uint8_t>& file, const std::string& type,
                                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(file.begin(), file.begin() + 8);
    bool placed = false;
    const auto put = [&](const std::string& t, const std::vector<std::uint8_t>& d) {
        const std::uint32_t n = std::uint32_t(d.size());
        out.insert(out.end(),
                   {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        const std::size_t typeAt = out.size();
        out.insert(out.end(), t.begin(), t.end());
        out.insert(out.end(), d.begin(), d.end());
        const uLong crc = crc32(0, &out[typeAt], uInt(4 + n));
        out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                               std::uint8_t(crc)});
    };
    for (const Chunk& c : SplitChunks(file)) {
        if (!placed && (c.type == type || c.type == "IDAT")) {
            put(type, data);
            placed = true;
            if (c.type == type) continue;
        }
        put(c.type, c.data);
    }
    return out;
}

TEST(PngProfile, SRGBAndNoProfileKeepEveryByte) {
    const Picture base = SixColours(PNG_COLOR_TYPE_RGB, 8);
    const auto bytes = [](const TBitmap& b) {
        return std::vector<std::uint8_t>(b.ScanLine(0), b.ScanLine(0) + 4 * b.Width());
    };
    const std::vector<std::uint8_t> plain = bytes(ToBitmap(*Load(LibpngEncode(base))));
    Picture srgb = base;
    srgb.icc = testprofiles::BuiltInSRGB();
    Picture wide = base;
    wide.icc = testprofiles::Build(testprofiles::kDisplayP3);
    const std::vector<std::uint8_t> wideFile = LibpngEncode(wide);
    std::vector<std::uint8_t> cutShort = SplitChunks(wideFile)[1].data;
    ASSERT_EQ(SplitChunks(wideFile)[1].type, "iCCP");
    cutShort.resize(cutShort.size() / 2);
    const std::vector<std::vector<std::uint8_t>> files = {
        LibpngEncode(srgb),
        // An sRGB chunk says what the numbers are, whatever the profile beside it says.
        WithChunk(wideFile, "sRGB", {0}),
        // A damaged profile is ignored.
        WithChunk(wideFile, "iCCP", cutShort),
        WithChunk(wideFile, "iCCP", {'n', 'o', 0, 0, 1, 2, 3}),
    };
    for (const std::vector<std::uint8_t>& file : files) {
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(bytes(ToBitmap(*Load(file))), plain);
    }
}

// An eXIf chunk's orientation turns the picture through the pipeline; the
// pixels leave the planes for a bitmap with their alpha, drawn by one rule.
TEST(PngProfile, AnExifChunkTurnsThePictureThroughThePipeline) {
    Picture picture = SixColours(PNG_COLOR_TYPE_RGB_ALPHA, 8);
    const std::vector<std::uint8_t> block = photofixtures::ExifBlock(6);
    picture.exif.assign(block.begin() + 6, block.end()); // the chunk holds no "Exif" header
    const std::vector<std::uint8_t> file = LibpngEncode(picture);
    TPNGObject raw; // as decoded, not yet turned
    TMemoryStream rawStream(file);
    raw.LoadFromStream(rawStream);
    EXPECT_EQ(raw.DecodedFacts().Orientation, 6);
    const TBitmap stored = ToBitmap(raw);
    ASSERT_EQ(stored.Width(), 6);

    TMemoryStream stream(file);
    const std::unique_ptr<TGraphic> loaded = LoadPictureFromStream(std::make_unique<TPNGObject>(), stream);
    const auto* turned = dynamic_cast<const TBitmap*>(loaded.get());
    ASSERT_NE(turned, nullptr);
    ASSERT_EQ(turned->Width(), 1);
    ASSERT_EQ(turned->Height(), 6);
    EXPECT_EQ(turned->AlphaKind(), TAlphaKind::akStraight);
    for (int y = 0; y < 6; ++y) // a quarter turn clockwise: the stored row runs down
        EXPECT_EQ(std::memcmp(turned->ScanLine(y), stored.ScanLine(0) + 4 * y, 4), 0) << y;

    TLoadOptions keep;
    keep.KeepOrientation = true;
    TMemoryStream again(file);
    EXPECT_NE(dynamic_cast<TPNGObject*>(LoadPictureFromStream(std::make_unique<TPNGObject>(), again, keep).get()),
              nullptr);
}

} // namespace
