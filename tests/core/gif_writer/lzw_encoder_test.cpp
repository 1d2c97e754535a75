// The code stream encoders: exact bytes for the small cases, giflib as the
// independent decoder for everything else.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "formats/gif/gif_exception.h"
#include "formats/gif/lzw_encoder.h"
#include "platform/streams.h"
#include "tests/core/gif_writer/giflib_reader.h"

using namespace corvelane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the image-data section as it stands in a file: the code size byte, the sub-blocks and,
// after a success, the zero terminator. Note that `EncodeFrame` takes the height before the width,
// the other way round from this helper.
Bytes Encode(const Bytes& pixels, int width, int height, int bits, int colors, bool interlaced = false,
             TCodeStreamKind kind = TCodeStreamKind::csLZW) {
    TMemoryStream stream;
    CreateGIFEncoder(kind)->EncodeFrame(stream, bits, colors, pixels.empty() ? nullptr : pixels.data(),
                                        interlaced, height, width);
    return stream.Bytes();
}

// A whole GIF around one image-data section: no global table, a local table
// of 2^bits grey entries.
Bytes WrapInFile(const Bytes& section, int width, int height, int bits, bool interlaced) {
    // The section brings its own code size byte and terminator, so it goes in unchanged between
    // the colour table and the trailer. `bits` must be 1 to 8, as the table size has only three
    // bits in the file.
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&](int v) {
        f.push_back(static_cast<std::uint8_t>(v));
        f.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u16(width);
    u16(height);
    f.insert(f.end(), {0x00, 0, 0, 0x2C});
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    // 0x80 announces a local table, 0x40 interlaced rows, and the low three bits hold the table's
    // bits less one: 4 bits give 0x83, or 0xC3 when interlaced.
    f.push_back(static_cast<std::uint8_t>(0x80 | (interlaced ? 0x40 : 0) | (bits - 1)));
    for (int i = 0; i < (1 << bits); ++i)
        f.insert(f.end(), 3, static_cast<std::uint8_t>(i));
    f.insert(f.end(), section.begin(), section.end());
    f.push_back(0x3B);
    return f;
}

// The C++ standard fixes the numbers `mt19937` gives for a seed, and a plain remainder keeps them
// the same with every library, which a distribution class would not. `colors` must be 1 to 256 for
// the values to fit a byte.
Bytes Noise(std::size_t n, int colors, unsigned seed) {
    std::mt19937 random(seed);
    Bytes p(n);
    for (auto& v : p)
        v = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colors));
    return p;
}

// Rows of runs of varying length, and some noise: what photographs and drawings hold.
Bytes Mixed(int width, int height, int colors, unsigned seed) {
    std::mt19937 random(seed);
    Bytes p(static_cast<std::size_t>(width) * height);
    std::size_t i = 0;
    while (i < p.size()) {
        const auto v = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colors));
        // One draw in four gives a single pixel, the others a run of 0 to 39. A run of 0 writes
        // nothing and the outer loop draws again.
        const std::size_t run = random() % 4 == 0 ? 1 : random() % 40;
        for (std::size_t k = 0; k < run && i < p.size(); ++k)
            p[i++] = v;
    }
    return p;
}

} // namespace

// In the first case 256 | 5 << 9 | 257 << 18 is 0x04040B00, stored low byte first as 00 0B 04 04.
// Around it stand the code size 8, the sub-block length 4 and the terminator 0.
TEST(LZWEncoder, OnePixelIsClearPixelEndInOneSubBlock) {
    // 8 bits: clear 256, pixel 5, end 257, each 9 bits: 27 bits in 4 bytes.
    EXPECT_EQ(Encode({5}, 1, 1, 8, 256), (Bytes{8, 4, 0x00, 0x0B, 0x04, 0x04, 0}));
    // Two colours: minimum code size 2, clear 4, end 5, codes of 3 bits: 4 | 1 << 3 | 5 << 6.
    EXPECT_EQ(Encode({1}, 1, 1, 1, 2), (Bytes{2, 2, 0x4C, 0x01, 0}));
}

// Without pixels there is no clear code either: 257 in 9 bits gives the bytes 01 01. The second
// case has pixels but height 0, so the area decides and not the pointer.
TEST(LZWEncoder, EmptyFrameHoldsTheEndCodeAlone) {
    EXPECT_EQ(Encode({}, 0, 0, 8, 256), (Bytes{8, 2, 0x01, 0x01, 0}));
    EXPECT_EQ(Encode({1, 2}, 2, 0, 8, 256), (Bytes{8, 2, 0x01, 0x01, 0}));
}

