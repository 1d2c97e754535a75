// The TGA writer: header values, packets, colour map and failures, every file
// checked by the small reference decoder below (written from the published
// format, independent of the reader under test).

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "formats/tga/targa.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

// Saves pictures through TTargaGraphic and compares the bytes with an independent reading of them.
// ReferenceDecode unpacks a file into a DecodedTga and throws where a packet crosses a row or its
// data runs short; RowBytes gives what the unpacked pixels must equal. The row encoder is also
// checked by itself, against hand-written packets and against PlainPackets on random rows, and
// then serves to predict a large file. The remaining tests cover the question asked about low
// colour depths, failing writes and sizes that are empty or too large.
struct DecodedTga {
    int idLength = 0, mapType = 0, imageType = 0, mapLength = 0, mapDepth = 0;
    int width = 0, height = 0, depth = 0, descriptor = 0;
    std::string id;
    std::vector<std::uint8_t> map;    // as stored
    std::vector<std::uint8_t> pixels; // file order, unpacked
    std::size_t end = 0;              // bytes consumed
};

// Reads the 18-byte header first, then the identification, the colour map and the rows in stored
// order, because where a part starts depends on the lengths of the parts before it.
DecodedTga ReferenceDecode(const std::vector<std::uint8_t>& f) {
    DecodedTga t;
    if (f.size() < 18) throw std::runtime_error("short header");
    t.idLength = f[0];
    t.mapType = f[1];
    t.imageType = f[2];
    t.mapLength = LE16(f, 5);
    t.mapDepth = f[7];
    t.width = LE16(f, 12);
    t.height = LE16(f, 14);
    t.depth = f[16];
    t.descriptor = f[17];
    std::size_t p = 18;
    t.id.assign(f.begin() + 18, f.begin() + 18 + t.idLength);
    p += t.idLength;
    // Only the map type says whether a map is stored: the true-colour files here state a length of
    // 256 as well, yet hold no map bytes.
    if (t.mapType == 1) {
        const std::size_t n = std::size_t(t.mapLength) * (t.mapDepth / 8);
        t.map.assign(f.begin() + p, f.begin() + p + n);
        p += n;
    }
    const std::size_t bpp = t.depth / 8;
    // Types 9 and 10 are the run-length forms of 1 and 2.
    const bool rle = t.imageType >= 9;
    for (int y = 0; y < t.height; ++y) {
        std::size_t done = 0; // packets must not cross rows
        while (done < std::size_t(t.width)) {
            if (!rle) {
                // A raw row is taken whole, so the break ends the loop without counting up `done`.
                t.pixels.insert(t.pixels.end(), f.begin() + p, f.begin() + p + bpp * t.width);
                p += bpp * t.width;
                break;
            }
            // at() throws when the file ends where a packet header is due.
            const std::uint8_t h = f.at(p++);
            // The low seven bits hold the count less one: 0x82 is 3 pixels, 0xFF is 128.
            const std::size_t n = (h & 0x7F) + 1u;
            if (done + n > std::size_t(t.width)) throw std::runtime_error("packet crosses a row");
            for (std::size_t i = 0; i < n; ++i) {
                // A run packet reads its one stored pixel n times; a raw packet moves on by a
                // pixel each time.
                const std::size_t at = (h & 0x80) ? p : p + i * bpp;
                if (at + bpp > f.size()) throw std::runtime_error("short data");
                t.pixels.insert(t.pixels.end(), f.begin() + at, f.begin() + at + bpp);
            }
            // A run of 3 pixels at 3 bytes each yields 9 bytes but uses up only 3.
            p += (h & 0x80) ? bpp : n * bpp;
            done += n;
        }
    }
    t.end = p;
    return t;
}

// The picture's pixel bytes row by row from the top, without padding.
std::vector<std::uint8_t> RowBytes(const TBitmap& b, int bpp) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + std::size_t(b.Width()) * bpp);
    return out;
}

TEST(TgaWriter, HeaderOfATrueColourPicture) {
    TTargaGraphic g;
    g.SetPixelFormat(TPixelFormat::pf24bit);
    g.SetSize(300, 2);
    const auto f = SaveToBytes(g);
    // Numbers are stored low byte first: width 300 is 0x012C, written 2C 01. The map fields still
    // say 256 entries of 24 bits although the map type is 0.
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00,
                                                0x00, 0x00, 0x00, 0x2C, 0x01, 0x02, 0x00, 0x18, 0x20};
    // Stops here on a short file, since the slice below needs 18 bytes.
    ASSERT_GE(f.size(), 18u);
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 18), expected);
    // Two black rows of 300 pixels: 128 + 128 + 44 in three run packets each.
    EXPECT_EQ(f.size(), 18u + 2 * 3 * 4);
    EXPECT_EQ(f[18], 0xFF);
}

