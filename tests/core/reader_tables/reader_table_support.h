#pragma once
// What the reader tables share: a scratch folder per test, the converter
// run on a fixture, its output read back by an independent decoder, and
// pictures compared with a stated tolerance.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/registry/picture_formats.h"
#include "picture_fixtures.h"
#include "reference_decoders.h"

namespace corvelane::tables {

using fixtures::Bytes;
using fixtures::Picture;
using fixtures::Rgba;
using fixtures::RunResult;
using fixtures::Tags;

// A fresh scratch folder per test, removed afterwards.
class Scratch {
public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() / ("corvelane-tables-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        fixtures::WriteFile(File(name), bytes);
        return File(name);
    }

private:
    std::filesystem::path path_;
};

inline RunResult Convert(const std::vector<std::string>& args) {
    return fixtures::RunProgram(CORVELANE_CONVERT_PROGRAM, args);
}

// An independent decoder's picture of an output file, opaque.
inline Picture Decoded(const exporttest::RGBImage& image) {
    Picture p;
    p.width = image.width;
    p.height = image.height;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        p.pixels.push_back({image.rgb[i], image.rgb[i + 1], image.rgb[i + 2], 255});
    return p;
}
inline Picture DecodedPNG(const std::string& path) {
    return Decoded(exporttest::DecodePNG(path));
}

// The picture's pixels in TBitmap's colour order (red in the low byte).
inline std::uint32_t ColourOf(const Rgba& c) {
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16;
}

// The largest difference of a colour sample between the two pictures, at
// every pixel or, with `step`, at the centre of each step × step block
// (where lossy encoders keep a solid block's colour); a size that differs
// fails.
inline int LargestDifference(const Picture& want, const Picture& got, int step = 1) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    if (got.width != want.width || got.height != want.height) return 256;
    int largest = 0;
    for (int y = step / 2; y < want.height; y += step)
        for (int x = step / 2; x < want.width; x += step) {
            const Rgba &a = want.At(x, y), &b = got.At(x, y);
            for (int d : {a.r - b.r, a.g - b.g, a.b - b.b})
                largest = std::max(largest, std::abs(d));
        }
    return largest;
}

// Twelve colours far apart, so that each block of a 4 × 3 grid stays itself
// through a lossy encoder and the grid's eight orientations all differ.
inline const std::vector<Rgba> kTwelveColours = {
    {230, 30, 30},  {30, 200, 40}, {40, 50, 220},  {240, 220, 30}, {30, 210, 220},  {220, 40, 210},
    {250, 250, 250}, {20, 20, 20},  {250, 140, 20}, {130, 70, 20},  {120, 120, 250}, {140, 140, 140}};
constexpr int kGridBlock = 4;
// The 16 × 12 picture of those colours.
inline Picture Grid() {
    return fixtures::Blocks(4, 3, kGridBlock, kTwelveColours);
}

// The makers whose last arguments have defaults, as rows take them (a
// picture and its tags).
inline Bytes TiffFile(const Picture& p, const Tags& t) {
    return fixtures::TIFF(p, t);
}
inline Bytes BigEndianTiffFile(const Picture& p, const Tags& t) {
    return fixtures::TIFF(p, t, true);
}
inline Bytes PsdFile(const Picture& p, const Tags& t) {
    return fixtures::PSD(p, t);
}
inline Bytes HeicFile(const Picture& p, const Tags& t) {
    return fixtures::HEIF(p, t, fixtures::HeifCodec::HEVC);
}
inline Bytes AvifFile(const Picture& p, const Tags& t) {
    return fixtures::HEIF(p, t, fixtures::HeifCodec::AV1);
}
inline Bytes JxlFile(const Picture& p, const Tags& t) {
    return fixtures::JXL(p, t);
}

// The makers of formats without tags, as rows take them.
template <Bytes (*Make)(const Picture&)> Bytes Plain(const Picture& p, const Tags&) {
    return Make(p);
}

// Table rows print as their names.
template <class Row> void PrintRowName(const Row& row, std::ostream* os) {
    *os << row.name;
}

// A picture's opaque colours as a test message shows them.
inline std::string Show(const Rgba& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

} // namespace corvelane::tables
