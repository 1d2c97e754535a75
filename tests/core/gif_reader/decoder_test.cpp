/*
 * Runs the GIF image-data decoder on code streams held in memory and compares the pixels, the
 * warnings and the final stream position with what is expected. Valid streams come from giflib and
 * may be cut again into tiny sub-blocks; malformed ones are packed code by code, so their bits are
 * known exactly. Both kinds go through Decode, which starts the stream at the code size byte and
 * gathers the outcome in a DecodeResult. Separate tests cover the row order of interlaced frames,
 * and the progress callback together with an exception thrown from it.
 */
#include "formats/gif/gif_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/gif/gif_exception.h"
#include "gif_test_streams.h"
#include "platform/exceptions.h"

namespace corvelane {
namespace {

using testing::CodePacker;
using testing::EncodeWithGiflib;
using testing::FileRowOrder;
using testing::GiflibImageDataOffset;
using Bytes = std::vector<std::uint8_t>;

struct DecodeResult {
    Bytes pixels;
    std::vector<std::string> warnings;
    std::int64_t position = 0;
};

// The offset must be that of the code size byte, since the decoder starts reading there.
// Exceptions from the decoder pass through to the caller, in which case no partial result is
// returned.
DecodeResult Decode(const Bytes& data, std::size_t offset, int width, int height, bool interlaced,
                    std::uint8_t fill = 0) {
    TMemoryStream stream(data);
    stream.SetPosition(std::int64_t(offset));
    DecodeResult result;
    // 0xEE differs from the fill values the tests use (0, 3 and 7), so a pixel the decoder leaves
    // unwritten does not pass for a filled one.
    result.pixels.assign(std::size_t(width) * std::size_t(height), 0xEE);
    DecodeGIFImageData(stream, result.pixels.data(), GIFFrameGeometry{width, height, interlaced}, fill,
                       [&](const char* message) { result.warnings.emplace_back(message); });
    result.position = stream.Position();
    return result;
}

// Splits the data sub-blocks of image data again into sub-blocks of at most
// blockSize bytes, so that codes straddle many sub-block borders.
Bytes Rechunk(const Bytes& file, std::size_t offset, std::size_t blockSize, std::size_t& endOffset) {
    Bytes payload;
    // Skips the code size byte, so p stands on the first sub-block's length. Each round moves past
    // one length byte and its n data bytes, until the zero length of the block terminator. A
    // missing terminator makes at() throw instead of reading past the end.
    std::size_t p = offset + 1;
    while (file.at(p) != 0) {
        const std::size_t n = file[p];
        payload.insert(payload.end(), file.begin() + std::ptrdiff_t(p + 1),
                       file.begin() + std::ptrdiff_t(p + 1 + n));
        p += 1 + n;
    }
    Bytes out{file[offset]};
    // The block size must be 1 to 255: 0 would never advance, and more would not fit the length
    // byte. Seven payload bytes with a block size of 3 become sub-blocks of 3, 3 and 1.
    for (std::size_t i = 0; i < payload.size(); i += blockSize) {
        const std::size_t n = std::min(blockSize, payload.size() - i);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), payload.begin() + std::ptrdiff_t(i), payload.begin() + std::ptrdiff_t(i + n));
    }
    out.push_back(0);
    // Taken after the terminator and before the trailer is added, so it is the index of the ';'
    // and also where the decoder should stop.
    endOffset = out.size();
    out.push_back(';');
    return out;
}

enum class Pattern { Constant, Random, Gradient };

struct RoundTripCase {
    // Becomes part of the generated test's name, so it must be unique within the suite and limited
    // to characters googletest accepts there.
    const char* name;
    int width;
    int height;
    int bits;
    bool interlaced;
    Pattern pattern;
    std::size_t blockSize; // 0: the sub-blocks as giflib wrote them
};

class GiflibRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(GiflibRoundTrip, DecodesGiflibsCodeStream) {
    const RoundTripCase& c = GetParam();
    // The fixed seed gives the same noise on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    Bytes pixels(std::size_t(c.width) * std::size_t(c.height));
    // Pixel values stay below this count, as they must to be indices into the colour table: 3 bits
    // give 8 colours, hence indices 0 to 7.
    const int colours = 1 << c.bits;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        switch (c.pattern) {
        case Pattern::Constant:
            pixels[i] = std::uint8_t(colours - 1);
            break;
        case Pattern::Random:
            pixels[i] = std::uint8_t(random() % unsigned(colours));
            break;
        case Pattern::Gradient:
            // Neighbouring pixels mostly step by one, with an extra step at multiples of 7. At
            // width 64, pixel 64 starts the second row with 64 / 7 + 0 = 9.
            pixels[i] = std::uint8_t((i / 7 + i % std::size_t(c.width)) % std::size_t(colours));
            break;
        }
    }
    Bytes file = EncodeWithGiflib(c.width, c.height, c.bits, pixels, c.interlaced);
    // Header, colour table and image descriptor come first: for 8 bits that is 13 + 3 * 256 + 10 =
    // 791 bytes.
    std::size_t offset = GiflibImageDataOffset(c.bits);
    std::size_t end = file.size() - 1; // giflib's trailer follows the block terminator
    if (c.blockSize != 0) {
        file = Rechunk(file, offset, c.blockSize, end);
        // Rechunk's result starts with the code size byte, without the headers, and it has already
        // set end to match the new layout.
        offset = 0;
    }
    // Checks the expected end position itself before the decoder is measured against it.
    ASSERT_EQ(file[end], ';');

    const DecodeResult result = Decode(file, offset, c.width, c.height, c.interlaced);
    EXPECT_EQ(result.pixels, pixels);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_EQ(result.position, std::int64_t(end)) << "the block terminator is consumed, the trailer is not";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, GiflibRoundTrip,
    ::testing::Values(RoundTripCase{"OnePixel", 1, 1, 1, false, Pattern::Constant, 0},
                      RoundTripCase{"TwoColourInterlaced", 17, 5, 1, true, Pattern::Random, 0},
                      RoundTripCase{"InterlacedHeightThree", 4, 3, 2, true, Pattern::Random, 0},
                      RoundTripCase{"LongRunsOfOneColour", 100, 100, 4, false, Pattern::Constant, 0},
                      RoundTripCase{"NoiseThroughTwelveBitCodesAndClears", 300, 200, 8, false,
                                    Pattern::Random, 0},
                      RoundTripCase{"InterlacedGradient", 64, 61, 8, true, Pattern::Gradient, 0},
                      RoundTripCase{"OneByteSubBlocks", 120, 90, 8, false, Pattern::Random, 1},
                      RoundTripCase{"TwoByteSubBlocks", 50, 50, 3, true, Pattern::Gradient, 2},
                      RoundTripCase{"ThreeByteSubBlocks", 80, 80, 8, false, Pattern::Random, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GIFRowOrder, GivesTheFourInterlacePassesAndPlainRows) {
    for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 100}) {
        for (bool interlaced : {false, true}) {
            // The order object is used up by the loop: Next gives one row per call and then -1.
            // For height 5 the interlaced order is 0, 4, 2, 1, 3.
            GIFRowOrder order(height, interlaced);
            std::vector<int> rows;
            for (int y = order.Next(); y >= 0; y = order.Next())
                rows.push_back(y);
            EXPECT_EQ(rows, FileRowOrder(height, interlaced)) << "height " << height;
            // Asking again after the end must keep giving -1 and not start over.
            EXPECT_EQ(order.Next(), -1);
        }
    }
    // Written out by hand, independently of FileRowOrder. The second pass would start at row 4,
    // which a height of 3 does not have, so it must be skipped without ending the sequence.
    GIFRowOrder three(3, true);
    EXPECT_EQ(three.Next(), 0);
    EXPECT_EQ(three.Next(), 2);
    EXPECT_EQ(three.Next(), 1);
}

