// The fixture makers' files read back by decoders that are not ours:
// libtiff, libpng, giflib and the export tests' decoders of BMP, TGA and PCX.

#include "reader_table_support.h"

namespace corvelane::tables {
namespace {

TEST(PictureFixtures, HandWrittenAndLibraryFilesDecodeToTheirPictureElsewhere) {
    const Scratch dir;
    Picture p = fixtures::Noise(13, 7);
    struct Case {
        const char* name;
        Bytes bytes;
        exporttest::RGBImage (*decode)(const std::string&);
    };
    const Case cases[] = {
        {"tif", fixtures::TIFF(p), exporttest::DecodeTIFF},
        {"tif", fixtures::TIFF(p, {1, fixtures::RommProfile()}, true), exporttest::DecodeTIFF},
        {"png", fixtures::PNG(p, {6, fixtures::RommProfile()}), exporttest::DecodePNG},
        {"bmp", fixtures::BMP(p), exporttest::DecodeBMP},
        {"tga", fixtures::TGA(p), exporttest::DecodeTGA},
        {"pcx", fixtures::PCX(p), exporttest::DecodePCX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write(std::string("f.") + c.name, c.bytes);
        EXPECT_EQ(LargestDifference(p, Decoded(c.decode(file))), 0);
    }
    const Picture few = fixtures::Noise(13, 7, 2, 4);
    EXPECT_EQ(LargestDifference(few, Decoded(exporttest::DecodeGIF(dir.Write("f.gif", fixtures::GIF(few))))), 0);
}

} // namespace
} // namespace corvelane::tables
