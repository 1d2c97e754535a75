// Every reader whose format carries an orientation: the converter turns the
// picture as the tag says, and with --keep-orientation writes it as stored.

#include <functional>

#include "reader_table_support.h"
#include "tests/core/platform/turn_reference.h"

namespace corvelane::tables {
namespace {

// Twelve colours far apart, so that each block stays itself through a lossy
// encoder and the eight orientations of the 4 × 3 grid all differ.
const std::vector<Rgba> kCorners = {
    {230, 30, 30},  {30, 200, 40},  {40, 50, 220},   {240, 220, 30}, {30, 210, 220}, {220, 40, 210},
    {250, 250, 250}, {20, 20, 20},   {250, 140, 20},  {130, 70, 20},  {120, 120, 250}, {140, 140, 140}};
constexpr int kBlock = 4;

Picture Turned(const Picture& stored, int orientation) {
    turnreference::Grid grid(std::size_t(stored.height), std::vector<TColor>(std::size_t(stored.width)));
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x)
            grid[std::size_t(y)][std::size_t(x)] = ColourOf(stored.At(x, y));
    const turnreference::Grid turned = turnreference::Reference(grid, orientation);
    Picture p;
    p.height = int(turned.size());
    p.width = int(turned[0].size());
    for (const auto& row : turned)
        for (TColor c : row)
            p.pixels.push_back({std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 255});
    return p;
}

struct Case {
    const char* name;
    const char* extension;
    std::function<Bytes(const Picture&, const Tags&)> make;
    // 0: a lossless file matches at every pixel. Else a lossy file matches at
    // block centres within this many levels (3 at most seen; a wrong turn is 100 or more).
    int lossyTolerance;
};

void PrintTo(const Case& c, std::ostream* os) {
    PrintRowName(c, os);
}

class OrientationTable : public testing::TestWithParam<Case> {};

TEST_P(OrientationTable, TurnedAsTaggedAndStoredAsIsWithKeepOrientation) {
    const Case& c = GetParam();
    const Scratch dir;
    const Picture stored = fixtures::Blocks(4, 3, kBlock, kCorners);
    const int step = c.lossyTolerance == 0 ? 1 : kBlock;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string input =
            dir.Write("photo" + std::to_string(orientation) + c.extension, c.make(stored, {orientation, {}}));
        const std::string turned = dir.File("turned.png"), kept = dir.File("kept.png");
        const RunResult plain = Convert({input, "-o", turned});
        ASSERT_EQ(plain.status, 0) << plain.errors;
        EXPECT_EQ(plain.errors, "");
        EXPECT_LE(LargestDifference(Turned(stored, orientation), DecodedPNG(turned), step), c.lossyTolerance)
            << "turned as the tag says";
        const RunResult keep = Convert({"--keep-orientation", input, "-o", kept});
        ASSERT_EQ(keep.status, 0) << keep.errors;
        EXPECT_LE(LargestDifference(stored, DecodedPNG(kept), step), c.lossyTolerance) << "kept as stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, OrientationTable,
                         testing::Values(Case{"JPEG_ExifApp1", ".jpg", fixtures::JPEG, 6},
                                         Case{"TIFF_OrientationTag", ".tif", TiffFile, 0},
                                         Case{"TIFF_BigEndian", ".tif", BigEndianTiffFile, 0},
                                         Case{"PSD_ExifResource", ".psd", PsdFile, 0},
                                         Case{"PNG_eXIfChunk", ".png", fixtures::PNG, 0},
                                         Case{"WebP_EXIFChunk", ".webp", fixtures::WebP, 0},
                                         Case{"HEIF_IrotImir", ".heic", HeicFile, 6},
                                         Case{"AVIF_IrotImir", ".avif", AvifFile, 6},
                                         Case{"JPEGXL_CodestreamOrientation", ".jxl", JxlFile, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