// Image data packed by hand. With minimum code size 2 the clear code is 4,
// the end code 5, the first free code 6; codes are 3 bits wide until code 8
// is due, then 4.
struct MalformedCase {
    const char* name;
    Bytes data;
    int width;
    int height;
    std::uint8_t fill;
    Bytes pixels; // expected, when decoding succeeds
    std::vector<std::string> warnings;
    // A non-empty text selects the failure branch of the test; pixels, warnings and position are
    // then not compared.
    std::string error;          // expected message, when decoding fails
    std::int64_t position = -1; // expected stream position afterwards, when given
};

// Adds a byte that does not belong to the image data. A decoder that reads too far moves past it,
// which the position check shows.
Bytes WithTrailer(Bytes data) {
    data.push_back(';');
    return data;
}

// Six literal codes filling exactly three bytes: clear, 1, 2, 3 at 3 bits,
// then 1, 2, 3 at 4 bits (code 8 became due after the third literal).
CodePacker SixLiterals() {
    // The first literal after a clear stores no entry; the second stores code 6 and the third code
    // 7. Code 8 is then due, hence the 4-bit width from the fourth literal on.
    CodePacker p;
    p.Put(4, 3).Put(1, 3).Put(2, 3).Put(3, 3).Put(1, 4).Put(2, 4).Put(3, 4);
    return p;
}

std::vector<MalformedCase> MalformedCases() {
    std::vector<MalformedCase> cases;
    // The twelve pixels of a 4 by 3 frame: six decoded, then six left at fill value 0.
    const Bytes sixThenFill = {1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0};
    {
        // Without a terminator the data is five bytes: code size, length 3 and three code bytes.
        // The seventh code finds no bits, so the decoder warns, keeps what it has and stands at
        // position 5, the end of the stream.
        MalformedCase c{"StreamStopsInsideTheCodes",
                        SixLiterals().ImageData(2, false),
                        4,
                        3,
                        0,
                        sixThenFill,
                        {"Decoder bit buffer under-run"},
                        "",
                        5};
        cases.push_back(c);
        // The case was copied into the list above, so changing c here makes a second case with the
        // same stream. Only the six missing pixels take the new fill value.
        c.name = "MissingPixelsKeepTheTransparentIndex";
        c.fill = 3;
        c.pixels = {1, 2, 3, 1, 2, 3, 3, 3, 3, 3, 3, 3};
        cases.push_back(c);
    }
    {
        Bytes data = SixLiterals().ImageData(2, false);
        // Index 0 is the code size, index 1 the sub-block's length. The three bytes that do exist
        // must still be decoded, so the six pixels are the same as before.
        data[1] = 10; // claims 10 bytes, 3 follow
        cases.push_back({"SubBlockLongerThanTheStream",
                         data,
                         4,
                         3,
                         0,
                         sixThenFill,
                         {"Premature end of data", "Decoder bit buffer under-run"},
                         "",
                         5});
    }
    {
        CodePacker p;
        // The end code arrives after two of six pixels. This is a regular end: no warning, the
        // rest filled with 0, and the terminator consumed.
        p.Put(4, 3).Put(1, 3).Put(2, 3).Put(5, 3);
        Bytes data = WithTrailer(p.ImageData(2));
        cases.push_back({"EarlyEndCodeEndsTheFrame",
                         data,
                         3,
                         2,
                         0,
                         {1, 2, 0, 0, 0, 0},
                         {},
                         "",
                         std::int64_t(data.size() - 1)});
    }
    {
        CodePacker p;
        // After a clear the next literal again counts as a first code and stores no entry, so the
        // codes stay 3 bits wide throughout. The 21 bits fill three sub-blocks of one byte.
        p.Put(4, 3).Put(4, 3).Put(1, 3).Put(4, 3).Put(4, 3).Put(2, 3).Put(5, 3);
        Bytes data = WithTrailer(p.ImageData(2, true, 1));
        cases.push_back({"RepeatedClears", data, 2, 1, 0, {1, 2}, {}, "", std::int64_t(data.size() - 1)});
    }
    {
        // Code 6 is stored with itself as prefix: 6 (unknown) becomes the
        // previous code, then 0 stores (6, 0) at 6.
        CodePacker p;
        p.Put(4, 3).Put(6, 3).Put(0, 3).Put(6, 3);
        cases.push_back(
            {"EntryWhosePrefixIsItself", p.ImageData(2), 16, 16, 0, {}, {}, "Circular decoder table entry"});
    }
    {
        // A two-entry loop: 7 (unknown) becomes the previous code, then 6
        // stores (7, x) at 6, then 7 stores (6, x) at 7; code 6 walks 6, 7,
        // 6, 7, ... and would overrun the output stack.
        CodePacker p;
        // The third code after the clear fills entry 7, which makes code 8 due; the last 6 is
        // therefore packed with 4 bits.
        p.Put(4, 3).Put(7, 3).Put(6, 3).Put(7, 3).Put(6, 4);
        cases.push_back(
            {"LoopThroughTwoEntries", p.ImageData(2), 64, 64, 0, {}, {}, "Circular decoder table entry"});
    }
    // With code size 12 the clear code would be 4096, one past the last code that 12 bits can
    // express.
    cases.push_back({"CodeSizeTooLargeForTheTable", {12, 1, 0, 0}, 2, 2, 0, {}, {}, "Invalid GIF data"});
    // An empty stream is no error: the whole frame gets the fill value, without a warning.
    cases.push_back({"NoCodeSizeByte", {}, 2, 2, 7, {7, 7, 7, 7}, {}, "", 0});
    {
        // After the frame's last pixel one more code is read; it is not the
        // end code, so nothing past its sub-block is consumed.
        CodePacker p;
        // The 16 bits make one sub-block of two bytes. The code after the only pixel is 2, so the
        // position is 1 + 1 + 2 = 4, on the unread terminator.
        p.Put(4, 3).Put(1, 3).Put(2, 3).Put(3, 3).Put(5, 4);
        cases.push_back({"PixelsBeyondTheFrame", WithTrailer(p.ImageData(2)), 1, 1, 0, {1}, {}, "", 4});
    }
    return cases;
}

