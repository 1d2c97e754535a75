// The GIF picture classes as a writer: the export's file layout, pixel import
// by format, transparency, frame bounds, the version rule, colour tables and
// every error; files decoded by giflib.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/gif/gif_image.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "tests/core/gif_writer/giflib_reader.h"

using namespace corvelane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit bitmap coloured by f(x, y) -> RGB colour.
TBitmap Make24(int w, int h, const std::function<TColor(int, int)>& f) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const TColor c = f(x, y);
            // Rows of a 24-bit bitmap hold blue first, the reverse of the order in RGB().
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return b;
}

// An 8-bit bitmap: entry i of its table is table(i), pixel (x, y) is index(x, y).
TBitmap Make8(int w, int h, const std::function<TRGBQuad(int)>& table,
              const std::function<std::uint8_t(int, int)>& index) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    b.SetSize(w, h);
    // The table gets all 256 entries, so any byte that index returns has a colour.
    std::vector<TRGBQuad> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[static_cast<std::size_t>(i)] = table(i);
    b.SetColorTable(entries);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.ScanLine(y)[x] = index(x, y);
    return b;
}

TColor Photo(int x, int y) {
    // The casts wrap on purpose of the pattern: at x = 36, y = 22 red is 274, stored as 18. Equal
    // arguments give equal colours, so expected files can be built twice.
    return RGB(static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 5 + (x ^ y)),
               static_cast<std::uint8_t>((x * y) / 3));
}

Bytes Save(const TGIFImage& gif) {
    TMemoryStream stream;
    gif.SaveToStream(stream);
    return stream.Bytes();
}

// What the GIF export does with the export pane's picture.
Bytes Export(const TGraphic& graphic) {
    TPicture picture;
    picture.SetGraphic(&graphic);
    TGIFImage gif;
    gif.PaletteReduction = TPaletteReduction::prOctreeSystem;
    gif.DitherKind = TDitherKind::dkFloydSteinberg;
    // Assign does the reduction, so the palette and dither settings have to be in place before it.
    gif.Assign(&picture);
    return Save(gif);
}

// GIF stores 16-bit numbers low byte first: 37 is written as 37, 0. There is no bounds check, so
// at + 1 must lie inside the bytes.
int U16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// The text for a call that did not throw matches none of the expected messages, so a missing
// exception fails the comparison. Exceptions of other types pass through.
template <class Call> std::string MessageOf(Call&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

struct Warnings {
    std::vector<std::string> seen;
    TGIFWarning Handler() {
        // The handler keeps a pointer to this object, which must therefore stay in place for as
        // long as the image can warn.
        return [this](TObject*, TGIFSeverity, const std::string& m) { seen.push_back(m); };
    }
};

} // namespace

