// Reading whole GIF files through TGIFImage: files made by giflib and by our
// writer, and malformed files, each of which loads with its warnings or fails
// with its message.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/gif/gif_image.h"
#include "gif_test_drawing.h"
#include "gif_test_streams.h"
#include "platform/exceptions.h"

namespace corvelane {
namespace {

using testing::EncodeWithGiflib;
using testing::GiflibImageData;
using Bytes = std::vector<std::uint8_t>;

// Checks what TGIFImage makes of a GIF byte stream: pixels, warnings, error message, stream
// position and memory in use. Test files come from giflib, from the picture's own SaveToStream,
// from GifBytes block by block, or from giflib output with bytes patched or repeated. Most tests
// pass the bytes to Load, which turns a thrown Exception into text in Loaded, so one set of checks
// serves files that load and files that fail. Tests that must set ReadLimits first, or check the
// type of the exception, call LoadFromStream themselves.
struct Loaded {
    // Held by pointer, so the picture keeps its address when a Loaded is returned or assigned.
    std::unique_ptr<TGIFImage> gif = std::make_unique<TGIFImage>();
    std::string error;
    std::vector<std::string> warnings;
    // Where the stream stood after the load, whether it succeeded or threw.
    std::int64_t position = 0;
};

// Loads from position start of a stream over bytes. An Exception ends up as its message in error;
// an exception of another type passes through and fails the test.
Loaded Load(const Bytes& bytes, std::int64_t start = 0) {
    Loaded result;
    // The handler refers to the local result, so it is taken off again before the return; left in
    // place, a later warning from the picture would write through a dead reference.
    result.gif->OnWarning = [&](TObject*, TGIFSeverity, const std::string& message) {
        result.warnings.push_back(message);
    };
    TMemoryStream stream(bytes);
    stream.SetPosition(start);
    try {
        result.gif->LoadFromStream(stream);
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    result.position = stream.Position();
    result.gif->OnWarning = nullptr;
    return result;
}

std::vector<TColor> Drawn(const TGIFImage& gif) {
    return testing::DrawnPixels(gif);
}

// The generator starts from a fixed seed and mt19937 gives the same sequence everywhere, so a
// failing pixel can be reproduced. Indices run from 0 to colours - 1.
Bytes RandomPixels(std::size_t count, int colours, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(count);
    for (auto& p : pixels)
        p = std::uint8_t(random() % unsigned(colours));
    return pixels;
}

// The grey of index i in the 2^bits-entry table EncodeWithGiflib writes.
TColor Grey(int i, int bits) {
    // With 2 bits the four entries are 0, 85, 170 and 255; with 4 bits the step is 17; with 8 bits
    // the grey equals the index.
    const auto v = std::uint8_t(i * 255 / ((1 << bits) - 1));
    return RGB(v, v, v);
}

// A GIF89a picture like the About window's: 256-entry global table, a
// graphic control extension with a transparent index, one interlaced frame
// without a local table; written by giflib.
TEST(GIFReader, LoadsAndDrawsATransparentInterlacedFrameOverTheGlobalTable) {
    const int w = 23;
    const int h = 19;
    const int transparent = 7;
    // Indices stay below 16, so the transparent index 7 turns up often among the 437 pixels.
    const Bytes pixels = RandomPixels(std::size_t(w * h), 16, 5);
    const Bytes file = EncodeWithGiflib(w, h, 8, pixels, true, transparent);
    // Four stray bytes before the signature are still accepted; the SignatureFiveBytesIn case
    // below shows that five are refused.
    for (const std::size_t junk : {0u, 4u}) {
        SCOPED_TRACE(junk == 0 ? "at the start" : "4 bytes before the signature");
        Bytes bytes(junk, 0xA5);
        bytes.insert(bytes.end(), file.begin(), file.end());
        const Loaded loaded = Load(bytes);
        ASSERT_EQ(loaded.error, "");
        EXPECT_TRUE(loaded.warnings.empty());
        ASSERT_EQ(loaded.gif->Images().Count(), 1);
        const TGIFSubImage& frame = loaded.gif->Images().SubImages(0);
        EXPECT_TRUE(frame.Interlaced());
        EXPECT_TRUE(frame.Transparent());
        // No local table, so the colours checked below can come from the global one alone.
        EXPECT_EQ(frame.ColorMap().Count(), 0);
        EXPECT_EQ(loaded.gif->GlobalColorMap().Count(), 256);
        EXPECT_EQ(frame.Data(), pixels) << "rows in display order";

        const std::vector<TColor> drawn = Drawn(*loaded.gif);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(drawn[i], pixels[i] == transparent ? clNone : Grey(pixels[i], 8)) << "pixel " << i;
    }
}

TEST(GIFReader, ReadsBackWhatOurWriterWrites) {
    for (const TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
        const int bits = BitsPerPixel(format);
        SCOPED_TRACE(bits);
        TBitmap source;
        source.SetPixelFormat(format);
        // An odd width leaves the last byte of a row partly used at 1 and 4 bits: 31 pixels take
        // 31 bits, or 15 and a half bytes.
        source.SetSize(31, 17);
        // Green is 255 - i, so no two entries share a colour and a wrong index shows up as a wrong
        // colour.
        std::vector<TRGBQuad> table(std::size_t(1) << bits);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = TRGBQuad{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3 + 1), 0};
        source.SetColorTable(table);
        std::mt19937 random(9);
        for (int y = 0; y < source.Height(); ++y) {
            std::uint8_t* row = source.ScanLine(y);
            // Whole bytes are filled, including bits beyond the last pixel; the comparison at the
            // end stops at Width, so these do not count.
            for (std::int64_t x = 0; x < BytesPerScanline(source.Width(), bits); ++x)
                row[x] = std::uint8_t(random());
        }

        TGIFImage written;
        written.Assign(&source);
        TMemoryStream stream;
        written.SaveToStream(stream);
        stream.SetPosition(0);
        const Loaded loaded = Load(stream.Bytes());
        ASSERT_EQ(loaded.error, "");
        EXPECT_TRUE(loaded.warnings.empty());
        ASSERT_EQ(loaded.gif->Images().Count(), 1);
        // Compares the indices themselves, before the drawn colours are compared with the source
        // bitmap.
        EXPECT_EQ(loaded.gif->Images().SubImages(0).Data(), written.Images().SubImages(0).Data());

        const std::vector<TColor> drawn = Drawn(*loaded.gif);
        for (int y = 0; y < source.Height(); ++y)
            for (int x = 0; x < source.Width(); ++x)
                ASSERT_EQ(drawn[std::size_t(y * source.Width() + x)], source.PixelColor(x, y))
                    << x << "," << y;
    }
}

// Builds GIF files block by block.
class GifBytes {
public:
    // "GIF89a", the screen descriptor and a global table of 2^globalBits
    // greys (none for 0).
    GifBytes& Header(int width, int height, int globalBits = 2) {
        // The parts must be called in file order, as each one just appends. Header(2, 2) gives 25
        // bytes: 6 of signature, 7 of screen descriptor and 4 table entries of 3 bytes.
        Raw({'G', 'I', 'F', '8', '9', 'a'});
        Word(width);
        Word(height);
        // The top bit announces a global table and the low three bits hold its size as bits - 1,
        // so 2 bits give 0x81. The background index and aspect ratio stay 0.
        Raw({globalBits > 0 ? 0x80 | (globalBits - 1) : 0, 0, 0});
        for (int i = 0; globalBits > 0 && i < (1 << globalBits); ++i) {
            const std::uint8_t v = GetRValue(Grey(i, globalBits));
            Raw({v, v, v});
        }
        return *this;
    }
    // Flag 1 says that the transparent index counts. The delay is 0, and the closing 0 ends the
    // sub-blocks. It applies to the image that follows, so it goes before Descriptor.
    GifBytes& Gce(int transparentIndex) { return Raw({0x21, 0xF9, 4, 1, 0, 0, transparentIndex, 0}); }
    // Leaves the image data to the caller. The default packed byte of 0 means no local table and
    // no interlacing.
    GifBytes& Descriptor(int left, int top, int width, int height, int packed = 0) {
        Raw({0x2C});
        Word(left);
        Word(top);
        Word(width);
        Word(height);
        return Raw({packed});
    }
    // A whole image at the top left corner. bits should match the header's global table, since the
    // frame brings no table of its own.
    GifBytes& Frame(int width, int height, const Bytes& pixels, int bits = 2) {
        Descriptor(0, 0, width, height);
        return Append(GiflibImageData(width, height, bits, pixels, false));
    }
    GifBytes& Append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // Takes ints so that characters and computed values can be mixed in one list; each is cut to
    // its low byte.
    GifBytes& Raw(std::initializer_list<int> values) {
        for (int v : values)
            bytes.push_back(std::uint8_t(v));
        return *this;
    }
    // GIF words are little-endian: 300 is written as 0x2C, 0x01.
    GifBytes& Word(int v) { return Raw({v & 0xFF, (v >> 8) & 0xFF}); }
    GifBytes& Trailer() { return Raw({0x3B}); }
    // The calls return a reference to the builder, so reading bytes at the end of a chain on a
    // temporary copies them before the temporary goes.
    Bytes bytes;
};

// One pixel of each grey in a 2-bit table, for a 2 x 2 frame.
const Bytes kFour = {0, 1, 2, 3};

struct MalformedFile {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Bytes bytes;
    std::string error;                 // empty: loads
    std::vector<std::string> warnings; // raised before the end or the error
    int frames = -1;                   // frames loaded, when checked
};

// The empty warning list is checked too: a file listed here must fail without having raised a
// warning.
MalformedFile Fails(const char* name, Bytes bytes, std::string error) {
    return MalformedFile{name, std::move(bytes), std::move(error), {}, -1};
}
MalformedFile Loads(const char* name, Bytes bytes, std::vector<std::string> warnings, int frames) {
    return MalformedFile{name, std::move(bytes), "", std::move(warnings), frames};
}

std::vector<MalformedFile> MalformedFiles() {
    const std::string premature = "Premature end of data";
    // Eleven bytes, the block size that the application extension below announces before them.
    const Bytes netscape = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    Bytes cutTable = GifBytes().Header(2, 2).bytes;
    // Takes 2 of the 25 bytes, so the last table entry has its red value and nothing more.
    cutTable.resize(cutTable.size() - 2);
    // The cases go roughly along a file: signature, screen, tables, trailer, extensions, image
    // data, sizes. The same message may be an error or a warning: a comment cut short fails the
    // load, while a graphic control extension cut short loads one frame and warns. In the code
    // streams below, a minimum code size of 2 makes 4 the clear code, 5 the end code and 6 the
    // first free entry. After clear, 1, 2, 3, entries 6 and 7 are taken, so the next code is 4
    // bits wide.
    return {
        Fails("NoSignature", GifBytes().Raw({'P', 'N', 'G', '8', '9', 'a', 0, 0, 0, 0}).bytes,
              "Invalid GIF signature"),
        Fails("SignatureFiveBytesIn",
              GifBytes().Raw({1, 2, 3, 4, 5}).Header(2, 2).Frame(2, 2, kFour).Trailer().bytes,
              "Invalid GIF signature"),
        Fails("EndsInsideTheScreenDescriptor", GifBytes().Raw({'G', 'I', 'F', '8', '9', 'a', 2, 0}).bytes,
              premature),
        Fails("GlobalTableCutShort", cutTable, premature),
        Fails("EndsInsideTheImageDescriptor", GifBytes().Header(2, 2).Raw({0x2C, 0, 0, 0}).bytes, premature),
        Loads("NoTrailer", GifBytes().Header(2, 2).Frame(2, 2, kFour).bytes, {}, 1),
        Loads("UnknownBlockAfterTheFrame", GifBytes().Header(2, 2).Frame(2, 2, kFour).Raw({'X'}).bytes,
              {"Unknown GIF block type", "Invalid Image trailer"}, 1),
        // The stray byte is consumed; the frame's descriptor follows it.
        Loads("StrayByteEndsTheExtensionList",
              GifBytes()
                  .Header(2, 2)
                  .Raw({0x21, 0xF9, 4, 0, 0, 0, 0, 0, 'X'})
                  .Frame(2, 2, kFour)
                  .Trailer()
                  .bytes,
              {"Invalid extension introducer"}, 1),
        // An extension of an unregistered label is kept as raw sub-blocks.
        Loads("UnregisteredExtensionLabel",
              GifBytes().Header(2, 2).Raw({0x21, 0x99, 1, 0, 0}).Frame(2, 2, kFour).Trailer().bytes, {}, 1),
        Fails("ApplicationBlockSizeFive",
              GifBytes().Header(2, 2).Raw({0x21, 0xFF, 5, 'A', 'B', 'C', 'D', 'E', 0}).Trailer().bytes,
              "Unsupported Application Extension block size"),
        Fails("LoopCountSubBlockTooShort",
              GifBytes()
                  .Header(2, 2)
                  .Raw({0x21, 0xFF, 11})
                  .Append(netscape)
                  .Raw({2, 1, 0, 0})
                  .Frame(2, 2, kFour)
                  .Trailer()
                  .bytes,
              "Invalid GIF data"),
        Fails("CommentSubBlockCutShort", GifBytes().Header(2, 2).Raw({0x21, 0xFE, 9, 'a', 'b'}).bytes,
              premature),
        Loads("GraphicControlCutShort", GifBytes().Header(2, 2).Raw({0x21, 0xF9, 4, 1, 0}).bytes, {premature},
              1),
        Loads("FrameOfSizeZeroTakesTheScreens",
              GifBytes()
                  .Header(3, 2)
                  .Descriptor(0, 0, 0, 0)
                  .Append(GiflibImageData(3, 2, 2, {0, 1, 2, 3, 0, 1}, false))
                  .Trailer()
                  .bytes,
              {"Image exceeds Logical Screen size"}, 1),
        // clear, 1, 2, 3 at 3 bits, 1 at 4 bits, then the data ends.
        Loads("CodeStreamStopsEarly",
              GifBytes().Header(3, 2).Descriptor(0, 0, 3, 2).Raw({2, 2, 0x8C, 0x16, 0}).Trailer().bytes,
              {"Decoder bit buffer under-run"}, 1),
        // clear, 6, 0, 6 at 3 bits: code 6 gets itself as prefix.
        Fails("CircularTableEntry",
              GifBytes().Header(16, 16).Descriptor(0, 0, 16, 16).Raw({2, 2, 0x34, 0x0C, 0}).Trailer().bytes,
              "Circular decoder table entry"),
        // The special error marks a refusal by the picture-size guard.
        Fails("FrameTooLargeForMemory",
              GifBytes().Header(65535, 65535).Descriptor(0, 0, 65535, 65535).Raw({2, 0}).Trailer().bytes,
              "*EOutOfMemory"),
        Loads("HugeScreenWithoutFrames", GifBytes().Header(65535, 65535).Trailer().bytes, {}, 0),
    };
}

class GIFMalformedFile : public ::testing::TestWithParam<MalformedFile> {};

TEST_P(GIFMalformedFile, LoadsWithItsWarningsOrFailsWithItsMessage) {
    const MalformedFile& c = GetParam();
    // Not 0, so a stream put back where it was can be told from one rewound to its beginning.
    const std::int64_t start = 3;
    Bytes bytes = {'x', 'y', 'z'}; // loading starts after these
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());

