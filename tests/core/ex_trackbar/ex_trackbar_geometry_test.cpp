/*
 * Checks how a track bar's channel, thumb, tick marks and labels are placed, and how label texts
 * are worked out. The geometry and label tests fill a TrackBarState, build a TrackBarGeometry from
 * it and question that, or pass it with a RecordingCanvas to PlaceTrackBarLabels or
 * DrawTrackBarLabels. The canvas gives text a fixed size, so expected positions follow from the
 * channel, the thumb and the number of characters. Labels are read by index in the order they are
 * returned: interior ones first, then the minimum, then the maximum.
 */
#include "controls/ex_trackbar_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace corvelane {
namespace {

// A canvas that measures text at a fixed size per character and records what
// is drawn, with the font colour and brush in force at that moment.
class RecordingCanvas : public TCanvas {
public:
    struct Text {
        int x, y;
        std::string text;
        TColor color;
        TBrushStyle brush;
    };
    // Kept in drawing order, which the disabled bar's test needs to tell a highlight from its
    // shadow.
    std::vector<Text> texts;
    static constexpr int kCharWidth = 6, kHeight = 13;

    void FillRect(const TRect&) override {}
    void StretchBitmap(const TRect&, const TBitmap&, const TRect&, TCopyMode) override {}
    void StretchBitmapTransparent(const TRect&, const TBitmap&, const TRect&, TColor) override {}
    TColor GetPixel(int, int) override { return 0; }
    void SetPixel(int, int, TColor) override {}
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    void Rectangle(const TRect&) override {}
    // Colour and brush style are stored at the moment of the call, so later changes to Font or
    // Brush do not alter what was recorded.
    void TextOut(int x, int y, const std::string& t) override {
        texts.push_back({x, y, t, Font.Color, Brush.Style});
    }
    int TextWidth(const std::string& t) override { return kCharWidth * static_cast<int>(t.size()); }
    int TextHeight(const std::string&) override { return kHeight; }
};

// Ten steps of 51 cover the 510 units from -255 to 255, which gives eleven ticks.
TrackBarState MainSlider() {
    TrackBarState s;
    s.Width = 241;
    s.Height = 41;
    s.Min = -255;
    s.Max = 255;
    s.Frequency = 51;
    return s;
}

// An interval of 255 leaves one interior label, 0, on a bar from -255 to 255, and none on a bar
// from 0 to 255.
TrackBarLabelSettings Interval255() {
    TrackBarLabelSettings l;
    l.Interval = 255;
    return l;
}

// Uses the canvas's own measure, so "-255" is 24 pixels wide here and in the code under test.
int W(const std::string& t) {
    return RecordingCanvas::kCharWidth * static_cast<int>(t.size());
}

// Halves go to the even neighbour: 255 / 10 = 25.5 gives 26, but 245 / 10 = 24.5 gives 24. A
// product wraps at 32 bits, so INT_MAX * 2 reads -2, while INT_MIN divided by -1 does not wrap and
// reads 2147483648, one more than an int holds.
TEST(TrackBarLabelText, MultipliesOrDividesRoundsHalfToEvenAndAppendsTheSuffix) {
    struct Case {
        int v, factor;
        TLabelsFactorOperation op;
        const char* suffix;
        const char* expected;
    };
    const auto mul = TLabelsFactorOperation::foMul, div = TLabelsFactorOperation::foDiv;
    for (const Case& c : {
             Case{-255, 1, mul, "", "-255"},
             Case{3, -2, mul, "x", "-6x"},
             Case{7, 2, div, "%", "4%"},
             Case{255, 10, div, "", "26"},
             Case{245, 10, div, "", "24"},
             Case{-7, 2, div, "", "-4"},
             Case{-5, 2, div, "", "-2"},
             Case{1, 3, div, "", "0"},
             // The product is 32-bit: wrapped, never undefined.
             Case{65536, 65536, mul, "", "0"},
             Case{INT_MAX, 2, mul, "", "-2"},
             Case{INT_MIN, -1, mul, "", "-2147483648"},
             Case{INT_MIN, -1, div, "", "2147483648"},
         }) {
        EXPECT_EQ(TrackBarLabelText(c.v, c.factor, c.op, c.suffix), c.expected) << c.v << " " << c.factor;
    }
}

TEST(TrackBarGeometry, ThumbRunsInsideTheChannelAndValuesMapBothWays) {
    TrackBarState s = MainSlider();
    // The two ends matter most: there a thumb centred on its value could stick out of the channel.
    for (int v : {-255, 0, 255}) {
        s.Position = v;
        const TrackBarGeometry g(s);
        const TRect ch = g.ChannelRect(), th = g.ThumbRect();
        EXPECT_GE(th.Left, ch.Left);
        EXPECT_LE(th.Right, ch.Right);
        EXPECT_EQ(g.PixelOfValue(v), th.Left + (th.Right - th.Left) / 2);
        EXPECT_LT(th.Bottom, 30) << "the thumb must end above the labels";
    }
    const TrackBarGeometry g(s);
    EXPECT_EQ(g.PixelOfValue(0), 120) << "0 in the middle of a 241-pixel bar";
    // A value below Min is placed as if it were Min.
    EXPECT_EQ(g.PixelOfValue(-1000), g.PixelOfValue(-255));
    // 510 units share at most 241 pixels, more than two units to a pixel, so the way there and
    // back cannot be exact.
    for (int v = -255; v <= 255; v += 5)
        EXPECT_NEAR(g.ValueAtPixel(g.PixelOfValue(v)), v, 2);
    // The pixels may repeat but must not go back, since neighbouring values often share one.
    int last = -1;
    for (int v = -255; v <= 255; ++v) {
        EXPECT_GE(g.PixelOfValue(v), last);
        last = g.PixelOfValue(v);
    }
}

TEST(TrackBarGeometry, TickMarksAndTheInteriorTickQuery) {
    TrackBarState s = MainSlider();
    const TrackBarGeometry g(s);
    const std::vector<int> ticks = g.TickValues();
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_EQ(ticks.front(), -255);
    EXPECT_EQ(ticks[1], -204);
    EXPECT_EQ(ticks.back(), 255);
    // TickPixel counts interior ticks from 0 and leaves out both ends. Nine of the eleven ticks
    // are interior, so index 8 is 204, the last one, and 9 already gives -1.
    EXPECT_EQ(g.TickPixel(0), g.PixelOfValue(-204));
    EXPECT_EQ(g.TickPixel(8), g.PixelOfValue(204));
    EXPECT_EQ(g.TickPixel(9), -1);
    EXPECT_EQ(g.TickPixel(254), -1);

    s.TickStyle = TTickStyle::tsNone;
    EXPECT_TRUE(TrackBarGeometry(s).TickValues().empty());
    s.TickStyle = TTickStyle::tsManual;
    // Unsorted, with a duplicate and a value below Min: the result is sorted, 100 appears once,
    // -300 is dropped and both ends are added.
    s.ManualTicks = {100, -300, 7, 100};
    EXPECT_EQ(TrackBarGeometry(s).TickValues(), (std::vector<int>{-255, 7, 100, 255}));
}

TEST(TrackBarLabels, MainWindowSliderReadsMinusEndsAndZeroAtTheirOwnPlaces) {
    const TrackBarGeometry g(MainSlider());
    RecordingCanvas canvas;
    const std::vector<TrackBarLabel> labels = PlaceTrackBarLabels(canvas, g, Interval255());
    ASSERT_EQ(labels.size(), 3u);
    const TRect ch = g.ChannelRect(), th = g.ThumbRect();
    const int half = (th.Right - th.Left) / 2;

    EXPECT_EQ(labels[0].Text, "0");
    EXPECT_EQ(labels[0].X, g.PixelOfValue(0) - W("0") / 2);
    EXPECT_EQ(labels[1].Text, "-255");
    // The thumb's centre stops half a thumb short of the channel's end, so the end labels are
    // centred there and not on the channel's edge. The left one is also kept at least one pixel
    // inside the control.
    EXPECT_EQ(labels[1].X, std::max(1, ch.Left + half - W("-255") / 2));
    EXPECT_EQ(labels[2].Text, "255");
    EXPECT_EQ(labels[2].X, ch.Right - half - W("255") / 2);
    for (const TrackBarLabel& l : labels)
        EXPECT_EQ(l.Y, 30);
    // Each end label is centred on its end of the bar, within a pixel.
    EXPECT_NEAR(labels[1].X + W("-255") / 2, g.PixelOfValue(-255), 1);
    EXPECT_NEAR(labels[2].X + W("255") / 2, g.PixelOfValue(255), 1);
}

TEST(TrackBarLabels, IconSlidersHaveOnlyTheirEnds) {
    TrackBarState s;
    s.Width = 217;
    s.Height = 41;
    s.Max = 255;
    s.Position = 255;
    s.Frequency = 15;
    RecordingCanvas canvas;
    const std::vector<TrackBarLabel> labels = PlaceTrackBarLabels(canvas, TrackBarGeometry(s), Interval255());
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].Text, "0");
    EXPECT_EQ(labels[1].Text, "255");

    // With no interior label on this bar, switching off the end labels leaves nothing.
    TrackBarLabelSettings off = Interval255();
    off.FirstLast = false;
    EXPECT_TRUE(PlaceTrackBarLabels(canvas, TrackBarGeometry(s), off).empty());
}

