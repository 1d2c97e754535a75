// Reading SGI image files: the public suite against its reference
// renderings, files the test writes itself (verbatim and run-length, 1 to 4
// channels, 8 and 16 bits) and broken files.

#include <gtest/gtest.h>

#include <filesystem>

#include "file_bytes.h"
#include "formats/sgi/sgi_graphic.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"
#include "suite_compare.h"
#include "tests/required_in_ci.h"

namespace corvelane::test {
namespace {

// Checks the SGI reader against reference pictures, against small files built in memory and
// against damaged ones. An SgiSpec holds the header fields and the samples, MakeSgi writes them
// verbatim or run-length coded, and the tests load the bytes and compare pixels, format and alpha.
// Samples are listed from the bottom row up, as the file stores them, so the last row of a plane
// in a spec is row 0 of the loaded picture. The damaged files come from one good file and rely on
// the byte offsets MakeSgi produces.
const std::filesystem::path kSgiSuite = std::filesystem::path(CORVELANE_SHARED_TESTDATA_DIR) / "sgi";

TEST(SgiReader, SuiteMatchesItsReferences) {
    CORVELANE_REQUIRE_IN_CI(std::filesystem::exists(kSgiSuite), "no SGI suite at " << kSgiSuite);
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSgiSuite)) {
        if (entry.path().extension() == ".png") continue;
        auto reference = entry.path();
        reference.replace_extension(".png");
        if (!std::filesystem::exists(reference)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        TSGIGraphic g;
        g.LoadFromFile(entry.path().string());
        const ReferenceImage expected = ReadReferencePng(reference);
        ASSERT_EQ(g.Width(), expected.width);
        ASSERT_EQ(g.Height(), expected.height);
        const Difference d = CompareWithReference(g, expected, 0);
        EXPECT_EQ(d.differ, 0) << "largest difference " << d.largest;
        // Where the file has alpha, it is the reference's alpha.
        if (g.PixelFormat() == TPixelFormat::pf32bit) {
            int wrongAlpha = 0;
            for (int y = 0; y < g.Height(); ++y)
                for (int x = 0; x < g.Width(); ++x)
                    wrongAlpha += g.ScanLine(y)[4 * x + 3] != expected.At(x, y)[3];
            EXPECT_EQ(wrongAlpha, 0);
        }
        ++compared;
    }
    EXPECT_GE(compared, 6);
}

// ---------------------------------------------------------------------------
// Files written by the test

struct SgiSpec {
    // The specs below are filled by position: run-length flag, bytes per sample, dimension, width,
    // height, channels, samples. The dimensions are written to the header as given and are not
    // checked against the samples, which lets a test make them disagree.
    bool rle = false;
    int bpc = 1;
    int dimension = 3;
    int width = 1, height = 1, channels = 1;
    // samples[c][y][x], y counted from the bottom as the file stores rows
    std::vector<std::vector<std::vector<unsigned>>> samples;
};

std::vector<std::uint8_t> MakeSgi(const SgiSpec& s) {
    std::vector<std::uint8_t> d;
    // The magic number 474 is 0x01DA, so its low byte at offset 1 is 0xDA. Storage follows at
    // offset 2, bytes per sample at 3, dimension at 4 and width at 6, which are the places
    // BrokenFilesFail patches.
    PutBE(d, 474, 2);
    d.push_back(s.rle ? 1 : 0);
    d.push_back(static_cast<std::uint8_t>(s.bpc));
    PutBE(d, s.dimension, 2);
    PutBE(d, s.width, 2);
    PutBE(d, s.height, 2);
    PutBE(d, s.channels, 2);
    PutBE(d, 0, 4);
    PutBE(d, s.bpc == 1 ? 255 : 65535, 4);
    // The header is exactly 512 bytes. Zero filling leaves the colour-map field at 0x68 as 0, for
    // an ordinary picture.
    d.resize(512, 0);
    // Verbatim files hold one whole channel after the other, not the channels of a pixel side by
    // side.
    if (!s.rle) {
        for (const auto& plane : s.samples)
            for (const auto& row : plane)
                for (unsigned v : row)
                    PutBE(d, v, s.bpc);
        return d;
    }
    // Runs of equal samples, a literal packet for the others, then the end mark.
    std::vector<std::vector<std::uint8_t>> rows;
    for (const auto& plane : s.samples)
        for (const auto& row : plane) {
            std::vector<std::uint8_t> e;
            for (std::size_t x = 0; x < row.size();) {
                std::size_t n = 1;
                // A run stops at 127, because the count has seven bits and the eighth marks a
                // literal packet.
                while (x + n < row.size() && row[x + n] == row[x] && n < 127)
                    ++n;
                // Two or more equal samples become a count and one value; a single sample becomes
                // a literal packet of one. So {8, 8, 7} is written as 02 08 81 07 00. With two
                // bytes per sample the counts are two bytes wide as well.
                if (n > 1) {
                    PutBE(e, n, s.bpc);
                    PutBE(e, row[x], s.bpc);
                } else {
                    PutBE(e, 0x80 | 1, s.bpc);
                    PutBE(e, row[x], s.bpc);
                }
                x += n;
            }
            // A count of 0 ends the row.
            PutBE(e, 0, s.bpc);
            rows.push_back(e);
        }
    // Two tables of 4-byte entries, offsets and then lengths, stand between header and data, 8
    // bytes for each row of each channel. Offsets count from the start of the file: with three
    // rows the data begins at 512 + 24 = 536.
    std::size_t at = 512 + rows.size() * 8;
    for (const auto& r : rows) {
        PutBE(d, at, 4);
        at += r.size();
    }
    for (const auto& r : rows)
        PutBE(d, r.size(), 4);
    for (const auto& r : rows)
        d.insert(d.end(), r.begin(), r.end());
    return d;
}

TEST(SgiReader, ReadsEveryLayout) {
    // Two rows of three pixels; the file's first row is the picture's bottom row.
    const struct {
        const char* name;
        // In the first case {false, 1, 2, 3, 2, 1} means verbatim, one byte per sample, dimension
        // 2, 3 by 2 pixels and one channel.
        SgiSpec spec;
        TPixelFormat format;
        std::vector<TColor> top, bottom;
        std::vector<std::uint8_t> topAlpha;
    } cases[] = {
        {"grey verbatim",
         {false, 1, 2, 3, 2, 1, {{{1, 2, 3}, {40, 50, 60}}}},
         TPixelFormat::pf8bit,
         {RGB(40, 40, 40), RGB(50, 50, 50), RGB(60, 60, 60)},
         {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)},
         {}},
        {"RGB run-length",
         {true, 1, 3, 3, 2, 3, {{{9, 9, 9}, {1, 2, 3}}, {{8, 8, 7}, {4, 5, 6}}, {{0, 0, 0}, {7, 8, 9}}}},
         TPixelFormat::pf24bit,
         {RGB(1, 4, 7), RGB(2, 5, 8), RGB(3, 6, 9)},
         {RGB(9, 8, 0), RGB(9, 8, 0), RGB(9, 7, 0)},
         {}},
        {"RGBA 16-bit run-length",
         {true,
          2,
          3,
          3,
          2,
          4,
          {{{0, 0, 0}, {0xFFFF, 0, 0}},
           {{0, 0, 0}, {0, 0xFFFF, 0}},
           {{0, 0, 0}, {0, 0, 0x8000}},
           {{0, 0, 0}, {0xFFFF, 0x8000, 0}}}},
         TPixelFormat::pf32bit,
         {clRed, clLime, RGB(0, 0, 128)},
         {clBlack, clBlack, clBlack},
         {255, 128, 0}},
        {"grey and alpha, 16-bit verbatim",
         {false, 2, 3, 3, 2, 2, {{{0, 0, 0}, {0x1000, 0x2000, 0x3000}}, {{0, 0, 0}, {0xFFFF, 0, 0xFFFF}}}},
         TPixelFormat::pf32bit,
         {RGB(16, 16, 16), RGB(32, 32, 32), RGB(48, 48, 48)},
         {clBlack, clBlack, clBlack},
         {255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSGIGraphic g;
        LoadBytes(g, MakeSgi(c.spec));
        EXPECT_EQ(g.PixelFormat(), c.format);
        ASSERT_EQ(g.Width(), 3);
        ASSERT_EQ(g.Height(), 2);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(g.PixelColor(x, 0), c.top[std::size_t(x)]) << "top " << x;
            EXPECT_EQ(g.PixelColor(x, 1), c.bottom[std::size_t(x)]) << "bottom " << x;
            // Layouts without alpha leave topAlpha empty, since their scan lines have no fourth
            // byte to compare.
            if (!c.topAlpha.empty()) {
                EXPECT_EQ(g.ScanLine(0)[4 * x + 3], c.topAlpha[std::size_t(x)]) << x;
            }
        }
    }
}

// The header claims 9 rows and 3 channels while the data holds 4 samples. A reader that believed
// those fields would want 4 * 9 * 3 = 108 bytes and refuse the file.
TEST(SgiReader, OneDimensionalFileIsOneRow) {
    // Dimension 1 ignores the height and channel fields.
    SgiSpec s{false, 1, 1, 4, 9, 3, {{{10, 20, 30, 40}}}};
    TSGIGraphic g;
    LoadBytes(g, MakeSgi(s));
    ASSERT_EQ(g.Height(), 1);
    EXPECT_EQ(g.PixelColor(3, 0), RGB(40, 40, 40));
}

TEST(SgiReader, BrokenFilesFail) {
    // Three channels of one row, each row packed into 5 bytes such as 81 01 81 02 00. The file is
    // 512 + 24 + 15 = 551 bytes long, with row offsets 536, 541 and 546.
    const SgiSpec good{true, 1, 3, 2, 1, 3, {{{1, 2}}, {{3, 4}}, {{5, 6}}}};
    const std::vector<std::uint8_t> base = MakeSgi(good);
    // Works on a copy, so the cases do not affect each other. At 512 the first row offset turns
    // from 0x00000218 into 0x7F000218, and 0x6B is the low byte of the colour-map field.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> d = base;
        d[at] = value;
        return d;
    };
    ExpectEachFails<TSGIGraphic>(
        {
            {"empty", {}},
            {"header only in part", std::vector<std::uint8_t>(base.begin(), base.begin() + 100)},
            {"other magic", patched(1, 0xDB)},
            {"storage 2", patched(2, 2)},
            {"3 bytes a sample", patched(3, 3)},
            {"dimension 4", patched(5, 4)},
            {"no width",
             [&] {
                 // The width is two bytes, 00 02, and both must be 0 for a width of 0.
                 auto d = patched(6, 0);
                 d[7] = 0;
                 return d;
             }()},
            {"colour-map file", patched(0x6B, 3)},
            {"row offset past the end", patched(512, 0x7F)},
            {"row tables cut off", std::vector<std::uint8_t>(base.begin(), base.begin() + 520)},
            {"verbatim planes cut short",
             [&] {
                 // Written verbatim, the three channels take 6 bytes after the header; removing
                 // one leaves the last channel incomplete.
                 SgiSpec s = good;
                 s.rle = false;
                 auto d = MakeSgi(s);
                 d.pop_back();
                 return d;
             }()},
        },
        sgi_msg::Invalid);
}

} // namespace
} // namespace corvelane::test
