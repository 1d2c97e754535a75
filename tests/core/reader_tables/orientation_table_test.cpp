// Every reader whose format carries an orientation: the converter turns the
// picture as the tag says, and with --keep-orientation writes it as stored.
// Each also runs under a name without extension (all these formats have a
// signature): the reader found by content hands over the same tag.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "reader_table_support.h"
#include "tests/core/platform/turn_reference.h"

namespace corvelane::tables {
namespace {

constexpr int kBlock = kGridBlock;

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
    const Picture stored = Grid();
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

const std::vector<Case> kCases = {
    {"JPEG_ExifApp1", ".jpg", fixtures::JPEG, 6},
    {"TIFF_OrientationTag", ".tif", TiffFile, 0},
    {"TIFF_BigEndian", ".tif", BigEndianTiffFile, 0},
    {"PSD_ExifResource", ".psd", PsdFile, 0},
    {"PNG_eXIfChunk", ".png", fixtures::PNG, 0},
    {"WebP_EXIFChunk", ".webp", fixtures::WebP, 0},
    {"HEIF_IrotImir", ".heic", HeicFile, 6},
    {"AVIF_IrotImir", ".avif", AvifFile, 6},
    {"JPEGXL_CodestreamOrientation", ".jxl", JxlFile, 0},
};

// Every case, then every case again under a name without extension.
std::vector<Case> WithAndWithoutExtension() {
    std::vector<Case> rows = kCases;
    static std::deque<std::string> names; // the rows' names outlive the table; a deque keeps them in place
    for (Case c : kCases) {
        names.push_back(std::string(c.name) + "_NoExtension");
        c.name = names.back().c_str();
        c.extension = "";
        rows.push_back(c);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Readers, OrientationTable, testing::ValuesIn(WithAndWithoutExtension()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
