/*
 * Renders small made-up GIF pictures through TGIFPictureDisplay and compares the resulting colours
 * pixel by pixel. FakePicture is both the source the display questions and the owner of that
 * display, so tests pass the picture to its own display. The display asks back for frames, colour
 * tables and options, and keeps what it made in the per-frame slots the picture holds. Frames are
 * added first, then bitmaps, masks, palettes or draws are requested. Progress stages and ditherer
 * input are recorded on the way, and a hook lets a test step in during rendering.
 */
#include "formats/gif/gif_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/gif/gif_exception.h"
#include "platform/exceptions.h"

namespace corvelane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests fill this by position, so the order of the fields matters. A frame left at its
// defaults has no size and no pixels.
struct FakeFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Bytes pixels;
    Bytes localTable; // red, green, blue per entry
    bool transparent = false;
    std::uint8_t transparentIndex = 0;
};

// A picture as the GIF classes would present it to the display.
class FakePicture : public GIFDisplaySource {
public:
    int screenWidth = 0;
    int screenHeight = 0;
    Bytes globalTable;
    std::vector<FakeFrame> frames;
    GIFDisplayOptions options;
    // Called from inside the display's rendering, so a test can draw again or abort at that
    // moment.
    std::function<void(TProgressStage)> onProgress;
    // Mutable because the display calls the source through const methods.
    mutable std::vector<TProgressStage> progress;
    mutable std::vector<TColor> ditherInput; // the colours handed to the ditherer
    TGIFPictureDisplay display;

    // Keeps one cache slot per frame; a frame pushed straight into frames would make FrameDisplay
    // throw. Growing the slots can move them, so add all frames before keeping references from
    // FrameDisplay.
    void AddFrame(FakeFrame frame) {
        frames.push_back(std::move(frame));
        displays_.resize(frames.size());
    }

    int ScreenWidth() const override { return screenWidth; }
    int ScreenHeight() const override { return screenHeight; }
    GIFColorTableView GlobalTable() const override { return View(globalTable); }
    int FrameCount() const override { return int(frames.size()); }
    // The view borrows the pixel and table memory of the stored frame and is valid only until
    // frames changes. Empty pixels become a null pointer, which stands for a frame without image
    // data.
    GIFFrameView Frame(int index) const override {
        const FakeFrame& f = frames.at(std::size_t(index));
        return GIFFrameView{f.left,
                            f.top,
                            f.width,
                            f.height,
                            f.pixels.empty() ? nullptr : f.pixels.data(),
                            View(f.localTable),
                            f.transparent,
                            f.transparentIndex};
    }
    // The slot is writable although the method is const, since the display stores its bitmaps
    // there while it sees the picture as constant.
    TGIFFrameDisplay& FrameDisplay(int index) const override { return displays_.at(std::size_t(index)); }
    GIFDisplayOptions DisplayOptions() const override { return options; }
    void RenderProgress(TProgressStage stage, std::uint8_t) const override {
        // Recorded before the hook runs, so a stage is listed even when the hook aborts in it.
        progress.push_back(stage);
        if (onProgress) onProgress(stage);
    }
    // Nearest level of the cube per channel: enough to see which colours went in.
    std::unique_ptr<TBitmap> DitherToCube(const TBitmap& trueColour) const override {
        auto out = std::make_unique<TBitmap>();
        out->SetPixelFormat(TPixelFormat::pf8bit);
        out->SetSize(trueColour.Width(), trueColour.Height());
        out->SetPalette(GIFCubePalette());
        for (int y = 0; y < trueColour.Height(); ++y) {
            for (int x = 0; x < trueColour.Width(); ++x) {
                const TColor c = trueColour.PixelColor(x, y);
                // Noted row by row from the top left, the order in which the tests list the
                // expected colours.
                ditherInput.push_back(c);
                // The cube's levels are 51 apart. Adding 25 before dividing picks the nearest: 128
                // gives 153 / 51 = 3, and 255 gives 280 / 51 = 5.
                auto level = [](int v) { return (v + 25) / 51; };
                out->ScanLine(y)[x] =
                    std::uint8_t(36 * level(GetRValue(c)) + 6 * level(GetGValue(c)) + level(GetBValue(c)));
            }
        }
        return out;
    }

private:
    static GIFColorTableView View(const Bytes& table) {
        // Counts entries, not bytes. An empty table becomes a null pointer with count 0, which is
        // how the display sees that a table is missing.
        return GIFColorTableView{table.empty() ? nullptr : table.data(), int(table.size() / 3)};
    }
    mutable std::vector<TGIFFrameDisplay> displays_;
};