TEST(LZWEncoder, ExactlyFullSubBlockHasNoEmptyBlockAfterIt) {
    // Grow a noise frame until its code stream is exactly 255 bytes.
    const Bytes all = Noise(400, 256, 7);
    bool found = false;
    // Full means 226 codes of 9 bits: 2034 bits, or 255 bytes. One more pixel adds at most one
    // code, so growing n by one cannot jump over that size.
    for (int n = 150; n < 400 && !found; ++n) {
        const Bytes pixels(all.begin(), all.begin() + n);
        const Bytes section = Encode(pixels, n, 1, 8, 256);
        if (section[1] != 255 || section.size() < 258) continue;
        found = true;
        // 258 is the code size byte, the length byte, 255 data bytes and the terminator. An empty
        // sub-block in between would make it 259.
        ASSERT_EQ(section.size(), 258u) << "one full sub-block, then the terminator";
        EXPECT_EQ(section.back(), 0);
        EXPECT_EQ(giftest::Decode(WrapInFile(section, n, 1, 8, false)).frames.at(0).pixels, pixels);
    }
    // Without this the test would pass unnoticed if no length gave a full block.
    EXPECT_TRUE(found);
}

TEST(LZWEncoder, ClearComesOnceCode4094IsTakenAndSizeStartsAgain) {
    const int w = 300, h = 200;
    const Bytes pixels = Noise(static_cast<std::size_t>(w) * h, 256, 11);
    const Bytes file = WrapInFile(Encode(pixels, w, h, 8, 256), w, h, 8, false);
    const std::vector<int> codes = giftest::LZWCodes(file);
    std::vector<std::size_t> clears;
    // With 8-bit pixels the clear code is 256, so the positions of 256 mark where each table
    // begins.
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == 256) clears.push_back(i);
    ASSERT_GE(clears.size(), 3u);
    EXPECT_EQ(clears[0], 0u);
    // Every code after a clear but the last one stores a string: 258..4094.
    EXPECT_EQ(clears[1] - clears[0] - 1, 4094u - 258u + 2u);
    EXPECT_EQ(clears[2] - clears[1] - 1, 4094u - 258u + 2u);
    int largest = 0;
    for (std::size_t i = clears[0]; i < clears[1]; ++i)
        largest = std::max(largest, codes[i]);
    EXPECT_GT(largest, 2047) << "12-bit codes were reached";
    EXPECT_LE(largest, 4094);
    EXPECT_EQ(giftest::Decode(file).frames.at(0).pixels, pixels);
}

// The passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from 1.
// With 3 rows the second pass is empty. The encoder must give the same bytes as for rows sorted
// that way beforehand, and a decoder told of the interlacing must put them back.
TEST(LZWEncoder, InterlacedFrameEncodesRowsInPassOrder) {
    // Height 3: rows 0, 2, 1; height 9: 0, 8, 4, 2, 6, 1, 3, 5, 7.
    for (const std::vector<int>& order :
         {std::vector<int>{0, 2, 1}, std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7}}) {
        const int w = 5, h = static_cast<int>(order.size());
        const Bytes pixels = Noise(static_cast<std::size_t>(w) * h, 16, 3);
        Bytes reordered;
        for (int row : order)
            reordered.insert(reordered.end(), pixels.begin() + row * w, pixels.begin() + (row + 1) * w);
        EXPECT_EQ(Encode(pixels, w, h, 4, 16, true), Encode(reordered, w, h, 4, 16, false));
        const giftest::File decoded =
            giftest::Decode(WrapInFile(Encode(pixels, w, h, 4, 16, true), w, h, 4, true));
        EXPECT_EQ(decoded.frames.at(0).pixels, pixels);
    }
}