    // Load keeps just the message of an exception, so the type is checked by a direct call here.
    if (c.error == "*EOutOfMemory") {
        TGIFImage gif;
        TMemoryStream stream(bytes);
        stream.SetPosition(start);
        // The screen is as large as the frame, so clipping does not help: 65535 x 65535 is about
        // 4.29 billion pixels.
        EXPECT_THROW(gif.LoadFromStream(stream), EOutOfMemory);
        EXPECT_TRUE(gif.Empty());
        EXPECT_EQ(stream.Position(), start);
        return;
    }
    const Loaded loaded = Load(bytes, start);
    EXPECT_EQ(loaded.error, c.error);
    // Compares text, number and order, so a warning raised twice also fails.
    EXPECT_EQ(loaded.warnings, c.warnings);
    if (!c.error.empty()) {
        EXPECT_TRUE(loaded.gif->Empty()) << "a failed load leaves the picture empty";
        EXPECT_EQ(loaded.position, start) << "and the stream where it was";
    }
    if (c.frames >= 0) {
        EXPECT_EQ(loaded.gif->Images().Count(), c.frames);
        // The case with zero frames has a 65535 x 65535 screen and is not drawn.
        if (c.frames > 0) (void)Drawn(*loaded.gif); // drawing what was read must not fail
    }
}

// The case's name replaces the running number in the test's name, so a failure points to its file.
INSTANTIATE_TEST_SUITE_P(Files, GIFMalformedFile, ::testing::ValuesIn(MalformedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GIFReader, PixelsTheCodeStreamMissesHoldTheTransparentIndexOrZero) {
    for (const bool transparent : {true, false}) {
        GifBytes b;
        b.Header(3, 2);
        if (transparent) b.Gce(3);
        // clear, 1, 2, 3 at 3 bits, 1 at 4 bits, then the data ends.
        b.Descriptor(0, 0, 3, 2).Raw({2, 2, 0x8C, 0x16, 0}).Trailer();
        const Loaded loaded = Load(b.bytes);
        ASSERT_EQ(loaded.error, "");
        // The stream yields 1, 2, 3, 1 for six pixels. The last two get index 3 when the graphic
        // control extension names it as transparent, otherwise 0.
        const std::uint8_t f = transparent ? 3 : 0;
        EXPECT_EQ(loaded.gif->Images().SubImages(0).Data(), (Bytes{1, 2, 3, 1, f, f}));
        EXPECT_EQ(loaded.warnings, std::vector<std::string>{"Decoder bit buffer under-run"});
    }
}

TEST(GIFReader, ExtensionsAfterTheLastImageFormAFrameWithoutPixels) {
    const Bytes bytes =
        GifBytes().Header(2, 2).Frame(2, 2, kFour).Raw({0x21, 0xFE, 2, 'h', 'i', 0}).Trailer().bytes;
    const Loaded loaded = Load(bytes);
    // The comment has no image after it to belong to, so it gets an entry of its own behind the
    // real frame.
    ASSERT_EQ(loaded.gif->Images().Count(), 2);
    const TGIFSubImage& last = loaded.gif->Images().SubImages(1);
    EXPECT_TRUE(last.Empty());
    EXPECT_EQ(last.Extensions().Count(), 1);
    // The entry without pixels paints nothing: the picture is still the four greys of the first
    // frame.
    EXPECT_EQ(Drawn(*loaded.gif), (std::vector<TColor>{Grey(0, 2), Grey(1, 2), Grey(2, 2), Grey(3, 2)}));
}

// A frame is kept only where it lies on the logical screen, as viewers show
// it; the rest of its code stream is decoded and dropped.
TEST(GIFReader, AFrameIsKeptOnlyWhereItLiesOnTheLogicalScreen) {
    const int w = 7, h = 5, bits = 4;
    const Bytes pixels = RandomPixels(w * h, 16, 7);
    struct Case {
        // Width and height kept are what remains of the screen right of left and below top, at
        // most 7 x 5. At 1,1 on a 4 x 3 screen that is 3 x 2; at 3,0 on 5 x 40 it is 2 x 5.
        int left, top, screenWidth, screenHeight, keptWidth, keptHeight;
        bool interlaced;
    };
    for (const Case& c :
         {Case{1, 1, 4, 3, 3, 2, false}, Case{1, 1, 4, 3, 3, 2, true}, Case{0, 2, 20, 4, 7, 2, true},
          Case{3, 0, 5, 40, 2, 5, false}, Case{0, 0, 7, 5, 7, 5, false}}) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " on " << c.screenWidth << "x"
                                          << c.screenHeight << (c.interlaced ? " interlaced" : ""));
        Bytes file = EncodeWithGiflib(w, h, bits, pixels, c.interlaced);
        // Bytes 6 to 9 are the screen's width and height, low byte first. The sizes used here fit
        // in the low byte.
        file[6] = std::uint8_t(c.screenWidth);
        file[7] = 0;
        file[8] = std::uint8_t(c.screenHeight);
        file[9] = 0;
        // Signature and screen descriptor take 13 bytes and the 16 table entries 48, so the image
        // descriptor starts at 61.
        const std::size_t descriptor = 13 + 3 * (std::size_t(1) << bits);
        // Stops the test if another block comes first, as the offsets below would then patch the
        // wrong bytes.
        ASSERT_EQ(file[descriptor], 0x2C);
        // Left and top are words at 1 and 3 past the introducer; their low bytes are enough for
        // these offsets.
        file[descriptor + 1] = std::uint8_t(c.left);
        file[descriptor + 3] = std::uint8_t(c.top);
        Loaded loaded = Load(file);
        ASSERT_EQ(loaded.error, "");
        EXPECT_TRUE(loaded.warnings.empty());
        ASSERT_EQ(loaded.gif->Images().Count(), 1);
        const TGIFSubImage& frame = loaded.gif->Images().SubImages(0);
        ASSERT_EQ(frame.Width(), c.keptWidth);
        ASSERT_EQ(frame.Height(), c.keptHeight);
        // Offsets are not negative, so just the right and bottom are cut and kept pixel x,y is the
        // frame's own x,y. The source row is still w wide.
        for (int y = 0; y < c.keptHeight; ++y)
            for (int x = 0; x < c.keptWidth; ++x)
                ASSERT_EQ(frame.Pixels(x, y), pixels[std::size_t(y) * w + x]) << x << "," << y;
        // Reaching the end of the file shows that the codes of dropped pixels were read as well.
        EXPECT_EQ(loaded.position, std::int64_t(file.size())) << "the frame ends at the trailer";
    }
}

