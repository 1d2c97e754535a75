// Reading RLA, old Autodesk Animator, Photo CD and Dr. Halo pictures from
// files the test writes itself, and broken ones.

#include <gtest/gtest.h>

#include <cstring>

#include "file_bytes.h"
#include "formats/autodesk/autodesk_graphic.h"
#include "formats/cut/cut_graphic.h"
#include "formats/pcd/pcd_graphic.h"
#include "formats/rla/rla_graphic.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

// Overwrites two bytes in place, high byte first, so the vector must already reach at + 1. Only
// the low 16 bits of v survive: 0xFFFE is stored as FF FE.
void SetBE16(std::vector<std::uint8_t>& d, std::size_t at, unsigned v) {
    d[at] = static_cast<std::uint8_t>(v >> 8);
    d[at + 1] = static_cast<std::uint8_t>(v);
}

// ---------------------------------------------------------------------------
// RLA

struct RlaSpec {
    // The tests fill this struct by position (width, height, colours, mattes, bits, storage,
    // channels), so reordering the fields would silently change what every case means.
    int width = 1, height = 1;
    int colours = 3, mattes = 0, bits = 8, storage = 0;
    // channels[c][y] for c over colours then mattes, y from the bottom: the
    // decoded bytes of the row (two a sample at 16 bits)
    std::vector<std::vector<std::vector<std::uint8_t>>> channels;
};

// Runs of two or more equal bytes as run packets, others one literal each.
std::vector<std::uint8_t> RlaRuns(const std::vector<std::uint8_t>& bytes) {
    // Longest run first at each position: {5, 5, 5} becomes 02 05, and {1, 2, 3} becomes FF 01 FF
    // 02 FF 03. An empty row gives no packets.
    std::vector<std::uint8_t> e;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = 1;
        // The cap of 128 keeps the stored n - 1 at 127 or less; a larger byte would read as a
        // negative count, which marks literals.
        while (i + n < bytes.size() && bytes[i + n] == bytes[i] && n < 128)
            ++n;
        if (n > 1) {
            e.push_back(static_cast<std::uint8_t>(n - 1));
            e.push_back(bytes[i]);
        } else {
            e.push_back(0xFF); // -1: one literal byte
            e.push_back(bytes[i]);
        }
        i += n;
    }
    return e;
}

// Lays out a 740-byte header, a table of one 4-byte offset per row, then for each row its channels
// in turn, each behind a 2-byte length. The rows are encoded first because the offsets depend on
// their packed sizes. Each channel in the spec must hold height rows.
std::vector<std::uint8_t> MakeRla(const RlaSpec& s) {
    std::vector<std::uint8_t> d(740, 0);
    // Window and active window: columns 10 .. 10 + width - 1, rows 0 .. height - 1.
    for (std::size_t at : {std::size_t(0), std::size_t(8)}) {
        // Columns start at 10 rather than 0, so a reader that took the right edge for the width
        // would fail: width 3 is stored as 10 and 12.
        SetBE16(d, at, 10);
        SetBE16(d, at + 2, unsigned(10 + s.width - 1));
        SetBE16(d, at + 4, 0);
        SetBE16(d, at + 6, unsigned(s.height - 1));
    }
    SetBE16(d, 0x12, unsigned(s.storage));
    SetBE16(d, 0x14, unsigned(s.colours));
    SetBE16(d, 0x16, unsigned(s.mattes));
    SetBE16(d, 0x1A, 0xFFFE);
    SetBE16(d, 0x292, unsigned(s.bits));
    SetBE16(d, 0x296, unsigned(s.bits));
    std::vector<std::uint8_t> rows;
    std::vector<std::size_t> offsets;
    // Offsets count from the start of the file, so they must skip the header and the table: with
    // two rows the first one is at 740 + 8 = 748.
    const std::size_t first = 740 + std::size_t(s.height) * 4;
    for (int y = 0; y < s.height; ++y) {
        // Taken before the row's channels are appended, so it points at the length of the first
        // channel. In the "RGB" case row 0 packs to 4 + 4 + 6 = 14 bytes, which puts row 1 at 762.
        offsets.push_back(first + rows.size());
        for (const auto& channel : s.channels) {
            const std::vector<std::uint8_t> e = RlaRuns(channel[std::size_t(y)]);
            // The length is that of the packed bytes, not of the decoded row.
            PutBE(rows, e.size(), 2);
            rows.insert(rows.end(), e.begin(), e.end());
        }
    }
    // d still ends at byte 740 here, so the table lands right behind the header; BrokenFilesFail
    // relies on that when it patches byte 740.
    for (std::size_t o : offsets)
        PutBE(d, o, 4);
    d.insert(d.end(), rows.begin(), rows.end());
    return d;
}