struct RowCase {
    const char* name;
    std::vector<std::uint32_t> pixels; // 24-bit values
    std::vector<std::uint8_t> expected;
};

TEST(TgaWriter, EncodeTargaRowCutsPackets) {
    // Low byte first: 0x030201 becomes 01 02 03.
    auto px = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
    };
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::uint32_t a = 0x030201, b = 0x060504, c = 0x090807, d = 0x0C0B0A;
    // When no equal pair follows, the last pixel gets a packet of its own: four distinct pixels
    // give 0x02 with three, then 0x00 with one. The 300 equal pixels split into 128, 128 and 44,
    // and 0x80 + 43 is 0xAB.
    const std::vector<RowCase> cases = {
        {"four distinct", {a, b, c, d}, cat({{0x02}, px(a), px(b), px(c), {0x00}, px(d)})},
        {"run then single", {a, a, a, b}, cat({{0x82}, px(a), {0x00}, px(b)})},
        {"single then run", {a, b, b}, cat({{0x00}, px(a), {0x81}, px(b)})},
        {"one pixel", {a}, cat({{0x00}, px(a)})},
        {"two distinct", {a, b}, cat({{0x00}, px(a), {0x00}, px(b)})},
        {"300 equal", std::vector<std::uint32_t>(300, a), cat({{0xFF}, px(a), {0xFF}, px(a), {0xAB}, px(a)})},
    };
    for (const RowCase& rc : cases) {
        std::vector<std::uint8_t> row;
        for (std::uint32_t v : rc.pixels) {
            const auto p = px(v);
            row.insert(row.end(), p.begin(), p.end());
        }
        // Twice the row is always enough: a packet holds at least one pixel, so a pixel costs at
        // most its own bytes and one header byte.
        std::vector<std::uint8_t> out(2 * row.size(), 0xEE);
        const std::size_t n = EncodeTargaRow(row.data(), out.data(), int(rc.pixels.size()), 3);
        // Drops the filler, so that length and content are compared together.
        out.resize(n);
        EXPECT_EQ(out, rc.expected) << rc.name;
    }
}

// The packet rule pixel by pixel, as plainly as it can be said: the fast
// encoder must give the same bytes for every row.
std::vector<std::uint8_t> PlainPackets(const std::vector<std::uint8_t>& row, int count, int bpp) {
    // Compares whole pixels; two that differ in a single byte do not make a run.
    auto same = [&](int a, int b) { return std::memcmp(&row[a * bpp], &row[b * bpp], bpp) == 0; };
    std::vector<std::uint8_t> out;
    int i = 0;
    while (i < count) {
        const int left = count - i;
        int d = 0;
        if (left == 1) {
            d = 1;
        } else {
            // d counts the pixels that differ from their successor and stops before the first
            // equal pair: a b c c gives 2, leaving c c as a run. With no such pair it stops one
            // short of the row's end.
            while (i + d + 1 < count && !same(i + d, i + d + 1))
                ++d;
            if (i + d + 1 == count) d = left - 1;
        }
        int s = 1;
        // s counts the pixels equal to the one at i, itself included.
        while (s < left && same(i, i + s))
            ++s;
        // A packet holds at most 128 pixels; what is left over is looked at afresh on the next
        // pass.
        d = std::min(d, 128);
        s = std::min(s, 128);
        // When d is 0 the first two pixels are equal, so s is at least 2 and the loop still moves
        // forward.
        if (d > 0) {
            out.push_back(std::uint8_t(d - 1));
            out.insert(out.end(), row.begin() + i * bpp, row.begin() + (i + d) * bpp);
            i += d;
        } else {
            out.push_back(std::uint8_t(0x80 + s - 1));
            out.insert(out.end(), row.begin() + (i + s - 1) * bpp, row.begin() + (i + s) * bpp);
            i += s;
        }
    }
    return out;
}