TEST(GIFExport, FileLayoutHoldsByteForByte) {
    const int W = 37, H = 23;
    const TBitmap source = Make24(W, H, Photo);
    const Bytes file = Export(source);

    // ReduceBitmap may change its argument, and source is exported again at the end.
    TBitmap argument(source);
    const auto reduced =
        ReduceBitmap(argument, TPaletteReduction::prOctreeSystem, TDitherKind::dkFloydSteinberg);
    ASSERT_EQ(reduced->ColorTable().size(), 256u);

    // The fixed offsets below rely on this: 13 bytes of header and screen descriptor, 10 of image
    // descriptor and 768 of colour table put the first byte of image data at 791.
    ASSERT_GT(file.size(), 794u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
    EXPECT_EQ(U16(file, 6), W);
    EXPECT_EQ(U16(file, 8), H);
    // The top bit is clear, so there is no global table; 0x77 sets the colour resolution and size
    // bits to 7 each.
    EXPECT_EQ(file[10], 0x77);
    EXPECT_EQ(file[11], 0);
    EXPECT_EQ(file[12], 0);
    EXPECT_EQ(file[13], 0x2C);
    EXPECT_EQ(U16(file, 14), 0);
    EXPECT_EQ(U16(file, 16), 0);
    EXPECT_EQ(U16(file, 18), W);
    EXPECT_EQ(U16(file, 20), H);
    // 0x80 announces a local table and the low bits 7 give its size, 2 to the power 7 + 1 = 256
    // entries.
    EXPECT_EQ(file[22], 0x87);
    for (int i = 0; i < 256; ++i) {
        const TRGBQuad& q = reduced->ColorTable()[static_cast<std::size_t>(i)];
        ASSERT_EQ(file[23 + 3 * i], q.rgbRed) << i;
        ASSERT_EQ(file[24 + 3 * i], q.rgbGreen) << i;
        ASSERT_EQ(file[25 + 3 * i], q.rgbBlue) << i;
    }
    // The minimum code size, 8 bits for 256 colours. The data ends with an empty block, followed
    // by the trailer 0x3B.
    EXPECT_EQ(file[791], 8);
    EXPECT_EQ(file[file.size() - 2], 0);
    EXPECT_EQ(file.back(), 0x3B);

    // giflib reads back the dithered indices unchanged.
    const giftest::File decoded = giftest::Decode(file);
    ASSERT_EQ(decoded.frames.size(), 1u);
    Bytes indices;
    for (int y = 0; y < H; ++y)
        indices.insert(indices.end(), reduced->ScanLine(y), reduced->ScanLine(y) + W);
    EXPECT_EQ(decoded.frames[0].pixels, indices);
    EXPECT_EQ(decoded.frames[0].localColors, 256);

    // Covers both a reduction that depends on leftover state and an export that changes its
    // source.
    EXPECT_EQ(Export(source), file) << "the same picture exported twice";
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(GIFExport, JPEGPictureFollowsTheBitmapPath) {
    const TBitmap source = Make24(20, 12, Photo);
    TJPEGImage jpeg;
    jpeg.Assign(&source);
    // Compared with the JPEG's own bitmap and not with source, since JPEG compression may change
    // the pixels.
    EXPECT_EQ(Export(jpeg), Export(jpeg.Bitmap()));
}

TEST(GIFExport, IndexedBitmapKeepsItsTableAndPixels) {
    // The largest index is 8 * 29 + 3 = 235, so nothing wraps and all 36 pixels have different
    // indices.
    auto index = [](int x, int y) { return static_cast<std::uint8_t>(x * 29 + y); };
    const TBitmap b = Make8(
        9, 4,
        [](int i) {
            // Blue comes first here, so entry 200 is blue 200 and red 55. The GIF table stores red
            // first, which puts 55 at byte 600 and 200 at byte 602.
            return TRGBQuad{static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
        },
        index);
    Bytes indices;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            indices.push_back(index(x, y));
    const giftest::File decoded = giftest::Decode(Export(b));
    EXPECT_EQ(decoded.frames.at(0).pixels, indices);
    // All 256 entries are written, though the picture uses 36 of them.
    ASSERT_EQ(decoded.frames[0].localTable.size(), 768u);
    EXPECT_EQ(decoded.frames[0].localTable[3 * 200], 255 - 200); // red = table blue
    EXPECT_EQ(decoded.frames[0].localTable[3 * 200 + 2], 200);
}

TEST(GIFExport, FourAndOneBitBitmapsUnpackTheirPixels) {
    for (TPixelFormat pf : {TPixelFormat::pf4bit, TPixelFormat::pf1bit}) {
        const int bits = pf == TPixelFormat::pf4bit ? 4 : 1;
        TBitmap b = Make24(13, 5, [](int x, int y) { return (x + y) % 3 ? clWhite : clBlack; });
        b.SetPixelFormat(pf);
        // The expected pixels are unpacked by hand, leftmost pixel in the highest bits. At 4 bits
        // x = 5 is the low half of byte 2; at 1 bit x = 10 is bit 5 of byte 1. The odd width
        // leaves the last byte of a row partly unused.
        Bytes expected;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                expected.push_back(
                    bits == 4 ? static_cast<std::uint8_t>((b.ScanLine(y)[x / 2] >> (x % 2 ? 0 : 4)) & 15)
                              : static_cast<std::uint8_t>((b.ScanLine(y)[x / 8] >> (7 - x % 8)) & 1));
        const giftest::File decoded = giftest::Decode(Export(b));
        EXPECT_EQ(decoded.frames.at(0).pixels, expected) << bits;
        EXPECT_EQ(decoded.frames[0].localColors, 1 << bits);
    }
}

TEST(GIFExport, TrueColourImportAddsColoursInOrderOfFirstAppearance) {
    // Five colours, table written as 8 entries with black padding, size bits 2.
    const TColor colours[5] = {clRed, clLime, clBlue, clYellow, clTeal};
    // Stripes two pixels wide that shift by one colour per row, so the first row already meets all
    // five colours in array order.
    const TBitmap b = Make24(10, 3, [&](int x, int y) { return colours[(x / 2 + y) % 5]; });
    TGIFImage gif;
    gif.PaletteReduction = TPaletteReduction::prNone;
    gif.Assign(&b);
    const Bytes file = Save(gif);
    EXPECT_EQ(file[22], 0x82);
    const giftest::File decoded = giftest::Decode(file);
    // Five colours do not fit in 4 entries, so the table grows to 8 and the last three are black.
    const Bytes expectedTable = {255, 0,   0,   0, 255, 0, 0, 0, 255, 255, 255, 0,
                                 0,   128, 128, 0, 0,   0, 0, 0, 0,   0,   0,   0};
    EXPECT_EQ(decoded.frames.at(0).localTable, expectedTable);
    EXPECT_EQ(decoded.frames[0].pixels[0], 0);
    EXPECT_EQ(decoded.frames[0].pixels[10], 1); // row 1 starts one colour later
}

TEST(GIFExport, TrueColourImportFailsAtThe257thColour) {
    // Red alone gives 256 colours. At x = 256 it wraps to 0, and green 1 makes that pixel the
    // 257th colour.
    const TBitmap b =
        Make24(257, 1, [](int x, int) { return RGB(static_cast<std::uint8_t>(x), x > 255 ? 1 : 0, 0); });
    TGIFImage gif;
    gif.PaletteReduction = TPaletteReduction::prNone;
    EXPECT_EQ(MessageOf([&] { gif.Assign(&b); }), "Color table overflow");
    EXPECT_EQ(gif.Images().Count(), 0) << "a failed Assign leaves the image cleared";
}

TEST(GIFExport, EmptyBitmapWritesHeaderAndTrailerOnly) {
    const TBitmap empty;
    // Six bytes of signature, seven of screen descriptor with a size of 0 by 0, and the trailer;
    // no image descriptor in between.
    EXPECT_EQ(Export(empty), (Bytes{'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0, 0x77, 0, 0, 0x3B}));
}

TEST(GIFExport, TransparentBitmapGetsSortedTableAndControlExtension) {
    // Three colours; the bottom-left pixel's colour (white) is transparent.
    TBitmap b =
        Make24(6, 4, [](int x, int y) { return y == 3 && x < 2 ? clWhite : (x < 4 ? clRed : clBlue); });
    // Has to be set before Assign, which builds the frame and its transparency from the bitmap.
    b.SetTransparent(true);
    TGIFImage gif;
    gif.PaletteReduction = TPaletteReduction::prNone;
    gif.Assign(&b);
    const Bytes file = Save(gif);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    // The extension comes right after the screen descriptor, before the image.
    EXPECT_EQ(file[13], 0x21);
    // A graphic control extension: four data bytes, of which the first has the transparency bit
    // set. With introducer, label, size and terminator it takes 8 bytes, so the image starts at 13
    // + 8 = 21.
    EXPECT_EQ(file[14], 0xF9);
    EXPECT_EQ(file[15], 4);
    EXPECT_EQ(file[16], 0x01);
    EXPECT_EQ(file[21], 0x2C);

    const giftest::File decoded = giftest::Decode(file);
    const giftest::Frame& f = decoded.frames.at(0);
    // Red (14 pixels), blue (8), white (2): already in order of use, so
    // nothing moves; black is appended for the masked pixels.
    ASSERT_EQ(f.transparentIndex, 3);
    EXPECT_EQ(f.localColors, 4);
    EXPECT_EQ(f.localTable, (Bytes{255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(f.pixels[0], 0);
    EXPECT_EQ(f.pixels[5], 1);
    // Pixels 18 and 19 begin the bottom row. They move from white, entry 2, to the added black
    // entry 3, while white keeps its place in the table.
    EXPECT_EQ(f.pixels[18], 3);
    EXPECT_EQ(f.pixels[19], 3);
    EXPECT_EQ(f.pixels[20], 0);
}

TEST(GIFExport, FullTableGetsNoTransparency) {
    // Every one of 256 entries used once: sorting changes nothing, no room is left.
    TBitmap b = Make8(
        16, 16,
        [](int i) {
            return TRGBQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 9, 0};
        },
        [](int x, int y) { return static_cast<std::uint8_t>(16 * y + x); });
    b.SetTransparent(true);
    const Bytes file = Export(b);
    const giftest::File decoded = giftest::Decode(file);
    // Masked pixels need an entry of their own. With 256 in use none can be added, so the frame is
    // written without a control block.
    EXPECT_EQ(decoded.frames.at(0).graphicControlBlocks, 0);
    EXPECT_EQ(decoded.frames[0].localColors, 256);
    // The sort still marks the table sorted, which needs 89a.
    EXPECT_EQ(decoded.version, "89a");
    // 0x80 for a local table, 0x20 for sorted and 7 for 256 entries.
    EXPECT_EQ(file[22], 0xA7);
}

TEST(GIFImage, ProgressTextsOfImportSaveAndCopy) {
    std::vector<std::string> seen;
    auto record = [&](TObject*, TProgressStage stage, std::uint8_t, bool, const TRect&,
                      const std::string& m) {
        // Running steps are left out, so the test depends only on each operation starting and
        // ending once, in order.
        if (stage != TProgressStage::psRunning)
            seen.push_back(m + (stage == TProgressStage::psStarting ? "+" : "-"));
    };
    TGIFImage gif;
    gif.OnProgress = record;
    const TBitmap b = Make24(8, 8, Photo);
    gif.Assign(&b);
    Save(gif);
    TGIFImage copy;
    copy.OnProgress = record;
    copy.Assign(&gif);
    EXPECT_EQ(seen, (std::vector<std::string>{"Converting...+", "Converting...-", "Saving...+", "Saving...-",
                                              "Copying...+", "Copying...-"}));
    // Comes after the check of the texts, because these two saves report to the same list.
    EXPECT_EQ(Save(copy), Save(gif));
}

TEST(GIFImage, CopiedImageSavesTheSameBytes) {
    TGIFImage gif;
    const TBitmap b = Make24(30, 20, Photo);
    gif.Assign(&b);
    auto second = std::make_unique<TGIFSubImage>(&gif);
    // Copies the first frame's pixels and table; only the row order in the file and the comment
    // are then different.
    second->Assign(&gif.Images().SubImages(0));
    second->SetInterlaced(true);
    auto* comment = new TGIFCommentExtension(second.get());
    // A GIF data block holds at most 255 bytes, so the text of 300 needs more than one.
    comment->Text = {"made by a test", std::string(300, 'x')};
    // The extension list takes ownership here; the raw pointer was only needed to fill in the
    // text.
    second->Extensions().Add(std::unique_ptr<TGIFItem>(comment));
    gif.AddFrame(std::move(second));
    TGIFImage copy;
    copy.Assign(&gif);
    EXPECT_EQ(Save(copy), Save(gif));
    const giftest::File decoded = giftest::Decode(Save(gif));
    ASSERT_EQ(decoded.frames.size(), 2u);
    EXPECT_TRUE(decoded.frames[1].interlaced);
    // Interlacing changes the order of the stored rows, and giflib's reader puts them back.
    EXPECT_EQ(decoded.frames[1].pixels, decoded.frames[0].pixels);
}

TEST(GIFImage, FrameBoundsGrowTheScreenWithWarnings) {
    TGIFImage gif;
    Warnings warnings;
    gif.OnWarning = warnings.Handler();
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    // The reference stays usable after the move, because only ownership passes to the image and
    // the frame itself stays where it is.
    TGIFSubImage& f = *frame;
    gif.AddFrame(std::move(frame));
    f.SetBounds(0, 0, 10, 5);
    EXPECT_TRUE(warnings.seen.empty()) << "an empty screen grows silently";
    EXPECT_EQ(gif.Width(), 10);
    EXPECT_EQ(f.Data().size(), 50u);
    // The right edge moves to 4 + 10 = 14, past the width of 10, so the screen grows and both
    // warnings appear.
    f.SetLeft(4);
    EXPECT_EQ(gif.Width(), 14);
    EXPECT_EQ(warnings.seen, (std::vector<std::string>{"Image width too small for contained frames",
                                                       "Image exceeds Logical Screen size"}));
    // Growing through a frame warns, but asking for a screen smaller than its frames raises: 13 is
    // below 14, and 4 is below the frame's height of 5.
    EXPECT_EQ(MessageOf([&] { gif.SetWidth(13); }), "Image width too small for contained frames");
    EXPECT_EQ(MessageOf([&] { gif.SetHeight(4); }), "Image height too small for contained frames");
    gif.SetWidth(100);
    EXPECT_EQ(gif.Width(), 100);
}

TEST(GIFImage, VersionRule) {
    TGIFImage gif;
    EXPECT_EQ(gif.Version(), TGIFVersion::gvUnknown);
    EXPECT_EQ(MessageOf([&] { Save(gif); }), "Unsupported GIF version");
    const TBitmap b = Make24(4, 4, Photo);
    gif.Assign(&b);
    EXPECT_EQ(gif.Version(), TGIFVersion::gv87a);
    // Nothing in the picture changes; the sorted flag alone needs 89a.
    gif.Images().SubImages(0).ColorMap().SetOptimized(true);
    EXPECT_EQ(gif.Version(), TGIFVersion::gv89a);
    const Bytes file = Save(gif);
    EXPECT_EQ(file[3 + 2], 'a');
    EXPECT_EQ(file[4], '9');
    // Offset 22 holds here because the frame has no extension in front of it.
    EXPECT_EQ(file[22] & 0x20, 0x20) << "the frame's sorted bit";
}

TEST(GIFColorMap, CapacityStepsAndFindColor) {
    TGIFImage gif;
    TGIFColorMap& map = gif.GlobalColorMap();
    // Pairs of a count and the capacity expected on reaching it, in rising order because next only
    // moves forward. The 16th colour still fits in 16; the 17th takes the capacity to 32.
    const std::vector<std::pair<int, int>> steps = {{1, 16},  {16, 16},   {17, 32},
                                                    {33, 64}, {200, 224}, {256, 256}};
    std::size_t next = 0;
    for (int n = 1; n <= 256; ++n) {
        // Only three different colours are appended, so equal colours must get entries of their
        // own for the count to reach 256.
        map.AppendColor(RGB(static_cast<std::uint8_t>(n % 3), 0, 0));
        if (next < steps.size() && steps[next].first == n) {
            EXPECT_EQ(map.Capacity(), steps[next].second) << n;
            ++next;
        }
    }
    EXPECT_EQ(map.BitsPerPixel(), 8);
    // Colour 1 sits at 0, 3, 6, ..., 255 (n % 3 == 1 for n = 1, 4, ...).
    EXPECT_EQ(map.FindColor(RGB(1, 0, 0)), 255);
    // The flag changes which duplicate is found: the last one, 255, without it and the first one,
    // 0, with it.
    map.SetOptimized(true);
    EXPECT_EQ(map.FindColor(RGB(1, 0, 0)), 0);
    EXPECT_EQ(map.FindColor(clWhite), -1);
    EXPECT_EQ(MessageOf([&] { map.AppendColor(clWhite); }), "Color table overflow");
    // Removing an entry clears the sorted flag, so a search goes back to its behaviour for
    // unsorted tables.
    map.RemoveColor(0);
    EXPECT_FALSE(map.Optimized());
    EXPECT_EQ(map.Capacity(), 256) << "never shrinks";
    map.Clear();
    EXPECT_EQ(map.Capacity(), 0);
}

TEST(GIFColorMap, SortByUseKeepsIndexOrderForEqualUse) {
    TGIFImage gif;
    const TColor colours[4] = {clRed, clLime, clBlue, clWhite};
    // Uses: red 2, lime 4, blue 2, white 0 -> order lime, red, blue; white dropped.
    const int pattern[8] = {0, 1, 1, 2, 1, 0, 2, 1};
    TBitmap b = Make24(8, 1, [&](int x, int) { return colours[pattern[x]]; });
    gif.PaletteReduction = TPaletteReduction::prNone;
    gif.Assign(&b);
    TGIFSubImage& f = gif.Images().SubImages(0);
    // Adds a colour that no pixel uses, to show that the sort drops it.
    f.ColorMap().AppendColor(clWhite);
    f.ColorMap().SortByUse();
    EXPECT_TRUE(f.ColorMap().Optimized());
    ASSERT_EQ(f.ColorMap().Count(), 3);
    EXPECT_EQ(f.ColorMap().Colors(0), clLime);
    EXPECT_EQ(f.ColorMap().Colors(1), clRed);
    EXPECT_EQ(f.ColorMap().Colors(2), clBlue);
    // Old indices 0, 1, 2 become 1, 0, 2, so the pixels must be renumbered with the table: 0, 1,
    // 1, 2 turns into 1, 0, 0, 2.
    EXPECT_EQ(f.Data(), (Bytes{1, 0, 0, 2, 0, 1, 2, 0}));

    // Already in order: nothing moves and nothing is dropped.
    TBitmap same = Make24(3, 1, [&](int x, int) { return x < 2 ? clRed : clLime; });
    gif.Assign(&same);
    // Fetched again after the second Assign, which fills the image anew; f belongs to the earlier
    // picture.
    TGIFSubImage& g = gif.Images().SubImages(0);
    g.ColorMap().AppendColor(clWhite);
    g.ColorMap().SortByUse();
    // The uses are 2, 1 and 0, already falling, so the unused white stays this time.
    EXPECT_EQ(g.ColorMap().Count(), 3);
    EXPECT_TRUE(g.ColorMap().Optimized());
}

TEST(GIFColorMap, ReadingOutsideWarnsThenUsesEntryZero) {
    TGIFImage gif;
    Warnings warnings;
    gif.OnWarning = warnings.Handler();
    TGIFColorMap& map = gif.GlobalColorMap();
    // An empty table has no entry 0 to fall back on, so this raises instead of warning.
    EXPECT_EQ(MessageOf([&] { map.Colors(0); }), "Color table is empty");
    map.AppendColor(clAqua);
    map.AppendColor(clRed);
    EXPECT_EQ(map.Colors(7), clAqua);
    EXPECT_EQ(warnings.seen, (std::vector<std::string>{"Invalid color index"}));
    // Two entries allow indices 0 and 1. Reading past them only warns, while removing past them
    // raises.
    EXPECT_EQ(MessageOf([&] { map.RemoveColor(2); }), "Invalid color index");
}

TEST(GIFImage, Errors) {
    TGIFImage gif;
    const TBitmap b = Make24(3, 2, Photo);
    gif.Assign(&b);
    TGIFSubImage& f = gif.Images().SubImages(0);
    TGIFSubImage empty(&gif);
    // The order matters: the last case damages the frame's table and pixels, so nothing may follow
    // it. The width 70000 fails because GIF sizes have 16 bits and end at 65535.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { f.Scanline(2); }, "Invalid pixel coordinates"},
        {[&] { f.Scanline(-1); }, "Invalid pixel coordinates"},
        {[&] { empty.Scanline(0); }, "Image is empty"},
        {[&] { gif.AddFrame(&gif.Header()); }, "Object type not supported for operation"},
        {[&] { f.SetWidth(70000); }, "Invalid image dimensions"},
        {[&] {
             // 255 entries left, and a pixel pointing past them.
             f.ColorMap().RemoveColor(255);
             f.Data()[1] = 255;
             Save(gif);
         },
         "Color not in color table"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EQ(MessageOf(call), message);
}

TEST(GIFExport, IconIsDrawnAndItsMaskBecomesTransparency) {
    const TBitmap colour = Make24(4, 2, [](int x, int) { return x < 2 ? clRed : clLime; });
    TBitmap mask;
    mask.SetPixelFormat(TPixelFormat::pf1bit);
    mask.SetSize(4, 2);
    // The highest bit is the leftmost pixel, so this marks one pixel out of eight; the others are
    // expected to stay opaque.
    mask.ScanLine(0)[0] = 0x80; // pixel (0, 0) shows what lies behind
    TIcon icon;
    icon.SetBitmaps(colour, mask);
    TGIFImage gif;
    gif.PaletteReduction = TPaletteReduction::prNone;
    gif.Assign(&icon);
    const giftest::File decoded = giftest::Decode(Save(gif));
    const giftest::Frame& f = decoded.frames.at(0);
    ASSERT_GE(f.transparentIndex, 0);
    EXPECT_EQ(f.pixels[0], f.transparentIndex);
    for (std::size_t i = 1; i < f.pixels.size(); ++i)
        EXPECT_NE(f.pixels[i], f.transparentIndex) << i;
    // The index is taken from a lime pixel, (2, 0), instead of being assumed, as the transparency
    // step may reorder the table.
    const int lime = f.pixels[2];
    EXPECT_EQ(Bytes(f.localTable.begin() + 3 * lime, f.localTable.begin() + 3 * lime + 3),
              (Bytes{0, 255, 0}));
}

TEST(GIFImage, RunLengthCodeStreamKindWritesAStreamGiflibReads) {
    const TBitmap b = Make24(64, 40, [](int x, int y) { return (x / 9 + y / 7) % 3 ? clNavy : clYellow; });
    TGIFImage lzw, rle;
    rle.CodeStreamKind = TCodeStreamKind::csRunLength;
    lzw.Assign(&b);
    rle.Assign(&b);
    const Bytes a = Save(lzw), r = Save(rle);
    // Without this check a setting that had no effect would pass, since both files must decode to
    // the same pixels.
    EXPECT_NE(a, r);
    EXPECT_EQ(giftest::Decode(r).frames.at(0).pixels, giftest::Decode(a).frames.at(0).pixels);
}
