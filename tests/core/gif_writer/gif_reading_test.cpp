// The structural reading of the GIF classes: what we write reads back to
// the same bytes; broken block structure fails or warns with its message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/gif/gif_image.h"
#include "platform/picture_format.h"
#include "tests/core/gif_writer/giflib_reader.h"

using namespace corvelane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests compare two pictures by comparing the bytes they save to, which also covers blocks and
// fields that no check names.
Bytes Save(const TGIFImage& gif) {
    TMemoryStream stream;
    gif.SaveToStream(stream);
    return stream.Bytes();
}

// The outcome of one load, whether it succeeded or failed: an empty error means that no exception
// came, and the warnings stand in the order they were raised.
struct Loaded {
    std::string error;
    std::vector<std::string> warnings;
    int frames = 0;
    std::int64_t position = -1;
};

// A test that wants to look at the picture afterwards passes its own image as `into`; otherwise a
// local one is loaded and dropped. Exceptions of the platform's type become text in the result, so
// a failure can be compared like any other value. Anything else thrown escapes and fails the test.
Loaded Load(const Bytes& bytes, TGIFImage* into = nullptr) {
    TGIFImage own;
    TGIFImage& gif = into ? *into : own;
    Loaded result;
    gif.OnWarning = [&](TObject*, TGIFSeverity, const std::string& m) { result.warnings.push_back(m); };
    TMemoryStream stream(bytes);
    try {
        gif.LoadFromStream(stream);
    } catch (const Exception& e) {
        result.error = e.what();
    }
    // Read after the handler, so after a failed load these two show what is left: the broken-file
    // cases expect no frames and the stream back at 0.
    result.frames = gif.Images().Count();
    result.position = stream.Position();
    return result;
}

// A picture with every kind of block this code keeps.
void BuildRichPicture(TGIFImage& gif) {
    gif.Header().SetWidth(7);
    gif.Header().SetHeight(5);
    for (TColor c : {clBlack, clWhite, clRed, clLime, clBlue})
        gif.GlobalColorMap().AppendColor(c);

    // Blocks are made with a plain `new` so that their fields can still be set through the
    // pointer. Ownership passes to the frame in `Extensions().Add`, and the frame's own in
    // `AddFrame`, after which `first` is null.
    auto first = std::make_unique<TGIFSubImage>(&gif);
    auto* loop = new TGIFAppExtNSLoop(first.get());
    loop->Loops = 3;
    // 70000 is more than 65535, so a reader or writer that kept only 16 bits of the size would
    // lose part of it.
    loop->BufferSize = 70000;
    first->Extensions().Add(std::unique_ptr<TGIFItem>(loop));
    auto* gce = new TGIFGraphicControlExtension(first.get());
    gce->SetDelay(25);
    gce->SetDisposal(TDisposalMethod::dmBackground);
    gce->SetTransparent(true);
    gce->SetTransparentColorIndex(4);
    first->Extensions().Add(std::unique_ptr<TGIFItem>(gce));
    first->SetTransparent(true);
    // The frame reaches the screen's far edges exactly: 1 + 6 = 7 and 1 + 4 = 5, so loading it
    // gives no size warning. The bounds come before the pixels because the loop below fills rows
    // of this width and height.
    first->SetBounds(1, 1, 6, 4);
    first->SetInterlaced(true);
    // The indices run through 0 to 4, so all five global colours occur, the transparent index 4
    // among them. Row 1 begins 2, 3, 4, 0; as neighbouring rows differ, a mistake in the
    // interlaced row order shows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            first->Scanline(y)[x] = static_cast<std::uint8_t>((x + 2 * y) % 5);
    gif.AddFrame(std::move(first));

    auto second = std::make_unique<TGIFSubImage>(&gif);
    auto* text = new TGIFTextExtension(second.get());
    // The leading 12 counts the bytes after it: position 0, 0, a text grid of 7 x 5, cells of 1 x
    // 1, foreground index 1 and background index 0, with the 16-bit values low byte first.
    text->Header = {12, 0, 0, 0, 0, 7, 0, 5, 0, 1, 1, 1, 0};
    // A GIF sub-block holds at most 255 bytes, so the 260 stars do not fit in one.
    text->Text = {"CORVELANE", std::string(260, '*')};
    second->Extensions().Add(std::unique_ptr<TGIFItem>(text));
    auto* app = new TGIFUnknownAppExtension(second.get());
    // An application block's identifier and authentication code take 8 + 3 bytes, and this name
    // has exactly 11 characters.
    app->SetIdentifier("TESTAPP1X.0");
    app->Blocks.resize(2);
    app->Blocks[0].Data = {1, 2, 3};
    // 255 bytes is the longest a sub-block can be, the edge case for its one-byte length.
    app->Blocks[1].Data = Bytes(255, 9);
    second->Extensions().Add(std::unique_ptr<TGIFItem>(app));
    second->SetBounds(0, 0, 3, 2);
    second->ColorMap().AppendColor(clYellow);
    second->ColorMap().AppendColor(clNavy);
    second->ColorMap().AppendColor(clGray);
    // Index 2 is the last of the three local colours, put in the last pixel of the last row.
    second->Scanline(1)[2] = 2;
    gif.AddFrame(std::move(second));

    // Extensions after the last image: a frame without pixels.
    auto tail = std::make_unique<TGIFSubImage>(&gif);
    auto* comment = new TGIFCommentExtension(tail.get());
    comment->Text = {"last words"};
    tail->Extensions().Add(std::unique_ptr<TGIFItem>(comment));
    gif.AddFrame(std::move(tail));
}