TEST(TgaWriter, EncoderAgreesWithThePlainRule) {
    // A fixed seed makes a failing trial come up again on the next run.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; ++trial) {
        // The pixel sizes repeat every four trials and the long stretches every five, so the
        // stretches meet all four sizes.
        const int bpp = 1 + trial % 4;
        const int count = 1 + int(rng() % 300);
        // Few byte values make equal neighbours common; with one level the random row is a single
        // repeated pixel.
        const int levels = 1 + int(rng() % 3);
        std::vector<std::uint8_t> row(std::size_t(count) * bpp);
        for (auto& b : row)
            b = std::uint8_t(rng() % levels);
        // Long equal stretches now and then, across the 64-pixel words and 128-pixel packets.
        if (trial % 5 == 0) std::fill(row.begin() + row.size() / 3, row.end(), 7);
        std::vector<std::uint8_t> out(2 * row.size());
        out.resize(EncodeTargaRow(row.data(), out.data(), count, bpp));
        ASSERT_EQ(out, PlainPackets(row, count, bpp))
            << "bpp " << bpp << ", " << count << " pixels, trial " << trial;
    }
}

TEST(TgaWriter, LongDistinctRunsSplitAt128Pixels) {
    std::vector<std::uint8_t> row(200);
    for (int i = 0; i < 200; ++i)
        row[i] = std::uint8_t(i);
    std::vector<std::uint8_t> out(400);
    const std::size_t n = EncodeTargaRow(row.data(), out.data(), 200, 1);
    // 128 raw, then 71 raw, then the last pixel alone.
    ASSERT_EQ(n, 1 + 128 + 1 + 71 + 1 + 1u);
    // Packet headers sit at 0, at 1 + 128 = 129 and at 129 + 1 + 71 = 201, each one less than its
    // pixel count.
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 70);
    EXPECT_EQ(out[201], 0);
    EXPECT_EQ(out[202], 199);
}

TEST(TgaWriter, EveryDepthRoundTripsThroughTheReferenceDecoder) {
    // The type is that of the compressed file; the raw one is 8 less, 9 becoming 1 and 10 becoming
    // 2.
    const struct {
        TPixelFormat pf;
        int bpp;
        int type;
    } formats[] = {{TPixelFormat::pf8bit, 1, 9},
                   {TPixelFormat::pf16bit, 2, 10},
                   {TPixelFormat::pf24bit, 3, 10},
                   {TPixelFormat::pf32bit, 4, 10},
                   {TPixelFormat::pfDevice, 4, 10}};
    for (const auto& f : formats) {
        for (bool compressed : {true, false}) {
            TTargaGraphic g;
            g.SetPixelFormat(f.pf);
            // 131 pixels are more than one packet can hold, so no row fits in a single packet.
            g.SetSize(131, 5);
            FillRandom(g, 7, 4);
            if (f.pf == TPixelFormat::pf8bit) g.SetColorTable(RampTable(256));
            TMemoryStream s;
            g.SaveTargaToStream(s, compressed);
            const DecodedTga t = ReferenceDecode(s.Bytes());
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << (compressed ? " rle" : " raw"));
            EXPECT_EQ(t.imageType, compressed ? f.type : f.type - 8);
            EXPECT_EQ(t.depth, f.bpp * 8);
            EXPECT_EQ(t.descriptor, 0x20);
            EXPECT_EQ(t.mapType, f.bpp == 1 ? 1 : 0);
            EXPECT_EQ(t.mapLength, 256);
            EXPECT_EQ(t.mapDepth, 24);
            EXPECT_EQ(t.pixels, RowBytes(g, f.bpp));
            EXPECT_EQ(t.end, s.Bytes().size()) << "nothing follows the last row";
            if (f.bpp == 1) {
                ASSERT_EQ(t.map.size(), 768u);
                // Entry 5 starts at byte 15, and an entry is stored blue, green, red.
                EXPECT_EQ(t.map[3 * 5], RampTable(256)[5].rgbBlue);
                EXPECT_EQ(t.map[3 * 5 + 2], RampTable(256)[5].rgbRed);
            }
        }
    }
}

