// The same picture with the same embedded ROMM RGB profile, in every
// container that carries a profile: each copy gives the same sRGB pixels,
// Little CMS's own perceptual transform of the stored numbers, through the
// converter and through TPicture.

#include <functional>

#include "platform/graphics.h"
#include "reader_table_support.h"

namespace corvelane::tables {
namespace {

// A saturated ROMM red first: its sRGB numbers are far from the stored ones.
const std::vector<Rgba> kPatches = {{180, 60, 61},  {200, 100, 50},  {30, 180, 90},  {128, 128, 128},
                                    {10, 20, 240},  {240, 230, 20},  {90, 60, 200},  {255, 255, 255}};
constexpr int kBlock = 8;

struct Case {
    const char* name;
    const char* extension;
    std::function<Bytes(const Picture&, const Tags&)> make;
    int tolerance; // at patch centres: 1 for lossless files
};

void PrintTo(const Case& c, std::ostream* os) {
    PrintRowName(c, os);
}

Picture SRGBPatches() {
    return fixtures::Blocks(4, 2, kBlock, fixtures::ToSRGB(fixtures::RommProfile(), kPatches));
}

// TPicture's graphic drawn on a 24-bit bitmap, as the window shows it.
Picture Shown(const TGraphic& graphic) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(graphic.Width(), graphic.Height());
    b.Canvas().Draw(0, 0, graphic);
    Picture p;
    p.width = b.Width();
    p.height = b.Height();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.PixelColor(x, y);
            p.pixels.push_back({std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 255});
        }
    return p;
}

TEST(ColourProfileTable, TheRedPatchMovesFarInSRGB) {
    const Rgba red = fixtures::ToSRGB(fixtures::RommProfile(), {kPatches[0]})[0];
    EXPECT_EQ(Show(red), "(255,0,76)");
}

class ColourProfileTable : public testing::TestWithParam<Case> {};

TEST_P(ColourProfileTable, EveryContainerGivesLittleCMSsSRGBNumbers) {
    const Case& c = GetParam();
    const Scratch dir;
    const Picture stored = fixtures::Blocks(4, 2, kBlock, kPatches);
    const std::string input = dir.Write(std::string("romm") + c.extension, c.make(stored, {0, fixtures::RommProfile()}));
    const Picture want = SRGBPatches();

    const RunResult run = Convert({input, "-o", dir.File("srgb.png")});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const Picture converted = DecodedPNG(dir.File("srgb.png"));
    EXPECT_LE(LargestDifference(want, converted, kBlock), c.tolerance)
        << "the red patch gives " << Show(converted.At(kBlock / 2, kBlock / 2)) << " for "
        << Show(want.At(kBlock / 2, kBlock / 2));

    RegisterPictureFormats();
    TPicture picture;
    picture.LoadFromFile(input);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_LE(LargestDifference(want, Shown(*picture.Graphic()), kBlock), c.tolerance) << "TPicture";
}

INSTANTIATE_TEST_SUITE_P(Containers, ColourProfileTable,
                         testing::Values(Case{"JPEG_App2", ".jpg", fixtures::JPEG, 4},
                                         Case{"PNG_iCCP", ".png", fixtures::PNG, 1},
                                         Case{"TIFF_ICCProfileTag", ".tif", TiffFile, 1},
                                         Case{"PSD_ICCResource", ".psd", PsdFile, 1},
                                         Case{"WebPLossless_ICCP", ".webp", fixtures::WebP, 1},
                                         Case{"HEIF_prof", ".heic", HeicFile, 6},
                                         Case{"AVIF_prof", ".avif", AvifFile, 6},
                                         Case{"JPEGXLLossless_ICC", ".jxl", JxlFile, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