// The smallest file: 1x1, two-entry global table, one pixel of index 1.
Bytes Minimal() {
    // The offsets that the tests edit: 6 is the screen size, 13 the colour table, 19 the image
    // separator 0x2C, 24 the frame's width and height, 29 the code size, and 34 the trailer 0x3B.
    // The file has 35 bytes. Its codes 0x4C 0x01 are clear 4, pixel 1 and end 5, in 3 bits each
    // from the lowest bit up.
    return {'G', 'I',  'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 255, 255,
            255, 0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x4C, 0x01, 0, 0x3B};
}

// The first n bytes of the minimal file.
Bytes Cut(std::size_t n) {
    Bytes b = Minimal();
    // Keep n at 35 or less: a larger one would pad the file with zeros instead of cutting it.
    b.resize(n);
    return b;
}

// Takes `erase` bytes out at `at`, then puts the new ones in the same place. With `erase` 0 it
// only inserts; with as many erased as inserted it overwrites, and later offsets stay valid, so
// calls can be nested. `at + erase` must not pass the end of b.
Bytes With(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> replaced, std::size_t erase = 0) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + erase));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), replaced);
    return b;
}

} // namespace

TEST(GIFReading, WhatWeWriteReadsBackToTheSameBytes) {
    TGIFImage gif;
    BuildRichPicture(gif);
    const Bytes file = Save(gif);

    TGIFImage loaded;
    const Loaded result = Load(file, &loaded);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.warnings.empty());
    ASSERT_EQ(result.frames, 3);
    // Saving a second time catches whatever the reader dropped or changed, also in blocks that the
    // checks below do not look at.
    EXPECT_EQ(Save(loaded), file);

    const TGIFSubImage& first = loaded.Images().SubImages(0);
    EXPECT_TRUE(first.Transparent());
    ASSERT_NE(first.GraphicControlExtension(), nullptr);
    EXPECT_EQ(first.GraphicControlExtension()->Delay(), 25);
    EXPECT_EQ(first.GraphicControlExtension()->Disposal(), TDisposalMethod::dmBackground);
    EXPECT_EQ(first.TransparentColorIndex(), 4);
    // Extensions keep the order they were added in: the loop block was first in frame 0, and the
    // unknown application block second in frame 1.
    const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&first.Extensions().Extensions(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->Loops, 3);
    EXPECT_EQ(loop->BufferSize, 70000u);
    EXPECT_NE(dynamic_cast<const TGIFUnknownAppExtension*>(
                  &loaded.Images().SubImages(1).Extensions().Extensions(1)),
              nullptr);
    EXPECT_TRUE(loaded.Images().SubImages(2).Empty());

    const giftest::File decoded = giftest::Decode(file);
    // Three frames were saved but only two hold an image; the last is a comment alone, which the
    // independent decoder does not count as a frame.
    ASSERT_EQ(decoded.frames.size(), 2u);
    EXPECT_EQ(decoded.version, "89a");
    // Table sizes in a GIF are powers of two, so the five global colours are written as 8 entries,
    // and the three local ones of the second frame as 4.
    EXPECT_EQ(decoded.globalColors, 8);
    EXPECT_EQ(decoded.frames[0].pixels, first.Data());
    EXPECT_EQ(decoded.frames[0].transparentIndex, 4);
    EXPECT_EQ(decoded.frames[1].localColors, 4);
    EXPECT_EQ(decoded.frames[1].pixels, loaded.Images().SubImages(1).Data());
}

