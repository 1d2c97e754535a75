// The artwork the build draws: the structure the window layouts expect,
// checked with giflib, and read back by our own reader without a warning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gif/gif_image.h"
#include "tests/core/gif_writer/giflib_reader.h"
#include "assets/gif/gif_artwork.h"

using namespace corvelane;

namespace {

// The values expected of one file. The name is also the key for GIFArtwork and the source of the
// test's name.
struct Artwork {
    const char* file;
    int width, height, globalColors;
    bool interlaced;
    bool transparent;
};

// GoogleTest finds this through the argument's namespace and prints the file name instead of the
// struct's raw bytes.
void PrintTo(const Artwork& a, std::ostream* os) {
    *os << a.file;
}

class GIFArtworkFile : public ::testing::TestWithParam<Artwork> {};

} // namespace

TEST_P(GIFArtworkFile, HasTheStructureTheLayoutsStore) {
    const Artwork& a = GetParam();
    TMemoryStream stream;
    stream.LoadFromFile(std::string(CORVELANE_GIF_ARTWORK_DIR) + "/" + a.file);
    const giftest::File file = giftest::Decode(stream.Bytes());
    EXPECT_EQ(file.version, "89a");
    EXPECT_EQ(file.screenWidth, a.width);
    EXPECT_EQ(file.screenHeight, a.height);
    EXPECT_EQ(file.globalColors, a.globalColors);
    ASSERT_EQ(file.frames.size(), 1u);
    const giftest::Frame& f = file.frames[0];
    // No local table means the frame takes its colours from the global one, whose size was checked
    // above.
    EXPECT_EQ(f.localColors, 0);
    EXPECT_EQ(f.interlaced, a.interlaced);
    // One control block is expected in every file, including those without transparency.
    EXPECT_EQ(f.graphicControlBlocks, 1);
    EXPECT_EQ(f.width, a.width);
    EXPECT_EQ(f.height, a.height);
    if (a.transparent) {
        ASSERT_GE(f.transparentIndex, 0);
        // The transparent index must be in use, yet not by every pixel, or the picture would be
        // invisible.
        EXPECT_NE(std::count(f.pixels.begin(), f.pixels.end(), f.transparentIndex), 0);
        EXPECT_NE(std::count(f.pixels.begin(), f.pixels.end(), f.transparentIndex),
                  static_cast<long>(f.pixels.size()));
    } else {
        EXPECT_EQ(f.transparentIndex, -1);
    }

    TGIFImage ours;
    std::vector<std::string> warnings;
    ours.OnWarning = [&](TObject*, TGIFSeverity, const std::string& m) { warnings.push_back(m); };
    // Back to the first byte, so our reader sees the same whole file that giflib decoded.
    stream.SetPosition(0);
    ours.LoadFromStream(stream);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(ours.Images().Count(), 1);
    EXPECT_EQ(ours.Images().SubImages(0).Data(), f.pixels);
    EXPECT_EQ(GIFArtwork(a.file), stream.Bytes()) << "the program holds the same bytes";
}

INSTANTIATE_TEST_SUITE_P(Files, GIFArtworkFile,
                         ::testing::Values(Artwork{"banner.gif", 465, 78, 256, true, false},
                                           Artwork{"band_left.gif", 177, 33, 128, true, false},
                                           Artwork{"band_right.gif", 177, 33, 128, false, false},
                                           Artwork{"about.gif", 96, 96, 256, true, true}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "banner.gif" is cut to "banner".
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });
