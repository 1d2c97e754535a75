// TMetafile: the fixtures made by tests/data/metafile/make_metafiles.py, the
// public metafiles of ../shared/testdata/metafiles, broken files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/metafile/metafile.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"
#include "tests/required_in_ci.h"

namespace corvelane::test {
namespace {

namespace fs = std::filesystem;

// Fixtures under the first directory are read without a check; the tests that need either shared
// directory ask for it through CORVELANE_REQUIRE_IN_CI before they open a file there.
const fs::path kFixtures = fs::path(CORVELANE_TESTDATA_DIR) / "metafile";
const fs::path kShared = fs::path(CORVELANE_SHARED_TESTDATA_DIR) / "metafiles";
const fs::path kHard = fs::path(CORVELANE_SHARED_TESTDATA_DIR) / "hard-inputs";

// Stops at the first pixel that is not white. An all-white or zero-sized picture gives false, and
// true says that something was drawn, not that it is right.
bool DrawsSomething(const TBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.PixelColor(x, y) != clWhite) return true;
    return false;
}

// The fixtures: a red rectangle (8, 8)-(40, 32) and a blue one (44, 20)-(60, 44) on white, 64 x 48.
TEST(Metafile, EnhancedFixtureDrawsItsRectanglesAtTheFramesSize) {
    TMetafile m;
    LoadBytes(m, ReadFileBytes(kFixtures / "rect.emf"));
    EXPECT_TRUE(m.Enhanced());
    ASSERT_EQ(m.Width(), 64);
    ASSERT_EQ(m.Height(), 48);
    EXPECT_EQ(m.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
    // The probes sit just inside the corners, as right and bottom edges are exclusive: red fills x
    // 8 to 39 and y 8 to 31, so (39, 31) is its last pixel. (42, 10) lies in the gap between the
    // rectangles and (50, 16) above the blue one.
    const struct {
        int x, y;
        TColor colour;
    } probes[] = {{9, 9, clRed},   {39, 31, clRed},  {24, 20, clRed},  {45, 21, clBlue},  {59, 43, clBlue},
                  {2, 2, clWhite}, {62, 2, clWhite}, {2, 45, clWhite}, {42, 10, clWhite}, {50, 16, clWhite}};
    for (const auto& p : probes)
        EXPECT_EQ(m.Bitmap().PixelColor(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST(Metafile, WindowsFixtureTakesThePlaceableSizeAndFillsItWithWhatItDraws) {
    TMetafile m;
    LoadBytes(m, ReadFileBytes(kFixtures / "rect.wmf"));
    EXPECT_FALSE(m.Enhanced());
    ASSERT_EQ(m.Width(), 64); // 64 x 48 units at 96 units an inch
    ASSERT_EQ(m.Height(), 48);
    const TBitmap& b = m.Bitmap();
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    // libwmf maps the drawn extent, (8, 8)-(60, 44), onto the whole picture.
    EXPECT_EQ(b.PixelColor(1, 1), clRed);
    // The drawn 52 x 36 units stretch to 64 x 48 pixels. Red then ends near x = 32 * 64 / 52 = 39
    // and y = 32, and blue starts near x = 36 * 64 / 52 = 44 and y = 16, which leaves the top
    // right and bottom left corners white.
    EXPECT_EQ(b.PixelColor(62, 46), clBlue);
    EXPECT_EQ(b.PixelColor(62, 1), clWhite);
    EXPECT_EQ(b.PixelColor(1, 46), clWhite);

    // Without the placeable header libwmf takes a size of its own; it still draws.
    TMetafile bare;
    LoadBytes(bare, ReadFileBytes(kFixtures / "rect_bare.wmf"));
    EXPECT_GT(bare.Width(), 0);
    EXPECT_TRUE(DrawsSomething(bare.Bitmap()));
}

TEST(Metafile, KindComesFromTheContentAndSavingKeepsTheBytes) {
    ScratchDir dir;
    const std::vector<std::uint8_t> emf = ReadFileBytes(kFixtures / "rect.emf");
    WriteFileBytes(dir.File("named-wrong.wmf"), emf);
    TMetafile m;
    m.LoadFromFile(dir.File("named-wrong.wmf"));
    EXPECT_TRUE(m.Enhanced());
    // Equal to the last byte, so saving must write out the loaded file and not a new encoding of
    // the drawn picture.
    EXPECT_EQ(SaveToBytes(m), emf);

    TMetafile copy;
    copy.Assign(&m);
    EXPECT_EQ(SaveToBytes(copy), emf);
    EXPECT_EQ(copy.Bitmap().PixelColor(24, 20), clRed);
    TBitmap bitmap;
    // Assigned to a plain bitmap, the metafile gives its drawn pixels; (50, 30) is inside the blue
    // rectangle.
    bitmap.Assign(&m);
    EXPECT_EQ(bitmap.Width(), 64);
    EXPECT_EQ(bitmap.PixelColor(50, 30), clBlue);
}

TEST(Metafile, ANewWidthPlaysTheMetafileAgainAtThatSize) {
    TMetafile m;
    LoadBytes(m, ReadFileBytes(kFixtures / "rect.emf"));
    m.SetWidth(128);
    m.SetHeight(96);
    ASSERT_EQ(m.Width(), 128);
    ASSERT_EQ(m.Height(), 96);
    // Twice the size doubles each coordinate: (48, 40) is (24, 20) of the fixture, (100, 60) is
    // (50, 30) and (4, 90) is (2, 45).
    EXPECT_EQ(m.Bitmap().PixelColor(48, 40), clRed);
    EXPECT_EQ(m.Bitmap().PixelColor(100, 60), clBlue);
    EXPECT_EQ(m.Bitmap().PixelColor(4, 90), clWhite);
}

TEST(Metafile, BrokenFilesFailWithTheMetafileMessage) {
    const std::vector<std::uint8_t> wmf = ReadFileBytes(kFixtures / "rect.wmf");
    const std::vector<std::uint8_t> emf = ReadFileBytes(kFixtures / "rect.emf");
    // Both helpers take the vector by value, so each case damages a copy of its own and the
    // fixture stays whole for the next one.
    auto cut = [](std::vector<std::uint8_t> d, std::size_t n) {
        d.resize(n);
        return d;
    };
    auto patched = [](std::vector<std::uint8_t> d, std::size_t at, std::uint8_t v) {
        d.at(at) = v;
        return d;
    };
    // The placeable header takes 22 bytes and the standard one 18, so the first WMF record starts
    // at 40 with its size in 16-bit words. 0x7F in that size's third byte makes it at least
    // 0x7F0000 words, over 16 million bytes. In the EMF the second record starts at 88 with its
    // type, and its size follows at 92: 0x10 in the third byte means a megabyte or more, and a low
    // byte of 13 makes the size odd.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a metafile", std::vector<std::uint8_t>(200, 'x')},
        {"wmf cut in its header", cut(wmf, 30)},
        {"wmf without its end record", cut(wmf, wmf.size() - 6)},
        {"wmf record longer than the file", patched(wmf, 22 + 18 + 2, 0x7F)},
        {"emf header only", cut(emf, 88)},
        {"emf record longer than the file", patched(emf, 88 + 6, 0x10)},
        {"emf record size not a multiple of 4", patched(emf, 88 + 4, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        EXPECT_RAISES(LoadBytes(m, c.bytes), EInvalidGraphic, metafile_msg::Invalid);
        // A failed load must leave nothing half read behind in the object.
        EXPECT_TRUE(m.Empty());
    }
}

TEST(Metafile, ASizeBeyondTheGuardIsRefusedBeforePlaying) {
    // A placeable box of 30000 x 30000 units at 1 unit an inch: 2.88 million pixels a side.
    std::vector<std::uint8_t> wmf = ReadFileBytes(kFixtures / "rect.wmf");
    // Each value is stored low byte first: 0x30, 0x75 is 0x7530, or 30000, for the right and the
    // bottom edge, and 1, 0 is one unit an inch.
    wmf[10] = 0x30, wmf[11] = 0x75, wmf[12] = 0x30, wmf[13] = 0x75, wmf[14] = 1, wmf[15] = 0;
    std::uint16_t sum = 0;
    // The word at 20 is the XOR of the ten words before it. It has to match the patched box, or
    // the file could be refused for its checksum and never reach the size guard.
    for (int i = 0; i < 20; i += 2)
        sum ^= LE16(wmf, i);
    wmf[20] = std::uint8_t(sum), wmf[21] = std::uint8_t(sum >> 8);
    TMetafile m;
    EXPECT_THROW(LoadBytes(m, wmf), EOutOfMemory);
}

class SharedMetafiles : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes before Files, whose directory_iterator throws when the folder does not exist.
        CORVELANE_REQUIRE_IN_CI(fs::is_directory(kShared),
                                "no " << kShared << ": the public metafiles are absent");
    }
    // The extension must match exactly, dot and case included, so "A.WMF" is passed over for
    // ".wmf". A directory iterator gives no fixed order; sorting makes each run take the files in
    // the same one.
    static std::vector<fs::path> Files(const char* folder, const char* extension) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(kShared / folder))
            if (e.path().extension() == extension) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SharedMetafiles, EveryWindowsMetafileOpensAtItsPlaceableSizeAndDraws) {
    const auto files = Files("wmf", ".wmf");
    // Without a minimum, an empty folder would let the loop below pass without opening a file.
    ASSERT_GE(files.size(), 10u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const std::vector<std::uint8_t> bytes = ReadFileBytes(f);
        TMetafile m;
        ASSERT_NO_THROW(LoadBytes(m, bytes));
        EXPECT_TRUE(DrawsSomething(m.Bitmap()));
        if (LE32(bytes, 0) == 0x9AC6CDD7) {
            // The box in units, and units per inch, give the size at 96 pixels an inch.
            const auto s16 = [&](std::size_t at) { return int(std::int16_t(LE16(bytes, at))); };
            // A double, so that the divisions below keep their fraction: 1000 units at 1440 an
            // inch are 66.67 pixels, and the tolerance of 1.0 accepts 66 as well as 67. The edges
            // are read as signed because a box may start left of or above zero.
            const double inch = LE16(bytes, 14);
            EXPECT_NEAR(m.Width(), (s16(10) - s16(6)) * 96 / inch, 1.0);
            EXPECT_NEAR(m.Height(), (s16(12) - s16(8)) * 96 / inch, 1.0);
        } else {
            EXPECT_GT(m.Width(), 0);
            EXPECT_GT(m.Height(), 0);
        }
    }
}

TEST_F(SharedMetafiles, EnhancedMetafilesOpenAtTheirFramesSizeAndCorruptOnesFailCleanly) {
    const auto files = Files("emf", ".emf");
    ASSERT_GE(files.size(), 10u);
    int corrupt = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const std::vector<std::uint8_t> bytes = ReadFileBytes(f);
        TMetafile m;
        // Searching backwards from position 0 can match just at the start of the name, so this
        // asks whether the name begins with the prefix.
        if (f.filename().string().rfind("bad_corrupted_", 0) == 0) {
            ++corrupt;
            EXPECT_RAISES(LoadBytes(m, bytes), EInvalidGraphic, metafile_msg::Invalid);
            continue;
        }
        ASSERT_NO_THROW(LoadBytes(m, bytes));
        // The frame, in hundredths of a millimetre and inclusive, at 96 pixels an inch.
        const auto s32 = [&](std::size_t at) { return double(std::int32_t(LE32(bytes, at))); };
        // Edges 0 and 2539 span 2540 hundredths, one inch, hence 96 pixels; without the + 1 the
        // inclusive last step would be lost. The values become doubles before the subtraction, so
        // extreme edges cannot overflow.
        EXPECT_NEAR(m.Width(), (s32(32) - s32(24) + 1) * 96 / 2540, 1.0);
        EXPECT_NEAR(m.Height(), (s32(36) - s32(28) + 1) * 96 / 2540, 1.0);
        EXPECT_TRUE(DrawsSomething(m.Bitmap()));
    }
    // Shows that the branch for corrupt files really ran, and for the whole expected set.
    EXPECT_EQ(corrupt, 5);
}

// Files that crashed libwmf or drew for minutes fail alone, each with its
// reason; the one that fits its picture's allowance converts.
TEST(HardMetafiles, EachEndsWithItsResultInsideTheGuard) {
    CORVELANE_REQUIRE_IN_CI(fs::is_directory(kHard), "no " << kHard);
    enum Result { Converts, Broken, TooLong };
    // Width and height are read for Converts alone; the zeros of the other rows are never
    // compared.
    const struct {
        const char* file;
        Result result;
        int width, height;
    } cases[] = {
        {"crash_wmf_text_bbox.wmf", Broken, 0, 0},
        {"crash_wmf_font_width_bitflip.wmf", Broken, 0, 0},
        {"hang_wmf_82bytes.wmf", TooLong, 0, 0},
        {"wmf_wide_pen_10_lines.wmf", TooLong, 0, 0},
        {"emf_100000_lineto.emf", Converts, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Taken before the file is read, so the limit at the end covers reading, loading and the
        // checks of this case. A steady clock does not jump when the system time is set.
        const auto started = std::chrono::steady_clock::now();
        TMetafile m;
        const std::vector<std::uint8_t> bytes = ReadFileBytes(kHard / c.file);
        if (c.result == Converts) {
            ASSERT_NO_THROW(LoadBytes(m, bytes));
            EXPECT_EQ(m.Width(), c.width);
            EXPECT_EQ(m.Height(), c.height);
            EXPECT_TRUE(DrawsSomething(m.Bitmap()));
        } else {
            EXPECT_RAISES(LoadBytes(m, bytes), EInvalidGraphic,
                          c.result == Broken ? metafile_msg::Invalid : metafile_msg::TooLong);
            EXPECT_TRUE(m.Empty());
        }
        // A hang guard, far above what each takes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

// The same lines three times over: more records than its picture
// allows (1000 x 1000), refused before any is drawn.
TEST(HardMetafiles, AnEnhancedMetafileOfTooManyRecordsIsTooLongToDraw) {
    CORVELANE_REQUIRE_IN_CI(fs::is_directory(kHard), "no " << kHard);
    const std::vector<std::uint8_t> lines = ReadFileBytes(kHard / "emf_100000_lineto.emf");
    const std::size_t header = LE32(lines, 4), end = lines.size() - 20; // the end-of-file record is 20 bytes
    ASSERT_EQ(LE32(lines, end), 14u);
    // One header, three runs of the drawing records, one end record. The header is copied
    // unchanged, so the counts it states are still those of a single run.
    std::vector<std::uint8_t> more(lines.begin(), lines.begin() + std::ptrdiff_t(header));
    for (int i = 0; i < 3; ++i)
        more.insert(more.end(), lines.begin() + std::ptrdiff_t(header), lines.begin() + std::ptrdiff_t(end));
    more.insert(more.end(), lines.begin() + std::ptrdiff_t(end), lines.end());
    TMetafile m;
    EXPECT_RAISES(LoadBytes(m, more), EInvalidGraphic, metafile_msg::TooLong);
}

TEST(MetafilePlayer, APlayerPastItsClockIsTooLongAndAMissingOneIsNamed) {
    const std::vector<std::uint8_t> wmf = ReadFileBytes(kFixtures / "rect.wmf");
    {
        // The limits outlive this call and apply to later loads, so the block ends by setting
        // default ones again; the last load of this test depends on that.
        detail::SetPlayerLimitsForTesting({1, 1e-6});
        TMetafile m;
        EXPECT_RAISES(LoadBytes(m, wmf), EInvalidGraphic, metafile_msg::TooLong);
        detail::SetPlayerLimitsForTesting({});
    }
    const std::string missing = "/nonexistent/corvelane-metafile-player";
    ::setenv("CORVELANE_METAFILE_PLAYER", missing.c_str(), 1);
    TMetafile m;
    // Caught by hand because the code and the arguments are checked too. ADD_FAILURE does not
    // leave the test, so the variable is still unset after a load that wrongly succeeds.
    try {
        LoadBytes(m, wmf);
        ADD_FAILURE() << "played without a player";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Code(), TMessageCode::MetafilePlayerMissing);
        EXPECT_EQ(e.Arguments(), std::vector<std::string>{missing});
    }
    ::unsetenv("CORVELANE_METAFILE_PLAYER");
    // And with its player back, the same file plays.
    ASSERT_NO_THROW(LoadBytes(m, wmf));
    // The same object loads after its failure, so a failed attempt must not spoil it for the next.
    EXPECT_EQ(m.Width(), 64);
}

} // namespace
} // namespace corvelane::test