TEST(GIFReading, SignatureMayStartFourBytesIn) {
    Bytes shifted = {1, 2, 3, 4};
    const Bytes plain = Minimal();
    shifted.insert(shifted.end(), plain.begin(), plain.end());
    TGIFImage a, b;
    EXPECT_EQ(Load(plain, &a).error, "");
    EXPECT_EQ(Load(shifted, &b).error, "");
    ASSERT_EQ(b.Images().Count(), 1);
    EXPECT_EQ(b.Images().SubImages(0).Data(), (Bytes{1}));
    // Equal saves show that the four leading bytes are skipped and not kept.
    EXPECT_EQ(Save(a), Save(b));
}

TEST(GIFReading, AnExtensionOfAnUnknownLabelIsKeptAndWrittenBack) {
    // Label 0x42 with two sub-blocks, before the frame.
    const Bytes file = With(Minimal(), 19, {0x21, 0x42, 2, 'a', 'b', 1, 'c', 0});
    TGIFImage gif;
    const Loaded loaded = Load(file, &gif);
    EXPECT_EQ(loaded.error, "");
    EXPECT_TRUE(loaded.warnings.empty());
    ASSERT_EQ(gif.Images().Count(), 1);
    const TGIFExtensionList& extensions = gif.Images().SubImages(0).Extensions();
    ASSERT_EQ(extensions.Count(), 1);
    const auto* unknown = dynamic_cast<const TGIFUnknownExtension*>(&extensions.Extensions(0));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->ExtensionLabel(), 0x42);
    ASSERT_EQ(unknown->Blocks.size(), 2u);
    EXPECT_EQ(unknown->Blocks[1].Data, (Bytes{'c'}));
    EXPECT_EQ(gif.Images().SubImages(0).Data(), (Bytes{1}));
    const Bytes saved = Save(gif);
    // The needle ends in the image separator 0x2C, so it is found only if the frame follows the
    // block directly.
    const Bytes block = {0x21, 0x42, 2, 'a', 'b', 1, 'c', 0, 0x2C};
    EXPECT_NE(std::search(saved.begin(), saved.end(), block.begin(), block.end()), saved.end())
        << "the block is written back, in front of its frame";
}

// One damaged file and what loading it must give. `frames` counts only when `error` is empty;
// after an error the test expects 0 whatever stands here.
struct Broken {
    const char* name;
    Bytes bytes;
    std::string error;
    std::vector<std::string> warnings;
    int frames;
};

// GoogleTest finds this by the argument's type and prints the name for a failing case, instead of
// a dump of the object's bytes.
void PrintTo(const Broken& c, std::ostream* os) {
    *os << c.name;
}

class GIFBrokenFile : public ::testing::TestWithParam<Broken> {};

TEST_P(GIFBrokenFile, FailsOrWarnsWithItsMessage) {
    const Broken& c = GetParam();
    const Loaded result = Load(c.bytes);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.warnings, c.warnings);
    EXPECT_EQ(result.frames, c.error.empty() ? c.frames : 0);
    if (!c.error.empty()) {
        EXPECT_EQ(result.position, 0) << "a failed load gives the stream back its start";
    }
}