TEST(TrackBarLabels, EndLabelsAreKeptInsideTheControl) {
    TrackBarState s = MainSlider();
    TrackBarLabelSettings l = Interval255();
    l.Text = " points"; // wide enough to leave the bar at both ends
    RecordingCanvas canvas;
    const std::vector<TrackBarLabel> labels = PlaceTrackBarLabels(canvas, TrackBarGeometry(s), l);
    ASSERT_EQ(labels.size(), 3u);
    // "-255 points" is 66 pixels wide and "255 points" is 60. Both are pushed in until one pixel
    // is left at the edge, so the second starts at 241 - 60 - 1 = 180.
    EXPECT_EQ(labels[1].X, 1);
    EXPECT_EQ(labels[2].X, 241 - W("255 points") - 1);
}

TEST(TrackBarLabels, VerticalBarExchangesTheAxes) {
    TrackBarState s;
    s.Orientation = TTrackBarOrientation::trVertical;
    s.Width = 45;
    s.Height = 200;
    s.Min = -20;
    s.Max = 20;
    TrackBarLabelSettings l;
    l.Interval = 10;
    l.LeftTop = 33;
    l.Factor = 4;
    l.FactorOperation = TLabelsFactorOperation::foDiv;
    const TrackBarGeometry g(s);
    RecordingCanvas canvas;
    const std::vector<TrackBarLabel> labels = PlaceTrackBarLabels(canvas, g, l);
    ASSERT_EQ(labels.size(), 5u);
    // ChannelRect keeps its length in Left and Right even on a vertical bar, so they are compared
    // with Y below. ThumbRect is in real coordinates, so its length along the bar is Bottom - Top.
    const TRect ch = g.ChannelRect(), th = g.ThumbRect();
    const int h = RecordingCanvas::kHeight, half = (th.Bottom - th.Top) / 2;
    EXPECT_EQ(th.Right - th.Left, TrackBarMetrics::kThumbLength) << "the thumb lies across a vertical bar";
    const char* interior[] = {"-2", "0", "2"}; // -10/4, 0/4, 10/4 rounded half to even
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(labels[i].Text, interior[i]);
        EXPECT_EQ(labels[i].X, 33);
        EXPECT_EQ(labels[i].Y, g.PixelOfValue(-10 + 10 * i) - h / 2);
    }
    EXPECT_EQ(labels[3].Text, "-5");
    EXPECT_EQ(labels[3].Y, std::max(1, ch.Left + half - h / 2));
    EXPECT_EQ(labels[4].Text, "5");
    EXPECT_EQ(labels[4].Y, ch.Right - half - h / 2);
    EXPECT_LT(labels[4].Y + h, 200);
}

