#pragma once
// The geometry of the track bar and of its value labels, without widgets:
// where the channel, the thumb and the tick marks lie for a bar of a given
// size and range, the text of a value label, and where each label goes.
// The labelled track bar control paints with these; tests check them
// through a recording canvas.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

enum class TTrackBarOrientation { trHorizontal, trVertical };
enum class TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum class TTickStyle { tsNone, tsAuto, tsManual };
enum class TLabelsFactorOperation { foMul, foDiv };

// The sizes of the bar's parts, in pixels. Along the bar the channel keeps
// kChannelMargin clear at each end; across it the thumb keeps kEdgeMargin
// from the edge on a side without ticks, and ticks of kTickLength lie
// kTickGap beyond the thumb.
struct TrackBarMetrics {
    static constexpr int kChannelMargin = 8;
    static constexpr int kChannelThickness = 4;
    static constexpr int kThumbBreadth = 11; // along the bar
    static constexpr int kThumbLength = 18;  // across the bar
    static constexpr int kEdgeMargin = 4;
    static constexpr int kTickLength = 3;
    static constexpr int kTickGap = 2;
};

// What the geometry of a bar depends on.
struct TrackBarState {
    TTrackBarOrientation Orientation = TTrackBarOrientation::trHorizontal;
    TTickMark TickMarks = TTickMark::tmBottomRight;
    TTickStyle TickStyle = TTickStyle::tsAuto;
    int Width = 150;
    int Height = 45;
    int Min = 0;
    int Max = 10;
    int Position = 0;
    int Frequency = 1;
    // The tick marks set one by one (manual tick style), in any order.
    std::vector<int> ManualTicks;
};

class TrackBarGeometry {
public:
    explicit TrackBarGeometry(const TrackBarState& state) : s_(state) {}

    // The channel, always in horizontal layout: Left and Right run along the
    // bar (down the control for a vertical bar), Top and Bottom across it.
    TRect ChannelRect() const;
    // The thumb at the bar's position, in the control's own coordinates.
    TRect ThumbRect() const;
    // The pixel along the bar (x for a horizontal bar, y for a vertical one)
    // at which value v stands: the middle of the thumb placed at v. Values
    // outside Min..Max are clamped.
    int PixelOfValue(int v) const;
    // The value whose pixel lies nearest to pixel p along the bar.
    int ValueAtPixel(int p) const;
    // The values that carry tick marks, Min and Max included, ascending.
    std::vector<int> TickValues() const;
    // The pixel of interior tick mark `index` (the marks between the first
    // and the last, counted from 0), or -1 when there is no such mark.
    int TickPixel(int index) const;
    // Where the tick marks lie across the bar: the first coordinate and one
    // past the last, for the side after the thumb (bottom or right) and the
    // side before it.
    int TicksAfterStart() const;
    int TicksBeforeStart() const;

    const TrackBarState& State() const { return s_; }

private:
    int AlongLength() const;
    int CrossThumbStart() const;
    // Offset of v's thumb from the channel's start, in 64 bits.
    std::int64_t ThumbOffset(std::int64_t v) const;
    TrackBarState s_;
};

// The label settings of the labelled track bar.
struct TrackBarLabelSettings {
    bool FirstLast = true;
    int LeftTop = 30;
    std::string Text;
    int Factor = 1;
    TLabelsFactorOperation FactorOperation = TLabelsFactorOperation::foMul;
    int Interval = 2;
};

// The text of value v's label: v multiplied (as a 32-bit product, wrapped)
// or divided by factor, rounded half to even, then the suffix.
std::string TrackBarLabelText(int v, int factor, TLabelsFactorOperation operation, const std::string& suffix);

struct TrackBarLabel {
    int Value = 0;
    std::string Text;
    int X = 0; // left edge
    int Y = 0; // top edge
};

// The labels of a bar and where their top-left corners go, measured with the
// canvas's font: interior multiples of the interval first (each at its own
// value's pixel, at most one per pixel along the bar), then the first and the
// last label when FirstLast is set.
std::vector<TrackBarLabel> PlaceTrackBarLabels(TCanvas& canvas, const TrackBarGeometry& geometry,
                                               const TrackBarLabelSettings& settings);

// Draws the labels on canvas: brush colour `color` with a clear brush, the
// font `font`; an enabled bar draws each label once in the font's colour, a
// disabled one first in the button-highlight colour one pixel right and down,
// then in the button-shadow colour at its place.
void DrawTrackBarLabels(TCanvas& canvas, const TrackBarGeometry& geometry,
                        const TrackBarLabelSettings& settings, bool enabled, TColor color, const TFont& font);

} // namespace corvelane