TEST(LZWEncoder, IndexOutsideTheTableFails) {
    for (TCodeStreamKind kind : {TCodeStreamKind::csLZW, TCodeStreamKind::csRunLength}) {
        try {
            // Index 5 fits in 3 bits, but five colours allow only 0 to 4, so the check has to go
            // by the number of colours and not by the bits.
            Encode({0, 1, 2, 5, 1}, 5, 1, 3, 5, false, kind);
            FAIL() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
    }
}

TEST(LZWEncoder, FailureLeavesTruncatedSectionWithoutTerminator) {
    TMemoryStream stream;
    // Only the last index, 9, lies outside the four colours, so codes are already pending when the
    // encoder throws.
    const Bytes pixels = {0, 1, 2, 3, 0, 1, 2, 3, 9};
    EXPECT_THROW(TLZWEncoder().EncodeFrame(stream, 2, 4, pixels.data(), false, 1, 9), GIFException);
    // The code size byte, then the partial sub-block: clear and the run's first codes.
    ASSERT_GE(stream.Bytes().size(), 2u);
    EXPECT_EQ(stream.Bytes()[0], 2);
    // The length byte covers everything after it: the partial sub-block was written out, and no
    // zero follows.
    EXPECT_EQ(stream.Bytes()[1], stream.Bytes().size() - 2);
}

// `colors` may be less than the 2^`bits` entries of the table, as with 3 colours in 2 bits.
// `noise` chooses between random pixels and runs.
struct RoundTrip {
    const char* name;
    int width, height, bits, colors;
    bool interlaced;
    TCodeStreamKind kind;
    bool noise;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(EncoderRoundTrip, GiflibDecodesTheSameIndices) {
    const RoundTrip& c = GetParam();
    const Bytes pixels = c.noise ? Noise(static_cast<std::size_t>(c.width) * c.height, c.colors, 5)
                                 : Mixed(c.width, c.height, c.colors, 5);
    const Bytes section = Encode(pixels, c.width, c.height, c.bits, c.colors, c.interlaced, c.kind);
    // GIF allows no code size below 2, so one-bit pictures use 2, while their colour table keeps
    // its two entries.
    EXPECT_EQ(section[0], std::max(2, c.bits));
    const int tableBits = std::max(1, c.bits);
    const giftest::File decoded =
        giftest::Decode(WrapInFile(section, c.width, c.height, tableBits, c.interlaced));
    EXPECT_EQ(decoded.frames.at(0).pixels, pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderRoundTrip,
    ::testing::Values(RoundTrip{"lzw1bit", 61, 17, 1, 2, false, TCodeStreamKind::csLZW, true},
                      RoundTrip{"lzw2bit", 64, 64, 2, 3, true, TCodeStreamKind::csLZW, false},
                      RoundTrip{"lzw4bitNoise", 200, 150, 4, 16, false, TCodeStreamKind::csLZW, true},
                      RoundTrip{"lzw8bitLarge", 640, 480, 8, 256, false, TCodeStreamKind::csLZW, false},
                      RoundTrip{"lzw8bitInterlaced", 333, 101, 8, 200, true, TCodeStreamKind::csLZW, true},
                      RoundTrip{"rle1bit", 61, 17, 1, 2, false, TCodeStreamKind::csRunLength, true},
                      RoundTrip{"rle2bitRuns", 300, 40, 2, 4, false, TCodeStreamKind::csRunLength, false},
                      RoundTrip{"rle8bitRuns", 640, 480, 8, 256, true, TCodeStreamKind::csRunLength, false},
                      RoundTrip{"rle8bitNoise", 200, 100, 8, 256, false, TCodeStreamKind::csRunLength, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RLEEncoder, LongRunCostsFewCodes) {
    // 100 000 pixels of one colour: runs of 1, 2, 3, ... pixels per code.
    const Bytes pixels(100000, 7);
    const Bytes section = Encode(pixels, 1000, 100, 8, 256, false, TCodeStreamKind::csRunLength);
    // Runs of 1 to 447 pixels add up to 100 128, so about 447 codes can cover the picture. At 10
    // bits each that is near 560 bytes, well under the limit; one 9-bit code a pixel would take
    // over 112 000.
    EXPECT_LT(section.size(), 1500u);
    EXPECT_EQ(giftest::Decode(WrapInFile(section, 1000, 100, 8, false)).frames.at(0).pixels, pixels);
}

TEST(GIFStream, RefusesWhatItDoesNotSupport) {
    TMemoryStream target;
    TGIFStream plain(target);
    TGIFWriter writer(target);
    std::uint8_t b[4] = {};
    // The handler for `GIFException` must stand before the one for `Exception`, or the wrong type
    // would be caught by the general one and pass.
    auto expectInvalid = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const GIFException&) {
            ADD_FAILURE() << "not the platform's base exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation");
        }
    };
    expectInvalid([&] { plain.Read(b, 1); });
    expectInvalid([&] { plain.Write(b, 1); });
    expectInvalid([&] { plain.Seek(0, TSeekOrigin::soBeginning); });
    // `TGIFWriter` is tried only with `Read` and `Seek`, because `Write` is the one operation it
    // does support.
    expectInvalid([&] { writer.Read(b, 1); });
    expectInvalid([&] { writer.Seek(0, TSeekOrigin::soCurrent); });
}

TEST(GIFWriter, PacksWritesIntoSubBlocks) {
    TMemoryStream target;
    {
        // The inner scope matters: the last 45 bytes stay in the writer until it is destroyed, and
        // only then reach the target.
        TGIFWriter writer(target);
        const Bytes data(300, 0xAB);
        writer.Write(data.data(), data.size());
        EXPECT_EQ(target.Size(), 256) << "a full block goes out at once";
    }
    // 300 bytes make a block of 1 + 255 and one of 1 + 45. The total leaves no room for a
    // terminator, so the writer does not add one itself.
    ASSERT_EQ(target.Size(), 256 + 46);
    EXPECT_EQ(target.Bytes()[0], 255);
    EXPECT_EQ(target.Bytes()[256], 45);
}