class MalformedImageData : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedImageData, DecodesOrFailsWithItsMessage) {
    const MalformedCase& c = GetParam();
    if (!c.error.empty()) {
        try {
            Decode(c.data, 0, c.width, c.height, false, c.fill);
            // Reached only when decoding did not throw. FAIL also leaves the test function.
            FAIL() << "expected " << c.error;
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        return;
    }
    const DecodeResult result = Decode(c.data, 0, c.width, c.height, false, c.fill);
    EXPECT_EQ(result.pixels, c.pixels);
    EXPECT_EQ(result.warnings, c.warnings);
    if (c.position >= 0) {
        EXPECT_EQ(result.position, c.position);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MalformedImageData, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeGIFImageData, ProgressRisesToAHundredAndItsCancellationPassesOn) {
    Bytes pixels(40 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i % 13);
    const Bytes file = EncodeWithGiflib(40, 30, 4, pixels, false);
    const std::size_t offset = GiflibImageDataOffset(4);

    std::vector<int> seen;
    {
        TMemoryStream stream(file);
        stream.SetPosition(std::int64_t(offset));
        Bytes out(pixels.size());
        DecodeGIFImageData(stream, out.data(), {40, 30, false}, 0, nullptr,
                           [&](std::uint8_t percent) { seen.push_back(percent); });
        EXPECT_EQ(out, pixels);
    }
    // Stops the test here if no progress was reported, since back() below needs an element.
    ASSERT_FALSE(seen.empty());
    // Allows the same percentage twice in a row, but no step back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);

    TMemoryStream stream(file);
    stream.SetPosition(std::int64_t(offset));
    Bytes out(pixels.size());
    // The first run reached 100, so this callback does get a value of at least 50 and aborts. The
    // exception must leave the decoder as EAbort, neither swallowed nor turned into a GIF error.
    EXPECT_THROW(DecodeGIFImageData(stream, out.data(), {40, 30, false}, 0, nullptr,
                                    [](std::uint8_t percent) {
                                        if (percent >= 50) Abort();
                                    }),
                 EAbort);
}

} // namespace
} // namespace corvelane