// 35 bytes: a 1 x 1 screen and a 60000 x 60000 frame over it. Clipped to the
// screen it holds one pixel, not 3.6 GB.
TEST(GIFReader, AFrameFarLargerThanItsScreenCostsOnlyTheScreen) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends.
    std::ifstream in(CORVELANE_TESTDATA_DIR "/gif/frame-far-larger-than-screen.gif", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    // A file that cannot be opened gives an empty vector and stops here, not as a puzzling GIF
    // error.
    ASSERT_EQ(file.size(), 35u);
    // Declared before the loaded picture, so it is destroyed after it.
    TPictureMemoryScope scope;
    Loaded loaded = Load(file);
    ASSERT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.gif->Images().Count(), 1);
    const TGIFSubImage& frame = loaded.gif->Images().SubImages(0);
    EXPECT_EQ(frame.Width(), 1);
    EXPECT_EQ(frame.Height(), 1);
    EXPECT_EQ(frame.Pixels(0, 0), 1);
    EXPECT_LE(PictureMemoryInUse(), 16u);
    EXPECT_EQ(Drawn(*loaded.gif), std::vector<TColor>{RGB(255, 255, 255)});
}

// Each frame reserves its pixels against the picture's account: frames that
// each pass the budget are refused together, and the account is given back
// when the picture goes.
TEST(GIFReader, AllFramesOfAPictureCountTogetherAgainstTheBudget) {
    // At 1 bit the table has two entries, 6 bytes, which makes the 13 + 6 below.
    const Bytes one = EncodeWithGiflib(256, 256, 1, Bytes(256 * 256, 1), false);
    // One frame of 64 KiB, repeated: header and table, then descriptor to image data end.
    const std::size_t start = 13 + 6;
    Bytes file(one.begin(), one.begin() + std::ptrdiff_t(start));
    // Each round copies the frame without the final trailer byte, so that the frames follow one
    // another directly. Twenty of 65,536 pixels make 1,310,720 bytes, over the limit of 1,048,576
    // set below, while each one alone is well within it.
    for (int i = 0; i < 20; ++i)
        file.insert(file.end(), one.begin() + std::ptrdiff_t(start), one.end() - 1);
    file.push_back(';');
    // This setting outlasts the block, so it is set back to 0 at the end. Keep the checks in
    // between as EXPECT: a failing ASSERT would return first and leave the limit in force for
    // later tests.
    SetPictureSizeLimitForTesting(1 << 20);
    {
        TPictureMemoryScope scope;
        Loaded loaded = Load(file);
        // The message names the size of the frame that was refused, not the sum.
        EXPECT_NE(loaded.error.find("Image trop grande : 256 × 256 pixels"), std::string::npos)
            << loaded.error;
        EXPECT_EQ(loaded.gif->Images().Count(), 0);
        // The picture still exists here, so a failed load gives its memory back at once, without
        // waiting for the picture to be destroyed.
        EXPECT_EQ(PictureMemoryInUse(), 0u);
        // Cuts the file after ten frames and keeps the trailer. Ten frames take 655,360 bytes,
        // which fits.
        file.erase(file.begin() + std::ptrdiff_t(start + 10 * (one.size() - 1 - start)), file.end() - 1);
        loaded = Load(file);
        EXPECT_EQ(loaded.error, "");
        EXPECT_EQ(loaded.gif->Images().Count(), 10);
        // The account holds exactly one byte per pixel.
        EXPECT_EQ(PictureMemoryInUse(), 10u * 256 * 256);
    }
    SetPictureSizeLimitForTesting(0);
}