TEST(TrackBarLabels, DisabledBarDrawsHighlightThenShadowEnabledBarDrawsOnce) {
    const TrackBarGeometry g(MainSlider());
    TFont font;
    font.Color = clBlack;
    RecordingCanvas enabled;
    DrawTrackBarLabels(enabled, g, Interval255(), true, clBtnFace, font);
    ASSERT_EQ(enabled.texts.size(), 3u);
    for (const auto& t : enabled.texts) {
        EXPECT_EQ(t.color, clBlack);
        EXPECT_EQ(t.brush, TBrushStyle::bsClear);
    }
    EXPECT_EQ(enabled.Brush.Color, clBtnFace);

    RecordingCanvas disabled;
    DrawTrackBarLabels(disabled, g, Interval255(), false, clBtnFace, font);
    ASSERT_EQ(disabled.texts.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        // A disabled label is drawn as a pair: the highlight one pixel right and down, then the
        // shadow over it at the place the enabled label has.
        const auto &light = disabled.texts[2 * i], &shade = disabled.texts[2 * i + 1];
        EXPECT_EQ(light.color, clBtnHighlight);
        EXPECT_EQ(shade.color, clBtnShadow);
        EXPECT_EQ(light.text, shade.text);
        EXPECT_EQ(light.x, shade.x + 1);
        EXPECT_EQ(light.y, shade.y + 1);
        EXPECT_EQ(shade.x, enabled.texts[i].x);
        EXPECT_EQ(shade.y, enabled.texts[i].y);
    }
}