const Bytes kRedGreenBlue = {255, 0, 0, 0, 255, 0, 0, 0, 255};
const Bytes kGreys = {0, 0, 0, 128, 128, 128, 255, 255, 255};

// A 3 x 2 frame over the whole screen: red green blue / blue green red.
FakePicture ThreeByTwo(bool transparent = false, std::uint8_t transparentIndex = 0) {
    FakePicture p;
    p.screenWidth = 3;
    p.screenHeight = 2;
    // The second row is the first one reversed, so rows drawn upside down or at the wrong offset
    // give a different picture.
    p.AddFrame(FakeFrame{0, 0, 3, 2, {0, 1, 2, 2, 1, 0}, kRedGreenBlue, transparent, transparentIndex});
    return p;
}

// The whole bitmap gets one known colour, so pixels that a draw left alone can be recognised.
TBitmap Canvas(int width, int height, TColor colour) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(width, height);
    b.Canvas().Brush.Color = colour;
    b.Canvas().FillRect(Rect(0, 0, width, height));
    return b;
}

// Flattens the bitmap from the top left, so pixel (x, y) is at index width * y + x.
std::vector<TColor> Pixels(const TBitmap& b) {
    std::vector<TColor> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            out.push_back(b.PixelColor(x, y));
    return out;
}

TEST(GIFFrameBitmap, IsTheFramesIndicesOverItsLocalTable) {
    FakePicture p = ThreeByTwo();
    const TBitmap* bitmap = p.display.FrameBitmap(p, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
    // The local table has three colours, but the bitmap's table is expected to cover every index
    // an 8-bit pixel can have. The size is asserted before the table is indexed.
    ASSERT_EQ(bitmap->ColorTable().size(), 256u);
    EXPECT_EQ(bitmap->ColorTable()[1], (TRGBQuad{0, 255, 0, 0}));
    EXPECT_EQ(bitmap->ColorTable()[3], (TRGBQuad{0, 0, 0, 0})) << "entries past the table are black";
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap->ScanLine(y)[x], p.frames[0].pixels[std::size_t(3 * y + x)]) << x << "," << y;
    EXPECT_EQ(p.progress, (std::vector{TProgressStage::psStarting, TProgressStage::psEnding}));
    // The same address and an unchanged stage count together show that the second request rendered
    // nothing.
    EXPECT_EQ(p.display.FrameBitmap(p, 0), bitmap) << "made once, then cached";
    EXPECT_EQ(p.progress.size(), 2u);
}

struct PaletteCase {
    const char* name;
    bool frame0Local;
    bool frame1Local;
    bool global;
    const char* expected; // "local", "global", "frame 0" or an error message
};

class GIFPaletteChain : public ::testing::TestWithParam<PaletteCase> {};

// Asks for frame 1 and tells from the single palette entry which table was used. The last resort
// is the table of frame 0, and without that too the request must fail.
TEST_P(GIFPaletteChain, FrameTakesLocalThenGlobalThenFrameZeros) {
    const PaletteCase& c = GetParam();
    // The tables have one entry each and no values in common, so one entry is enough to identify
    // its source.
    const Bytes frame0Table = {10, 20, 30};
    const Bytes frame1Table = {40, 50, 60};
    FakePicture p;
    p.screenWidth = 1;
    p.screenHeight = 1;
    if (c.global) p.globalTable = {70, 80, 90};
    p.AddFrame(FakeFrame{0, 0, 1, 1, {0}, c.frame0Local ? frame0Table : Bytes{}});
    p.AddFrame(FakeFrame{0, 0, 1, 1, {0}, c.frame1Local ? frame1Table : Bytes{}});
    const std::string expected = c.expected;
    // A text that names none of the three sources is taken as the message of the expected
    // exception.
    if (expected != "local" && expected != "global" && expected != "frame 0") {
        try {
            p.display.FrameBitmap(p, 1);
            FAIL() << "expected " << expected;
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), expected);
        }
        return;
    }
    const HPALETTE palette = p.display.FramePalette(p, 1);
    ASSERT_EQ(palette.Count(), 1);
    const TPaletteEntry entry = palette.Entries()[0];
    const Bytes& source = expected == "local"    ? frame1Table
                          : expected == "global" ? p.globalTable
                                                 : frame0Table;
    // Colours from a GIF table carry PC_NOCOLLAPSE, while the cube palette in the dithering test
    // has flags of 0.
    EXPECT_EQ(entry, (TPaletteEntry{source[0], source[1], source[2], PC_NOCOLLAPSE}));
}