// One-pixel frames by the thousand: loading is linear in their count (a bench
// measures 200,000; here enough frames that a quadratic load would show).
TEST(GIFReader, ManySmallFramesAllLoad) {
    const Bytes one = EncodeWithGiflib(1, 1, 1, Bytes{1}, false);
    const std::size_t start = 13 + 6;
    Bytes file(one.begin(), one.begin() + std::ptrdiff_t(start));
    const int frames = 20000;
    for (int i = 0; i < frames; ++i)
        file.insert(file.end(), one.begin() + std::ptrdiff_t(start), one.end() - 1);
    file.push_back(';');
    Loaded loaded = Load(file);
    ASSERT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.gif->Images().Count(), frames);
    // The last frame shows that pixels still decode correctly at the end of the run, where the
    // count alone would not.
    EXPECT_EQ(loaded.gif->Images().SubImages(frames - 1).Pixels(0, 0), 1);
}


// A read keeps frames and extensions within its limits and passes over the
// rest, still checking the stream to its trailer: the first frame is the same
// as when everything is kept.
struct ReadLimitCase {
    const char* name;
    int frames;   // of 32 x 32, each kept one costing 1024 + 512 bytes
    int comments; // of 5 bytes, each costing 9 + 64 bytes
    // Goes into ReadLimits.MinFrameBytes, and extensionBytes into ReadLimits.ExtensionBytes.
    // Frames and extensions are counted separately.
    std::size_t frameBytes;
    std::size_t extensionBytes;
    int framesKept;
    int commentsKept;
};