// Large pictures are encoded in blocks of rows on worker threads: the file
// must be the rows' packets in order, and a failing write must stop cleanly.
TEST(TgaWriter, LargePictureIsItsRowsInOrder) {
    TTargaGraphic g;
    g.SetPixelFormat(TPixelFormat::pf24bit);
    g.SetSize(1500, 700);
    FillRandom(g, 17, 3);
    const auto f = SaveToBytes(g);
    // The header is taken from the file itself, as only the rows are in question here.
    std::vector<std::uint8_t> expected(f.begin(), f.begin() + 18);
    std::vector<std::uint8_t> packed(2 * 1500 * 3);
    for (int y = 0; y < 700; ++y) {
        const std::size_t n = EncodeTargaRow(g.ScanLine(y), packed.data(), 1500, 3);
        expected.insert(expected.end(), packed.begin(), packed.begin() + n);
    }
    EXPECT_EQ(f, expected);
    EXPECT_EQ(ReferenceDecode(f).pixels, RowBytes(g, 3));
    // The second limit is one byte short of the file, so a failure at the very end must be
    // reported too.
    for (std::size_t limit : {std::size_t(1) << 20, f.size() - 1}) {
        LimitedStream s(limit);
        EXPECT_RAISES(g.SaveToStream(s), Exception, "Targa: could not write image data");
    }
}

TEST(TgaWriter, OneRowPictureIsWrittenTopLeft) {
    TTargaGraphic g;
    g.SetPixelFormat(TPixelFormat::pf24bit);
    g.SetSize(3, 1);
    FillRandom(g, 3);
    const DecodedTga t = ReferenceDecode(SaveToBytes(g));
    // The pixels of a single row cannot show the row order, so the descriptor has to.
    EXPECT_EQ(t.descriptor, 0x20);
    EXPECT_EQ(t.pixels, RowBytes(g, 3));
}

TEST(TgaWriter, ImageIdentificationFollowsTheHeader) {
    TTargaGraphic g;
    g.SetPixelFormat(TPixelFormat::pf24bit);
    g.SetSize(2, 2);
    g.SetImageID("hello");
    const DecodedTga t = ReferenceDecode(SaveToBytes(g));
    EXPECT_EQ(t.idLength, 5);
    EXPECT_EQ(t.id, "hello");
}

// The window asks the question before the save and passes the answer.
TEST(TgaQuestion, FourBitPictureIsConvertedAfterOk) {
    TTargaGraphic g;
    g.SetPixelFormat(TPixelFormat::pf4bit);
    g.SetSize(5, 3);
    FillRandom(g, 11);
    const std::string asked = TargaSaveQuestion(g);
    // Stands for the answer OK; the question above was asked before it was set.
    g.SaveOptions.ConvertLowDepth = true;
    const DecodedTga t = ReferenceDecode(SaveToBytes(g));
    EXPECT_EQ(asked, "Targa image: 1 or 4 bit color depth not allowed. Convert to 256 colors?");
    EXPECT_EQ(t.imageType, 9);
    EXPECT_EQ(t.depth, 8);
    EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf4bit) << "the picture itself is left as it is";
    // Each index, looked up in the written colour map, gives the pixel's colour.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Three bytes to an entry, blue first, so m[2] is red.
            const std::uint8_t* m = &t.map[3 * t.pixels[y * 5 + x]];
            EXPECT_EQ(RGB(m[2], m[1], m[0]), g.PixelColor(x, y)) << x << "," << y;
        }
}

TEST(TgaQuestion, CancelLeavesTheExistingFileAlone) {
    ScratchDir dir;
    const std::string name = dir.File("old.tga");
    WriteFileBytes(name, {1, 2, 3});
    TTargaGraphic g;
    g.SetPixelFormat(TPixelFormat::pf1bit);
    g.SetSize(4, 4);
    int asked = 0;
    // Of these three only the 1-bit picture needs the question, which makes the count 1. The
    // bitmaps have no size: the pixel format alone decides.
    for (const TPixelFormat other : {TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf1bit}) {
        TBitmap b;
        b.SetPixelFormat(other);
        asked += !TargaSaveQuestion(b).empty();
    }
    g.SaveOptions.ConvertLowDepth = false; // the answer Cancel
    // The save must give up before it touches the file, whose three bytes are compared below.
    EXPECT_THROW(g.SaveToFile(name), EAbort);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFileBytes(name), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(TgaWriter, EmptyPictureWritesNothingAndHugeOnesRaise) {
    TTargaGraphic empty;
    empty.SetPixelFormat(TPixelFormat::pf24bit);
    // No size was set; not even a header may be written.
    EXPECT_TRUE(SaveToBytes(empty).empty());
    TTargaGraphic wide;
    wide.SetPixelFormat(TPixelFormat::pf8bit);
    // One more than 65535, the largest width the header's 16-bit field can hold.
    wide.SetSize(65536, 1);
    TMemoryStream s;
    EXPECT_RAISES(wide.SaveToStream(s), Exception, tga_msg::TooLarge);
    EXPECT_EQ(s.Size(), 0);
}

} // namespace
} // namespace corvelane::test