// Offset 19 puts a block in front of the image. Where `Minimal().size() - 19` is erased as well,
// the image and trailer go, so the file ends with the inserted bytes. A cut at 9 falls inside the
// screen descriptor, one at 16 between the two colours of the table. The same loss of data can be
// mild or fatal: a control block cut short only warns, while a comment cut short fails the load.
// The last argument makes test names, which must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GIFBrokenFile,
    ::testing::Values(
        Broken{"noSignature", With(Minimal(), 0, {'P', 'N', 'G'}, 3), "Invalid GIF signature", {}, 0},
        Broken{"emptyStream", {}, "Invalid GIF signature", {}, 0},
        Broken{"shorterThanASignature", {'G', 'I', 'F'}, "Invalid GIF signature", {}, 0},
        Broken{"lowerCaseSignature", With(Minimal(), 0, {'g', 'i', 'f'}, 3), "", {}, 1},
        Broken{"truncatedScreen", Cut(9), "Premature end of data", {}, 0},
        Broken{"truncatedTable", Cut(16), "Premature end of data", {}, 0},
        Broken{"noTrailer", Cut(Minimal().size() - 1), "", {}, 1},
        Broken{"unknownExtensionAtEnd",
               With(Minimal(), Minimal().size() - 1, {'!', 0x99}, 1),
               "Premature end of data",
               {},
               0},
        Broken{"junkBlock",
               With(Minimal(), Minimal().size() - 1, {'x'}, 1),
               "",
               {"Unknown GIF block type", "Invalid Image trailer"},
               1},
        Broken{"shortControlBlock",
               With(Minimal(), 19, {0x21, 0xF9, 4, 0, 0}, Minimal().size() - 19),
               "",
               {"Premature end of data"},
               1},
        Broken{"appBlockSize5",
               With(Minimal(), 19, {0x21, 0xFF, 5, 'A', 'B', 'C', 'D', 'E', 0}),
               "Unsupported Application Extension block size",
               {},
               0},
        Broken{"loopBlockTooShort",
               With(Minimal(), 19,
                    {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 0, 0}),
               "Invalid GIF data",
               {},
               0},
        Broken{"commentCutShort",
               With(Minimal(), 19, {0x21, 0xFE, 9, 'a', 'b'}, Minimal().size() - 19),
               "Premature end of data",
               {},
               0},
        Broken{"zeroSizeFrame",
               With(Minimal(), 24, {0, 0, 0, 0}, 4),
               "",
               {"Image exceeds Logical Screen size"},
               1},
        Broken{"zeroSizeFrameOnZeroScreen",
               With(With(Minimal(), 24, {0, 0, 0, 0}, 4), 6, {0, 0, 0, 0}, 4),
               "",
               {"Image exceeds Logical Screen size"},
               1},
        Broken{"extensionsOnly",
               With(Minimal(), 19, {0x21, 0xFE, 1, 'c', 0, 0x3B}, Minimal().size() - 19),
               "",
               {},
               1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GIFReading, RegisteredForTheGIFExtension) {
    // The test registers the format itself, so it does not depend on another test having run
    // before it.
    TPicture::RegisterFormat(GIFPictureFormat());
    const TPicture::FileFormat* format = TPicture::FindFileFormat("GIF");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->description, "GIF Image");
    EXPECT_EQ(format->graphicClass.create()->ClassName(), "TGIFImage");
}