INSTANTIATE_TEST_SUITE_P(Tables, GIFPaletteChain,
                         ::testing::Values(PaletteCase{"LocalWinsOverGlobal", true, true, true, "local"},
                                           PaletteCase{"GlobalWithoutLocal", true, false, true, "global"},
                                           PaletteCase{"FrameZerosWithoutGlobal", true, false, false,
                                                       "frame 0"},
                                           PaletteCase{"NoTableAnywhere", false, false, false,
                                                       "No global or local color table defined"}),
                         [](const auto& info) { return std::string(info.param.name); });

// White marks transparent pixels. The indices are 0 1 2 / 2 1 0, so index 2 gives the third and
// the fourth pixel.
TEST(GIFFrameMask, IsSetWhereThePixelIsTheTransparentIndex) {
    FakePicture p = ThreeByTwo(true, 2);
    const TBitmap* mask = p.display.FrameMask(p, 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(Pixels(*mask), (std::vector<TColor>{clBlack, clBlack, clWhite, clWhite, clBlack, clBlack}));

    // No pixel uses index 7, so the frame is fully visible and callers get null instead of an
    // all-black mask.
    FakePicture unused = ThreeByTwo(true, 7);
    EXPECT_EQ(unused.display.FrameMask(unused, 0), nullptr) << "no pixel of index 7, no mask";
    FakePicture opaque = ThreeByTwo(false, 2);
    EXPECT_EQ(opaque.display.FrameMask(opaque, 0), nullptr);
    // A missing mask is a normal answer and must not keep the bitmap from being made.
    EXPECT_NE(opaque.display.FrameBitmap(opaque, 0), nullptr);
}

TEST(GIFDraw, StretchesTheFrameAndLeavesTransparentPixelsUnpainted) {
    // Fuchsia is not among the frame's colours, so finding it proves that the pixel was left
    // unpainted.
    const TColor bg = clFuchsia;
    struct Case {
        bool transparentFrame;
        bool transparentDrawing;
        std::vector<TColor> row0; // first of the four rows drawn 2x
    };
    // Blue, index 2, is skipped only when both the frame and the drawing options ask for
    // transparency; either one alone paints it.
    for (const Case& c : {Case{true, true, {clRed, clRed, clLime, clLime, bg, bg}},
                          Case{true, false, {clRed, clRed, clLime, clLime, clBlue, clBlue}},
                          Case{false, true, {clRed, clRed, clLime, clLime, clBlue, clBlue}}}) {
        FakePicture p = ThreeByTwo(c.transparentFrame, 2);
        p.options.transparent = c.transparentDrawing;
        TBitmap target = Canvas(6, 4, bg);
        // Drawing 3 x 2 pixels into 6 x 4 turns each one into a 2 x 2 block.
        p.display.Draw(p, target.Canvas(), Rect(0, 0, 6, 4));
        const std::vector<TColor> all = Pixels(target);
        const std::vector<TColor> row0(all.begin(), all.begin() + 6);
        // Row 3 starts at index 3 x 6 = 18. It comes from the frame's second row, which mirrors
        // the first, so row 0 reversed is expected, background included.
        const std::vector<TColor> row3(all.begin() + 18, all.end());
        EXPECT_EQ(row0, c.row0);
        EXPECT_EQ(row3, std::vector<TColor>(c.row0.rbegin(), c.row0.rend()));
    }
}

TEST(GIFDraw, KeyColourNeverHidesAVisiblePixel) {
    // The frame shows every colour the masked draw might pick first.
    FakePicture p;
    p.screenWidth = 2;
    p.screenHeight = 1;
    // Pixel 0 is visible in colour (1, 254, 3) and must be painted even if the masked draw would
    // like that colour as its key. Pixel 1 has the transparent index and leaves the white canvas.
    p.AddFrame(FakeFrame{0, 0, 2, 1, {0, 1}, {1, 254, 3, 9, 9, 9}, true, 1});
    TBitmap target = Canvas(2, 1, clWhite);
    p.display.Draw(p, target.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(Pixels(target), (std::vector<TColor>{RGB(1, 254, 3), clWhite}));
}

// r is the area that the whole logical screen is drawn into; left, top, width and height place the
// frame within that screen.
struct PlacementCase {
    TRect r;
    int screenWidth;
    int screenHeight;
    int left, top, width, height;
    TRect expected;
};

// The frame's edges are scaled and rounded, not its width and height. In the third case the right
// edge is 3 x 0.5 = 1.5, so 2, where a rounded width of 1 from 0 would give 1. Top and bottom both
// land on 2 there, so an empty rectangle is a valid result. A screen size of 0 must not be divided
// by; the whole area is used instead.
TEST(GIFFrameRect, ScalesTheFramesPlaceInTheScreenRoundingHalvesToEven) {
    for (const PlacementCase& c : {
             PlacementCase{Rect(0, 0, 20, 20), 10, 10, 5, 0, 5, 10, Rect(10, 0, 20, 20)},
             PlacementCase{Rect(4, 6, 14, 16), 3, 3, 1, 1, 1, 1, Rect(7, 9, 11, 13)}, // 3.33 -> 3, 6.67 -> 7
             PlacementCase{Rect(0, 0, 2, 2), 4, 4, 1, 3, 2, 1, Rect(0, 2, 2, 2)},     // 0.5 -> 0, 1.5 -> 2
             PlacementCase{Rect(0, 0, 8, 8), 0, 0, 3, 3, 2, 2, Rect(0, 0, 8, 8)},     // no screen size
         }) {
        GIFFrameView frame;
        frame.left = c.left;
        frame.top = c.top;
        frame.width = c.width;
        frame.height = c.height;
        EXPECT_EQ(GIFFrameRect(c.r, c.screenWidth, c.screenHeight, frame), c.expected);
    }
}

TEST(GIFDraw, DrawsAFrameInItsPlaceOfTheLogicalScreen) {
    FakePicture p;
    p.screenWidth = 4;
    p.screenHeight = 2;
    // At twice the size the one pixel at (2, 1) covers columns 4 and 5 and rows 2 and 3. The rest
    // of the screen belongs to no frame and stays as it was.
    p.AddFrame(FakeFrame{2, 1, 1, 1, {0}, kRedGreenBlue});
    TBitmap target = Canvas(8, 4, clWhite);
    p.display.Draw(p, target.Canvas(), Rect(0, 0, 8, 4));
    const std::vector<TColor> all = Pixels(target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(all[std::size_t(8 * y + x)], (x >= 4 && x < 6 && y >= 2) ? clRed : clWhite)
                << x << "," << y;
}

// Progress callbacks run in the middle of a draw and may cause another draw of the same picture,
// which would otherwise enter the half-finished rendering again.
TEST(GIFDraw, ADrawDuringADrawOfThePictureDoesNothing) {
    FakePicture p = ThreeByTwo();
    TBitmap inner = Canvas(3, 2, clWhite);
    int nested = 0;
    p.onProgress = [&](TProgressStage stage) {
        if (stage == TProgressStage::psStarting) {
            ++nested;
            EXPECT_TRUE(p.display.Drawing());
            // Must return at once without rendering. If it rendered, it would report psStarting
            // again and nested would exceed 1.
            p.display.Draw(p, inner.Canvas(), Rect(0, 0, 3, 2));
        }
    };
    TBitmap outer = Canvas(3, 2, clWhite);
    p.display.Draw(p, outer.Canvas(), Rect(0, 0, 3, 2));
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(Pixels(inner), std::vector<TColor>(6, clWhite));
    // The outer draw must finish normally even though a nested one was turned away in the middle
    // of it.
    EXPECT_EQ(Pixels(outer), (std::vector<TColor>{clRed, clLime, clBlue, clBlue, clLime, clRed}));
    // The mark has to be cleared at the end, or later draws would do nothing.
    EXPECT_FALSE(p.display.Drawing());
}

TEST(GIFDraw, CancelledRenderingLeavesNoBitmapAndIsNotPassedOn) {
    // Aborting at psEnding is the harder case, because the pixels may be converted by then and the
    // bitmap must still be discarded.
    for (TProgressStage cancelAt : {TProgressStage::psStarting, TProgressStage::psEnding}) {
        FakePicture p = ThreeByTwo(true, 1);
        p.onProgress = [&](TProgressStage stage) {
            if (stage == cancelAt) Abort();
        };
        TBitmap target = Canvas(3, 2, clWhite);
        // Draw absorbs the EAbort, so a cancelled rendering simply leaves the canvas as it was.
        EXPECT_NO_THROW(p.display.Draw(p, target.Canvas(), Rect(0, 0, 3, 2)));
        EXPECT_EQ(Pixels(target), std::vector<TColor>(6, clWhite));
        // A bitmap left in the slot would count as finished and be drawn from then on.
        EXPECT_EQ(p.FrameDisplay(0).Bitmap(), nullptr);
        EXPECT_EQ(p.progress.back(), TProgressStage::psEnding) << "the end is reported also when cancelled";

        // With the hook removed, the same picture renders in full, so a cancel leaves neither a
        // draw in progress nor a failed frame behind. Index 1, green, is transparent and shows the
        // white canvas.
        p.onProgress = nullptr;
        p.display.Draw(p, target.Canvas(), Rect(0, 0, 3, 2));
        EXPECT_EQ(Pixels(target), (std::vector<TColor>{clRed, clWhite, clBlue, clBlue, clWhite, clRed}));
    }
}

TEST(GIFDraw, NothingToDrawWithoutFramesOrPixels) {
    FakePicture none;
    TBitmap target = Canvas(2, 2, clWhite);
    none.display.Draw(none, target.Canvas(), Rect(0, 0, 2, 2));
    FakePicture extensionsOnly;
    // A frame without size and pixels. It has to be passed over before its missing pixel data or
    // colour table is looked at, as either could raise an error.
    extensionsOnly.AddFrame(FakeFrame{});
    extensionsOnly.display.Draw(extensionsOnly, target.Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(Pixels(target), std::vector<TColor>(4, clWhite));
    // With no frames there is nothing to render, so not even a start is reported.
    EXPECT_TRUE(none.progress.empty());
}

// Follows a dithered frame from options to palette, bitmap and mask. The ditherer must get the
// frame's real colours, and the results must use the cube's numbering.
TEST(GIFDither, RendersTheTrueColoursIntoTheCube) {
    EXPECT_FALSE(GIFDithers(GIFDisplayOptions{})) << "true-colour display: automatic dithering stays off";
    FakePicture p;
    p.screenWidth = 3;
    p.screenHeight = 1;
    p.globalTable = kGreys;
    p.AddFrame(FakeFrame{0, 0, 3, 1, {2, 1, 0}, {}, true, 0});
    // The default options leave dithering off, as just checked; switching off the automatic choice
    // is enough to turn it on.
    p.options.autoDither = false;
    ASSERT_TRUE(GIFDithers(p.options));

    const HPALETTE palette = p.display.FramePalette(p, 0);
    EXPECT_EQ(palette.Count(), 216);
    // Red level 5, green level 2 and blue level 1 give index 180 + 12 + 1 = 193, with colour 5 x
    // 51, 2 x 51 and 1 x 51.
    EXPECT_EQ(palette.Entries()[36 * 5 + 6 * 2 + 1], (TPaletteEntry{255, 102, 51, 0}));
    const TBitmap* bitmap = p.display.FrameBitmap(p, 0);
    ASSERT_NE(bitmap, nullptr);
    // Indices 2, 1, 0 looked up in the global table, as the frame has none of its own. The
    // transparent third pixel is handed over too, in its table colour.
    EXPECT_EQ(p.ditherInput, (std::vector<TColor>{clWhite, RGB(128, 128, 128), clBlack}));
    // White is level 5 in each channel: 180 + 30 + 5 = 215, the cube's last entry.
    EXPECT_EQ(bitmap->ScanLine(0)[0], 215);
    ASSERT_NE(p.display.FrameMask(p, 0), nullptr) << "the mask comes from the frame's own indices";
    // The transparent index 0 belongs to the frame's numbering, where it marks the third pixel.
    // The dithered bitmap holds cube indices, which do not tell which pixels are transparent.
    EXPECT_EQ(Pixels(*p.display.FrameMask(p, 0)), (std::vector<TColor>{clBlack, clBlack, clWhite}));
}

} // namespace
} // namespace corvelane