TEST(TrackBarLabels, AWholeIntegerRangeGivesAtMostOneLabelAndTickPerPixel) {
    TrackBarState s = MainSlider();
    s.Min = INT_MIN;
    s.Max = INT_MAX;
    s.Frequency = 1;
    TrackBarLabelSettings l;
    l.Interval = 1;
    const TrackBarGeometry g(s);
    RecordingCanvas canvas;
    const std::vector<TrackBarLabel> labels = PlaceTrackBarLabels(canvas, g, l);
    ASSERT_GE(labels.size(), 100u);
    // One label per pixel of the 241, plus the two ends.
    ASSERT_LE(labels.size(), 243u);
    // Stops before the last two labels: they are the ends, stored after the interior ones and so
    // out of pixel order.
    for (std::size_t i = 1; i + 2 < labels.size(); ++i)
        EXPECT_LT(g.PixelOfValue(labels[i - 1].Value), g.PixelOfValue(labels[i].Value));
    EXPECT_EQ(labels[labels.size() - 2].Text, "-2147483648");
    EXPECT_EQ(labels.back().Text, "2147483647");
    EXPECT_LE(g.TickValues().size(), 243u);
}

TEST(TrackBarLabels, DegenerateBarsStillPlaceTheirEnds) {
    struct Case {
        int width, min, max;
    };
    // A bar without width, one of a few pixels, an empty range, a range of one unit, and the full
    // int range on 30 pixels.
    for (const Case& c :
         {Case{0, 0, 10}, Case{5, -3, 3}, Case{241, 7, 7}, Case{241, 7, 8}, Case{30, INT_MIN, INT_MAX}}) {
        SCOPED_TRACE(c.width);
        TrackBarState s;
        s.Width = c.width;
        s.Min = c.min;
        s.Max = c.max;
        s.Position = c.max;
        const TrackBarGeometry g(s);
        EXPECT_LE(g.ChannelRect().Left, g.ChannelRect().Right);
        EXPECT_GE(g.ThumbRect().Left, g.ChannelRect().Left);
        RecordingCanvas canvas;
        TrackBarLabelSettings l;
        l.Interval = 1;
        const std::vector<TrackBarLabel> labels = PlaceTrackBarLabels(canvas, g, l);
        // Stops the test here if an end is missing, because size() - 2 below would wrap around.
        // Even 7 to 7 must give two labels.
        ASSERT_GE(labels.size(), 2u);
        EXPECT_LE(labels.size(), static_cast<std::size_t>(std::max(c.width, 1)) + 2);
        EXPECT_EQ(labels[labels.size() - 2].Value, c.min);
        EXPECT_EQ(labels.back().Value, c.max);
        EXPECT_LE(g.TickValues().size(), static_cast<std::size_t>(std::max(c.width, 1)) + 2);
    }
}

} // namespace
} // namespace corvelane