TEST(GIFReading, DrawsTheFrameAtItsPlaceLeavingTransparentPixels) {
    // A 4 x 2 screen, a 2 x 2 frame at (2, 0) whose index 1 is transparent.
    TGIFImage gif;
    gif.Header().SetWidth(4);
    gif.Header().SetHeight(2);
    gif.GlobalColorMap().AppendColor(clRed);
    gif.GlobalColorMap().AppendColor(clLime);
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    gce->SetTransparent(true);
    gce->SetTransparentColorIndex(1);
    frame->Extensions().Add(std::move(gce));
    frame->SetTransparent(true);
    frame->SetBounds(2, 0, 2, 2);
    // Sets the top right pixel alone; the red checks below count on the other three being index 0.
    frame->Scanline(0)[1] = 1;
    gif.AddFrame(std::move(frame));

    // Read back from its bytes, as the windows load their pictures.
    TMemoryStream stream(Save(gif));
    TGIFImage loaded;
    loaded.LoadFromStream(stream);
    TBitmap target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetSize(8, 4); // twice the screen
    // Blue is not in the picture's table, so a blue pixel afterwards is one that the drawing left
    // alone.
    target.Canvas().Brush.Color = clBlue;
    target.Canvas().FillRect(Rect(0, 0, 8, 4));
    // Each screen pixel covers 2 x 2 target pixels. The transparent one at (3, 0) becomes x 6 to
    // 7, y 0 to 1 and stays blue; the one below it, at (3, 1), becomes x 6 to 7, y 2 to 3 and is
    // red.
    target.Canvas().StretchDraw(Rect(0, 0, 8, 4), loaded);
    EXPECT_EQ(target.PixelColor(0, 0), clBlue) << "left of the frame";
    EXPECT_EQ(target.PixelColor(4, 0), clRed);
    EXPECT_EQ(target.PixelColor(5, 1), clRed);
    EXPECT_EQ(target.PixelColor(6, 0), clBlue) << "transparent index";
    EXPECT_EQ(target.PixelColor(7, 1), clBlue);
    EXPECT_EQ(target.PixelColor(6, 2), clRed);

    // As a bitmap: frame 0 on its logical screen.
    TBitmap copy;
    copy.Assign(&loaded);
    ASSERT_EQ(copy.Width(), 4);
    ASSERT_EQ(copy.Height(), 2);
    EXPECT_EQ(copy.PixelColor(3, 1), clRed);
}

TEST(GIFReading, PictureLoadsGIFFilesThroughTheRegistry) {
    TPicture::RegisterFormat(GIFPictureFormat());
    TGIFImage gif;
    BuildRichPicture(gif);
    // A folder of its own: under a fixed name in /tmp the file of an earlier
    // run by another user could not be replaced (the sticky bit).
    std::string folder = ::testing::TempDir() + "/corvelane-gif-XXXXXX";
    // `mkdtemp` writes the final name over the six X's, so the string must be writable, and
    // `removeAll` may copy it only after this call.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    struct RemoveAll {
        std::string dir;
        // A destructor does the cleaning up so that the folder also goes when an ASSERT leaves the
        // test early.
        ~RemoveAll() { std::filesystem::remove_all(dir); }
    } removeAll{folder};
    const std::string path = folder + "/registry_test.GIF";
    gif.SaveToFile(path);
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr);
    // 7 is the width of the logical screen; the first frame is only 6 wide.
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_EQ(Save(*static_cast<TGIFImage*>(picture.Graphic())), Save(gif));
}

TEST(GIFReading, AllFramesTogetherPassThePictureSizeGuard) {
    // Frames of 1000 x 1000 whose code streams hold the end code alone: a
    // few bytes each, a megabyte of pixels each.
    auto file = [](int frames) {
        // 0xE8, 0x03 is 1000, low byte first. In each frame below, code size 2 makes codes of 3
        // bits, and the single data byte 0x05 is the end code 5.
        Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0xE8, 0x03, 0xE8, 0x03, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
        for (int i = 0; i < frames; ++i)
            b.insert(b.end(), {0x2C, 0, 0, 0, 0, 0xE8, 0x03, 0xE8, 0x03, 0, 2, 1, 0x05, 0});
        b.push_back(0x3B);
        return b;
    };
    // The limit of 4 194 304 lies between the 3 000 000 pixels of three frames and the 5 000 000
    // of five. One frame is far below it, so only a guard that adds the frames up can refuse the
    // second file.
    SetPictureSizeLimitForTesting(std::size_t(4) << 20);
    const Loaded three = Load(file(3));
    const Loaded five = Load(file(5));
    // The limit outlives this test, so it is reset before the checks. `Load` turns the expected
    // exception into text, so this line is reached after a refusal too.
    SetPictureSizeLimitForTesting(0);
    EXPECT_EQ(three.error, "");
    EXPECT_EQ(three.frames, 3);
    EXPECT_NE(five.error.find("1000"), std::string::npos) << five.error;
    EXPECT_EQ(five.frames, 0);
}