class GIFReadLimits : public ::testing::TestWithParam<ReadLimitCase> {};

TEST_P(GIFReadLimits, KeepTheFirstFramesAndExtensionsAndPassOverTheRest) {
    const ReadLimitCase& c = GetParam();
    const Bytes pixels = RandomPixels(32 * 32, 4, 7);
    const Bytes one = EncodeWithGiflib(32, 32, 2, pixels, false);
    const std::size_t start = 13 + 3 * 4;
    Bytes file(one.begin(), one.begin() + std::ptrdiff_t(start));
    // These stand before the first image, so the ones kept are found among the first frame's
    // extensions.
    for (int i = 0; i < c.comments; ++i)
        file.insert(file.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});
    // A transparent index after the comments: it stays the frame's however
    // many extensions came before it.
    file.insert(file.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 3, 0});
    // The graphic control extension above precedes just the first of these copies.
    for (int i = 0; i < c.frames; ++i)
        file.insert(file.end(), one.begin() + std::ptrdiff_t(start), one.end() - 1);
    file.insert(file.end(), {0x21, 0xFE, 1, 'x', 0, ';'});

    // Load has no way to set limits before reading, so the test loads by itself.
    TGIFImage gif;
    gif.ReadLimits.MinFrameBytes = c.frameBytes;
    gif.ReadLimits.ExtensionBytes = c.extensionBytes;
    std::vector<std::string> warnings;
    gif.OnWarning = [&](TObject*, TGIFSeverity, const std::string& m) { warnings.push_back(m); };
    TMemoryStream stream(file);
    gif.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), std::int64_t(file.size()));
    // Passing over frames or extensions raises no warning.
    EXPECT_EQ(warnings, std::vector<std::string>{});
    // All frames kept: the trailing comment makes one more, without pixels.
    const bool all = c.framesKept == c.frames;
    ASSERT_EQ(gif.Images().Count(), c.framesKept + (all ? 1 : 0));
    const TGIFSubImage& first = gif.Images().SubImages(0);
    EXPECT_EQ(first.Data(), pixels);
    ASSERT_NE(first.GraphicControlExtension(), nullptr);
    EXPECT_EQ(first.TransparentColorIndex(), 3);
    int comments = 0;
    // The list also holds the graphic control extension, so the comments are picked out by type.
    for (int i = 0; i < first.Extensions().Count(); ++i)
        comments += dynamic_cast<const TGIFCommentExtension*>(&first.Extensions().Extensions(i)) != nullptr;
    EXPECT_EQ(comments, c.commentsKept);
    // The last frame kept must be whole, not cut off at the bound.
    EXPECT_EQ(gif.Images().SubImages(c.framesKept - 1).Data(), pixels);

    // The limits hold for a read only: the picture takes frames afterwards.
    gif.AddFrame(std::make_unique<TGIFSubImage>(&gif));
    EXPECT_EQ(gif.Images().Count(), c.framesKept + (all ? 2 : 1));
}

