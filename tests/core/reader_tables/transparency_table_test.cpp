// One transparency rule for every format with alpha: the same RGBA picture
// converted to BMP from each container gives the PNG's pixels, where below
// half alpha the canvas shows and from half up the stored colour paints.

#include <array>
#include <functional>

#include "reader_table_support.h"

namespace corvelane::tables {
namespace {

constexpr int kBlock = 4;

// Columns of alpha 0, 127, 128 and 255 (or the given four), rows of three
// stored colours each column holds under its alpha: twelve colours, none
// alike, so that a colour shown where the canvas belongs is seen.
Picture Translucent(const std::array<std::uint8_t, 4>& alphas) {
    std::vector<Rgba> colours = kTwelveColours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i].a = alphas[i % 4];
    return fixtures::Blocks(4, 3, kBlock, colours);
}
constexpr std::array<std::uint8_t, 4> kAroundHalf = {0, 127, 128, 255};
// A lossy encoder moves alpha by a few levels: its picture keeps away from half.
constexpr std::array<std::uint8_t, 4> kAwayFromHalf = {0, 90, 170, 255};

Picture ConvertedToBMP(const Scratch& dir, const std::string& name, const Bytes& bytes) {
    const std::string input = dir.Write(name, bytes);
    const RunResult run = Convert({input, "-o", dir.File(name + ".bmp")});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    return run.status == 0 ? Decoded(exporttest::DecodeBMP(dir.File(name + ".bmp"))) : Picture{};
}

// The rule as the PNG reader follows it.
TEST(TransparencyTable, PNGShowsTheCanvasBelowHalfAlphaAndTheColourFromHalfUp) {
    const Scratch dir;
    const Picture source = Translucent(kAroundHalf);
    const Picture shown = ConvertedToBMP(dir, "reference.png", fixtures::PNG(source));
    ASSERT_EQ(shown.width, source.width);
    ASSERT_EQ(shown.height, source.height);
    const Rgba canvas = shown.At(0, 0);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const Rgba& stored = source.At(x, y);
            const Rgba want = stored.a < 128 ? canvas : Rgba{stored.r, stored.g, stored.b, 255};
            EXPECT_EQ(Show(shown.At(x, y)), Show(want)) << x << "," << y << " alpha " << int(stored.a);
        }
    for (const Rgba& c : source.pixels)
        EXPECT_FALSE(c.a < 128 && Show(c) == Show(canvas)) << "the canvas is no stored colour";
}

struct Case {
    const char* name;
    const char* extension;
    std::function<Bytes(const Picture&, const Tags&)> make;
    int lossyTolerance; // 0: exactly the PNG's pixels; else at block centres, on the picture away from half
};

void PrintTo(const Case& c, std::ostream* os) {
    PrintRowName(c, os);
}

class TransparencyTable : public testing::TestWithParam<Case> {};

TEST_P(TransparencyTable, ConvertsLikeThePNG) {
    const Case& c = GetParam();
    const Scratch dir;
    const Picture source = Translucent(c.lossyTolerance == 0 ? kAroundHalf : kAwayFromHalf);
    const Picture reference = ConvertedToBMP(dir, "reference.png", fixtures::PNG(source));
    const Picture converted = ConvertedToBMP(dir, std::string("picture") + c.extension, c.make(source, {}));
    EXPECT_LE(LargestDifference(reference, converted, c.lossyTolerance == 0 ? 1 : kBlock), c.lossyTolerance);
    // Apart: where the stored colour paints, the file was read as made.
    Picture opaque = source, opaqueConverted = converted;
    for (std::size_t i = 0; i < source.pixels.size() && i < converted.pixels.size(); ++i)
        if (source.pixels[i].a < 128) opaque.pixels[i] = opaqueConverted.pixels[i] = Rgba{};
    for (Rgba& q : opaque.pixels)
        q.a = 255;
    EXPECT_LE(LargestDifference(opaque, opaqueConverted, c.lossyTolerance == 0 ? 1 : kBlock), c.lossyTolerance)
        << "the colours from half alpha up";
}


INSTANTIATE_TEST_SUITE_P(
    Containers, TransparencyTable,
    testing::Values(Case{"TGA_32bit", ".tga", Plain<fixtures::TGA>, 0},
                    Case{"TIFF_UnassociatedAlpha", ".tif", TiffFile, 0},
                    Case{"PSD_FourChannels", ".psd", PsdFile, 0},
                    Case{"SGI_FourChannels", ".sgi", Plain<fixtures::SGI>, 0},
                    Case{"PAM_RGBAlpha", ".pam", Plain<fixtures::PAM>, 0},
                    Case{"BMP_V5AlphaMask", ".bmp", Plain<fixtures::BMP>, 0},
                    Case{"WebP_Lossless", ".webp", fixtures::WebP, 0}, Case{"HEIF", ".heic", HeicFile, 8},
                    Case{"JPEGXL_Lossless", ".jxl", JxlFile, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