TEST(RlaReader, ReadsColourAndMatte) {
    // Channel rows run from the bottom, so row 0 of a spec is expected in `bottom`. One-row
    // pictures list the same colours twice. The 16-bit case shows samples scaled with rounding:
    // 0x8000 gives 128, and 0x0081 gives 129 / 257, about 0.502, hence 1 where the high byte alone
    // would give 0.
    const struct {
        const char* name;
        RlaSpec spec;
        TPixelFormat format;
        std::vector<TColor> top, bottom;
        std::vector<std::uint8_t> topAlpha;
    } cases[] = {
        {"RGB",
         {3, 2, 3, 0, 8, 0, {{{5, 5, 5}, {1, 2, 3}}, {{6, 6, 6}, {4, 5, 6}}, {{7, 7, 8}, {7, 8, 9}}}},
         TPixelFormat::pf24bit,
         {RGB(1, 4, 7), RGB(2, 5, 8), RGB(3, 6, 9)},
         {RGB(5, 6, 7), RGB(5, 6, 7), RGB(5, 6, 8)},
         {}},
        {"RGB with a matte",
         {2, 1, 3, 1, 8, 0, {{{200, 0}}, {{100, 0}}, {{50, 9}}, {{255, 0}}}},
         TPixelFormat::pf32bit,
         {RGB(200, 100, 50), RGB(0, 0, 9)},
         {RGB(200, 100, 50), RGB(0, 0, 9)},
         {255, 0}},
        {"16-bit samples",
         {2, 1, 3, 0, 16, 0, {{{0xFF, 0xFF, 0, 0}}, {{0x80, 0x00, 0, 0x81}}, {{0, 0, 0x7F, 0x7F}}}},
         TPixelFormat::pf24bit,
         {RGB(255, 128, 0), RGB(0, 1, 127)},
         {RGB(255, 128, 0), RGB(0, 1, 127)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRLAGraphic g;
        LoadBytes(g, MakeRla(c.spec));
        EXPECT_EQ(g.PixelFormat(), c.format);
        ASSERT_EQ(g.Width(), c.spec.width);
        ASSERT_EQ(g.Height(), c.spec.height);
        for (int x = 0; x < g.Width(); ++x) {
            EXPECT_EQ(g.PixelColor(x, 0), c.top[std::size_t(x)]) << "top " << x;
            EXPECT_EQ(g.PixelColor(x, g.Height() - 1), c.bottom[std::size_t(x)]) << "bottom " << x;
            // Only the matte case fills topAlpha; the others are 24-bit, where 4 * x + 3 would not
            // address an alpha byte.
            if (!c.topAlpha.empty()) {
                EXPECT_EQ(g.ScanLine(0)[4 * x + 3], c.topAlpha[std::size_t(x)]) << x;
            }
        }
    }
}

TEST(RlaReader, BrokenFilesFail) {
    const RlaSpec good{2, 1, 3, 0, 8, 0, {{{1, 2}}, {{3, 4}}, {{5, 6}}}};
    // Copies `good` before each change, so every broken file differs from a readable one only by
    // its own defect.
    auto with = [&](auto change) {
        RlaSpec s = good;
        change(s);
        return MakeRla(s);
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;
    } cases[] = {
        {"grey", with([](RlaSpec& s) {
             s.colours = 1;
             s.channels.resize(1);
         }),
         rla_msg::NotRgb},
        {"empty", {}, rla_msg::Invalid},
        {"header cut short", std::vector<std::uint8_t>(700, 0), rla_msg::Invalid},
        {"floating-point samples", with([](RlaSpec& s) { s.storage = 4; }), rla_msg::Invalid},
        {"12-bit samples", with([](RlaSpec& s) { s.bits = 12; }), rla_msg::Invalid},
        {"active window upside down",
         [&] {
             // The active window starts at byte 8, so 0x0C is its bottom row. With a height of 1
             // the top stays 0, below the new bottom of 5.
             auto d = MakeRla(good);
             SetBE16(d, 0x0C, 5); // bottom above top
             return d;
         }(),
         rla_msg::Invalid},
        {"row offset past the end",
         [&] {
             auto d = MakeRla(good);
             // Changes the top byte of the only row offset, from 744 (0x2E8) to 0x7F0002E8, far
             // beyond the file.
             d[740] = 0x7F;
             return d;
         }(),
         rla_msg::Invalid},
        {"channel longer than the file",
         [&] {
             auto d = MakeRla(good);
             // The last channel packs {5, 6} into four bytes. Two of them go while its length
             // still says 4, so the row starts well and then runs out.
             d.resize(d.size() - 2);
             return d;
         }(),
         rla_msg::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRLAGraphic g;
        EXPECT_RAISES(LoadBytes(g, c.file), EInvalidGraphic, c.message);
    }
}

// ---------------------------------------------------------------------------
// Old Autodesk Animator

std::vector<std::uint8_t> MakeAutodesk(int width, int height, const std::vector<std::uint8_t>& pixels) {
    // Builds a 32-byte header, a 768-byte palette and the raw pixels from the top row down.
    // OtherFilesFail patches by offset: magic at 0, width at 2, height at 4, bits per pixel at 10,
    // compression at 11, pixel count at 12.
    std::vector<std::uint8_t> d;
    PutLE(d, 0x9119, 2);
    PutLE(d, width, 2);
    PutLE(d, height, 2);
    PutLE(d, 3, 2); // position of a cel
    PutLE(d, 4, 2);
    d.push_back(8);
    d.push_back(0);
    // The count must equal width x height, since the reader refuses a file where they disagree.
    PutLE(d, std::uint64_t(width) * height, 4);
    d.resize(32, 0);
    // Red rises and green falls with the index, repeating every 64 entries, so entry 64 equals
    // entry 0. Only entry 2 has blue, which shows that the third byte is read as well.
    for (int i = 0; i < 256; ++i) { // 6-bit red, green, blue
        d.push_back(static_cast<std::uint8_t>(i % 64));
        d.push_back(static_cast<std::uint8_t>(63 - i % 64));
        d.push_back(i == 2 ? 32 : 0);
    }
    d.insert(d.end(), pixels.begin(), pixels.end());
    return d;
}

TEST(AutodeskReader, ReadsPictureAndPalette) {
    TAutodeskGraphic g;
    LoadBytes(g, MakeAutodesk(3, 2, {0, 1, 2, 63, 64, 5}));
    EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(g.Width(), 3);
    ASSERT_EQ(g.Height(), 2);
    // 6-bit levels spread to 0..255: 63 is 255, 32 is 130.
    EXPECT_EQ(g.PixelColor(0, 0), RGB(0, 255, 0));
    // Entry 2 holds the levels 2, 61 and 32, which spread to 8, 247 and 130. Multiplying by four
    // would give only 8, 244 and 128.
    EXPECT_EQ(g.PixelColor(2, 0), RGB(8, 247, 130));
    EXPECT_EQ(g.PixelColor(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(g.PixelColor(1, 1), RGB(0, 255, 0));
}

TEST(AutodeskReader, OtherFilesFail) {
    const std::vector<std::uint8_t> good = MakeAutodesk(2, 2, {1, 2, 3, 4});
    // Works on a copy, so the patches do not add up from one case to the next.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> d = good;
        d[at] = value;
        return d;
    };
    ExpectEachFails<TAutodeskGraphic>(
        {
            {"empty", {}},
            {"later animator's picture", patched(1, 0x95)},
            {"16 bits a pixel", patched(10, 16)},
            {"compressed", patched(11, 1)},
            {"pixel count other than width x height", patched(12, 5)},
            {"no width",
             [&] {
                 auto d = patched(2, 0);
                 // The pixel count is cleared too, so that it agrees with a width of 0 and the
                 // refusal comes from the empty size, not from a count mismatch.
                 d[12] = 0;
                 return d;
             }()},
            {"pixels cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        },
        autodesk_msg::Unsupported);
}

// ---------------------------------------------------------------------------
// Photo CD

constexpr std::size_t kBase = 0x30000;

// A pack whose base image has luma `luma` everywhere except the top-left
// 2 x 2 block (luma 255), colour differences c1 and c2 everywhere.
std::vector<std::uint8_t> MakePcd(int turn, std::uint8_t luma, std::uint8_t c1, std::uint8_t c2) {
    // The base image takes one luma byte a pixel plus two quarter-size colour planes: 768 * 512 *
    // 3 / 2 = 589824 bytes. The file ends exactly there, which is why dropping one byte is enough
    // to make it too short.
    std::vector<std::uint8_t> d(kBase + 768 * 512 * 3 / 2, 0xFF);
    std::memcpy(d.data() + 0x800, "PCD_IPI", 7);
    d[0xE02] = static_cast<std::uint8_t>(turn);
    // Two luma rows share one row of each colour difference, so a pair takes 2 * 768 + 384 + 384 =
    // 2304 = 768 * 3 bytes.
    for (int pair = 0; pair < 256; ++pair) {
        std::uint8_t* p = d.data() + kBase + std::size_t(pair) * 768 * 3;
        std::memset(p, luma, 768 * 2);
        std::memset(p + 768 * 2, c1, 384);
        std::memset(p + 768 * 2 + 384, c2, 384);
        if (pair == 0) {
            // Pixels 0 and 1 of both rows of the first pair. They share a single colour sample, so
            // the block differs from its surroundings in luma alone.
            p[0] = p[1] = p[768] = p[769] = 255;
        }
    }
    return d;
}

TEST(PcdReader, ConvertsPhotoYccOfTheBaseImage) {
    const struct {
        std::uint8_t luma, c1, c2;
        TColor expected;
    } cases[] = {
        {100, 156, 137, RGB(136, 136, 136)}, // no colour difference: grey of 1.3584 Y
        {100, 156, 187, RGB(227, 89, 136)},  // C2 above neutral: red up, green down
        {100, 206, 137, RGB(136, 114, 247)}, // C1 above neutral: blue up
        {0, 0, 0, RGB(0, 194, 0)},           // red and blue below black clip to 0
    };
    for (const auto& c : cases) {
        // Packs the three inputs into one number to name the failing case: 100, 156, 137 shows as
        // 6593673.
        SCOPED_TRACE(int(c.luma) * 65536 + c.c1 * 256 + c.c2);
        TPCDGraphic g;
        LoadBytes(g, MakePcd(0, c.luma, c.c1, c.c2));
        EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf24bit);
        ASSERT_EQ(g.Width(), 768);
        ASSERT_EQ(g.Height(), 512);
        // The picture is flat outside the bright corner block, so one pixel far from it stands for
        // the whole conversion.
        EXPECT_EQ(g.PixelColor(400, 300), c.expected);
    }
}

TEST(PcdReader, TurnsThePictureUpright) {
    // Where the stored top-left corner (bright) ends up after each turn.
    const struct {
        // Odd turns swap width and height, and (x, y) is given in the turned picture.
        int turn, width, height, x, y;
    } cases[] = {
        {0, 768, 512, 0, 0},
        {1, 512, 768, 0, 767},   // anticlockwise: top-left goes to bottom-left
        {2, 768, 512, 767, 511}, // half turn
        {3, 512, 768, 511, 0},   // clockwise: top-left goes to top-right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn);
        TPCDGraphic g;
        LoadBytes(g, MakePcd(c.turn, 50, 156, 137));
        ASSERT_EQ(g.Width(), c.width);
        ASSERT_EQ(g.Height(), c.height);
        // Luma 255 with neutral colour comes to about 346 and clips to white. The centre, with
        // luma 50, gives 67.92, hence 68.
        EXPECT_EQ(g.PixelColor(c.x, c.y), clWhite);
        EXPECT_EQ(g.PixelColor(c.width / 2, c.height / 2), RGB(68, 68, 68));
    }
}

TEST(PcdReader, OtherFilesFail) {
    TPCDGraphic g;
    // 5000 bytes reach past the signature's place at 0x800, so it is the missing text that is
    // refused here, not a file too short to hold it.
    EXPECT_RAISES(LoadBytes(g, std::vector<std::uint8_t>(5000, 0)), EInvalidGraphic, pcd_msg::WrongFormat);
    std::vector<std::uint8_t> shortPack = MakePcd(0, 1, 2, 3);
    // The signature is intact and only the last byte of the base image is gone, which calls for
    // the other message.
    shortPack.pop_back();
    EXPECT_RAISES(LoadBytes(g, shortPack), EInvalidGraphic, pcd_msg::SizeNotSupported);
}

// ---------------------------------------------------------------------------
// Dr. Halo

// Rows of packets as given, each behind its byte count.
std::vector<std::uint8_t> MakeCut(int width, const std::vector<std::vector<std::uint8_t>>& rows) {
    // The header takes six bytes: width, height and a zero word. The first row's byte count is
    // therefore at offset 6, which BrokenFilesFail patches.
    std::vector<std::uint8_t> d;
    PutLE(d, width, 2);
    PutLE(d, rows.size(), 2);
    PutLE(d, 0, 2);
    for (const auto& r : rows) {
        PutLE(d, r.size(), 2);
        d.insert(d.end(), r.begin(), r.end());
    }
    return d;
}

// A palette of `count` entries (red i, green 2i, blue 255 - i) out of 0..maxValue.
std::vector<std::uint8_t> MakeHaloPalette(int count, int maxValue) {
    // Writes a 40-byte header and then six bytes an entry, three 16-bit levels in the order red,
    // green, blue.
    std::vector<std::uint8_t> d = {'A', 'H'};
    PutLE(d, 0xAA, 2);
    PutLE(d, 0, 2);
    d.push_back('A');
    d.push_back('M');
    PutLE(d, 0, 2);
    PutLE(d, 0, 2);
    // The header holds the highest index, not the number of entries: 200 entries are stored as
    // 199.
    PutLE(d, unsigned(count - 1), 2);
    for (int c = 0; c < 3; ++c)
        PutLE(d, unsigned(maxValue), 2);
    d.resize(40, 0);
    for (int i = 0; i < count; ++i) {
        // An entry never straddles a 512-byte block. After the header 78 entries fit, ending at 40
        // + 468 = 508; the next would reach 514, so four zero bytes come first and entry 78 starts
        // at 512.
        if (d.size() % 512 + 6 > 512) d.resize(d.size() + 512 - d.size() % 512, 0);
        // Levels wrap at maxValue + 1, so every one stays in the range the header announces. With
        // a maximum of 63, entry 4 is 4, 8, 59.
        PutLE(d, unsigned(i) % (maxValue + 1), 2);
        PutLE(d, unsigned(2 * i) % (maxValue + 1), 2);
        PutLE(d, unsigned(maxValue - i % (maxValue + 1)), 2);
    }
    return d;
}

// The high bit of a packet's first byte marks a run, the other seven bits give its count, and a
// zero byte ends the row. Both rows decode to five pixels, the width the tests pass.
const std::vector<std::vector<std::uint8_t>> kCutRows = {
    {0x83, 4, 2, 1, 2, 0},    // run of three 4s, then 1 and 2
    {0x05, 0, 1, 2, 3, 4, 0}, // five literal bytes
};

TEST(CutReader, WithoutPaletteShowsGreyLevels) {
    TCUTGraphic g;
    // Loaded from bytes, the picture has no file name and so no palette beside it. Index i becomes
    // i * 255 / 4, rounded: 1 gives 64 and 2 gives 128.
    LoadBytes(g, MakeCut(5, kCutRows));
    EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(g.Width(), 5);
    ASSERT_EQ(g.Height(), 2);
    // Highest index 4 is white, 0 black, 2 the middle.
    EXPECT_EQ(g.PixelColor(0, 0), clWhite);
    EXPECT_EQ(g.PixelColor(3, 0), RGB(64, 64, 64));
    EXPECT_EQ(g.PixelColor(0, 1), clBlack);
    EXPECT_EQ(g.PixelColor(2, 1), RGB(128, 128, 128));
}

TEST(CutReader, TakesThePaletteFileBesideIt) {
    ScratchDir dir;
    // 200 entries cross a 512-byte block: entry 78 starts the second block.
    const struct {
        const char* picture;
        const char* palette; // null: none
        std::vector<std::uint8_t> paletteBytes;
        TColor index4, index1;
    } cases[] = {
        {"a.cut", "a.pal", MakeHaloPalette(200, 255), RGB(4, 8, 251), RGB(1, 2, 254)},
        {"b.CUT", "b.PAL", MakeHaloPalette(16, 63), RGB(16, 32, 239), RGB(4, 8, 251)},
        {"c.cut", "c.pal", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'l'}, clWhite, RGB(64, 64, 64)},
        {"d.cut", nullptr, {}, clWhite, RGB(64, 64, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        WriteFileBytes(dir.File(c.picture), MakeCut(5, kCutRows));
        // The palette must exist before the picture is loaded, since LoadFromFile looks for it
        // then. A file that is no palette does not fail the load: the picture falls back to grey
        // levels, as it does with none.
        if (c.palette) WriteFileBytes(dir.File(c.palette), c.paletteBytes);
        TCUTGraphic g;
        g.LoadFromFile(dir.File(c.picture));
        // Pixel (0, 0) has index 4 and (3, 0) index 1. With a maximum of 63 the levels are scaled
        // up: entry 4 holds 4, 8, 59 and shows as 16, 32, 239.
        EXPECT_EQ(g.PixelColor(0, 0), c.index4);
        EXPECT_EQ(g.PixelColor(3, 0), c.index1);
    }
    // An entry of the second block, read past the block's padding.
    const std::vector<std::uint8_t> big = MakeHaloPalette(200, 255);
    const std::vector<TRGBQuad> table = ReadHaloPalette(big.data(), big.size());
    ASSERT_EQ(table.size(), 200u);
    // Entry 100 lies at 512 + 22 * 6 = 644. A reader that ignored the padding would look four
    // bytes too early and mix the channels of neighbouring entries.
    EXPECT_EQ(table[100].rgbRed, 100);
    EXPECT_EQ(table[100].rgbGreen, 200);
    EXPECT_EQ(table[100].rgbBlue, 155);
}

TEST(CutReader, BrokenFilesFail) {
    ExpectEachFails<TCUTGraphic>(
        {
            {"empty", {}},
            {"no width", MakeCut(0, kCutRows)},
            {"rows missing",
             [] {
                 auto d = MakeCut(5, kCutRows);
                 // Changes the low byte of the height while only two rows follow.
                 d[2] = 9; // nine rows announced
                 return d;
             }()},
            {"row count past the end",
             [] {
                 auto d = MakeCut(5, kCutRows);
                 // Announces 240 bytes for the first row in a file of 23.
                 d[6] = 0xF0;
                 return d;
             }()},
        },
        cut_msg::Invalid);
}

} // namespace
} // namespace corvelane::test