// A kept frame costs 1536 bytes, so 4096 holds two of them (3072) and not a third (4608). A
// comment costs 73, so 1000 holds 13 (949) and not 14 (1022). With both limits at 1 the first
// frame is still kept, but no comment.
INSTANTIATE_TEST_SUITE_P(Cases, GIFReadLimits,
                         ::testing::Values(ReadLimitCase{"AllWithin", 3, 4, 1 << 20, 1 << 20, 3, 4},
                                           ReadLimitCase{"FramesPastTheBound", 10, 4, 4096, 1 << 20, 2, 4},
                                           ReadLimitCase{"CommentsPastTheBound", 2, 100, 1 << 20, 1000, 2, 13},
                                           ReadLimitCase{"OneFrameAlwaysKept", 5, 2, 1, 1, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// What is passed over is still checked: a comment cut short after the
// allowance fails as it would have.
TEST(GIFReadLimits, ASkippedCommentCutShortStillFails) {
    Bytes file = GifBytes().Header(2, 2).bytes;
    // The first comment is complete yet already over the allowance of 1 byte. The second announces
    // 9 bytes and has 2, so the error must come from data that is being passed over.
    file.insert(file.end(), {0x21, 0xFE, 2, 'a', 'b', 0, 0x21, 0xFE, 9, 'a', 'b'});
    TGIFImage gif;
    gif.ReadLimits.ExtensionBytes = 1;
    TMemoryStream stream(file);
    try {
        gif.LoadFromStream(stream);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Premature end of data");
    }
}

} // namespace
} // namespace corvelane
