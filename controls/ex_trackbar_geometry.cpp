/*
 * Turns a bar's size, range and style into pixel positions, and places and draws its value labels
 * from them. The mapping rests on ThumbOffset, which scales a value to the travel left to the
 * thumb inside the channel; thumb, ticks and interior labels go through it, so they line up.
 * ForEachSpaced uses the same formula to thin out crowded ticks and labels. Positions are computed
 * from the stored state at each call, with nothing cached, and drawing must set the canvas font
 * before placing because placement measures text.
 */
#include "controls/ex_trackbar_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/arith.h"

namespace corvelane {

namespace {
using M = TrackBarMetrics;

// Lengths past this gain nothing on any screen and would let the 64-bit
// products of the pixel mapping overflow with a full 32-bit range.
constexpr int kLongestBar = 1 << 24;

// The smallest multiple of step that is >= v (step >= 1).
std::int64_t CeilToMultiple(std::int64_t v, std::int64_t step) {
    // Integer division drops the fraction toward zero, so a negative quotient is already rounded
    // up and only a positive one needs the step: with step 5, 7 gives 10 and -7 gives -5.
    std::int64_t q = v / step;
    if (q * step < v) ++q;
    return q * step;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { // b > 0
    std::int64_t q = a / b;
    if (q * b < a) ++q;
    return q;
}
} // namespace

int TrackBarGeometry::AlongLength() const {
    const int length = s_.Orientation == TTrackBarOrientation::trHorizontal ? s_.Width : s_.Height;
    return std::clamp(length, 0, kLongestBar);
}

int TrackBarGeometry::CrossThumbStart() const {
    // The thumb starts at 4 when no ticks lie before it, and at 4 + 3 + 2 = 9 when they do.
    return s_.TickMarks == TTickMark::tmBottomRight ? M::kEdgeMargin
                                                    : M::kEdgeMargin + M::kTickLength + M::kTickGap;
}

namespace {
int ThumbLengthFor(const TrackBarState& s, int crossStart) {
    const int cross = s.Orientation == TTrackBarOrientation::trHorizontal ? s.Height : s.Width;
    // A control too thin for the full thumb gets a shorter one, down to 0: a height of 20 with a
    // start of 4 leaves 12.
    return std::clamp(cross - crossStart - M::kEdgeMargin, 0, M::kThumbLength);
}
} // namespace

TRect TrackBarGeometry::ChannelRect() const {
    const int along = AlongLength();
    // Both ends are limited so that a bar shorter than its two margins gets an empty channel,
    // never one with Right before Left.
    const int left = std::min(M::kChannelMargin, along);
    const int right = std::max(left, along - M::kChannelMargin);
    const int crossStart = CrossThumbStart();
    const int top = crossStart + ThumbLengthFor(s_, crossStart) / 2 - M::kChannelThickness / 2;
    return Rect(left, top, right, top + M::kChannelThickness);
}

// Adding half the range before dividing rounds to the nearest pixel. A 150-pixel bar has a
// 134-pixel channel and 123 pixels of travel, so over 0..10 the value 5 gives (5 * 123 + 5) / 10 =
// 62. An empty or reversed range gives 0, which also keeps the clamp's bounds in order.
std::int64_t TrackBarGeometry::ThumbOffset(std::int64_t v) const {
    const std::int64_t range = std::int64_t{s_.Max} - s_.Min;
    if (range <= 0) return 0;
    v = std::clamp<std::int64_t>(v, s_.Min, s_.Max);
    const std::int64_t usable = std::max(0, ChannelRect().Width() - M::kThumbBreadth);
    return ((v - s_.Min) * usable + range / 2) / range;
}

TRect TrackBarGeometry::ThumbRect() const {
    const int alongStart = ChannelRect().Left + static_cast<int>(ThumbOffset(s_.Position));
    const int crossStart = CrossThumbStart();
    const int crossEnd = crossStart + ThumbLengthFor(s_, crossStart);
    if (s_.Orientation == TTrackBarOrientation::trHorizontal)
        return Rect(alongStart, crossStart, alongStart + M::kThumbBreadth, crossEnd);
    return Rect(crossStart, alongStart, crossEnd, alongStart + M::kThumbBreadth);
}

int TrackBarGeometry::PixelOfValue(int v) const {
    return ChannelRect().Left + static_cast<int>(ThumbOffset(v)) + M::kThumbBreadth / 2;
}

int TrackBarGeometry::ValueAtPixel(int p) const {
    const std::int64_t range = std::int64_t{s_.Max} - s_.Min;
    const std::int64_t usable = std::max(0, ChannelRect().Width() - M::kThumbBreadth);
    // Without a range or any travel there is nothing to divide by, so every pixel means Min.
    if (range <= 0 || usable == 0) return s_.Min;
    const std::int64_t offset =
        std::clamp<std::int64_t>(p - ChannelRect().Left - M::kThumbBreadth / 2, 0, usable);
    // The inverse of ThumbOffset, again rounded to nearest. On the 150-pixel bar over 0..10, pixel
    // 75 is offset 75 - 8 - 5 = 62, and (62 * 10 + 61) / 123 gives back 5.
    const std::int64_t v = s_.Min + (offset * range + usable / 2) / usable;
    return static_cast<int>(std::clamp<std::int64_t>(v, s_.Min, s_.Max));
}

namespace {
// Walks first, first + step, ... up to last, but yields at most one value per
// pixel along the bar: after a value it skips to the first later one whose
// pixel differs. So a bar of a few hundred pixels over the whole 32-bit range
// costs a few hundred steps, not billions.
template <class Fn>
void ForEachSpaced(const TrackBarState& s, const TrackBarGeometry& g, std::int64_t first, std::int64_t step,
                   std::int64_t last, Fn&& fn) {
    const std::int64_t range = std::int64_t{s.Max} - s.Min;
    const std::int64_t usable = std::max(0, g.ChannelRect().Width() - M::kThumbBreadth);
    for (std::int64_t v = first; v <= last;) {
        fn(static_cast<int>(v));
        std::int64_t next = v + step;
        if (range > 0 && usable > 0) {
            // The smallest k with ((k * usable + range / 2) / range) > offset(v).
            const std::int64_t offset = ((v - s.Min) * usable + range / 2) / range;
            // Solving the rounded offset formula for the next pixel gives this bound. With range
            // 1000, travel 123 and v = 1, the offset is 0 and k = ceil(500 / 123) = 5, the first
            // value that reaches offset 1.
            const std::int64_t k = CeilDiv((offset + 1) * range - range / 2, usable);
            // The jump is measured from first, so skipping stays on the step's grid. With first
            // and step both 2, k = 5 moves on to 6. The max guarantees progress when one step
            // already spans several pixels.
            next = std::max(next, first + CeilToMultiple(s.Min + k - first, step));
        } else {
            break; // every value lands on the same pixel
        }
        v = next;
    }
}
} // namespace

std::vector<int> TrackBarGeometry::TickValues() const {
    std::vector<int> values;
    if (s_.TickStyle == TTickStyle::tsNone) return values;
    values.push_back(s_.Min);
    if (s_.TickStyle == TTickStyle::tsAuto) {
        // A frequency below 1 leaves just the two end ticks and keeps the walk from getting a step
        // of 0. Ticks count from Min, unlike labels: Min 1 and Max 10 with a step of 2 tick at 3,
        // 5, 7 and 9, but label 2, 4, 6 and 8.
        if (s_.Frequency >= 1)
            ForEachSpaced(s_, *this, std::int64_t{s_.Min} + s_.Frequency, s_.Frequency,
                          std::int64_t{s_.Max} - 1, [&](int v) { values.push_back(v); });
    } else {
        std::vector<int> manual;
        for (int v : s_.ManualTicks)
            if (v > s_.Min && v < s_.Max) manual.push_back(v);
        // Sorting must come first, since unique drops only neighbouring duplicates.
        std::sort(manual.begin(), manual.end());
        manual.erase(std::unique(manual.begin(), manual.end()), manual.end());
        values.insert(values.end(), manual.begin(), manual.end());
    }
    // When Min equals Max the single value gets one tick, not two.
    if (s_.Max != s_.Min) values.push_back(s_.Max);
    return values;
}

int TrackBarGeometry::TickPixel(int index) const {
    const std::vector<int> ticks = TickValues();
    // The size is tested before 2 is subtracted because the subtraction is unsigned and would wrap
    // for a shorter list.
    if (index < 0 || ticks.size() < 2 || static_cast<std::size_t>(index) >= ticks.size() - 2) return -1;
    return PixelOfValue(ticks[static_cast<std::size_t>(index) + 1]);
}

int TrackBarGeometry::TicksAfterStart() const {
    const int crossStart = CrossThumbStart();
    return crossStart + ThumbLengthFor(s_, crossStart) + M::kTickGap;
}

// Meaningful when TickMarks puts ticks on this side, where 9 - 2 - 3 gives 4, the edge margin.
int TrackBarGeometry::TicksBeforeStart() const {
    return CrossThumbStart() - M::kTickGap - M::kTickLength;
}

std::string TrackBarLabelText(int v, int factor, TLabelsFactorOperation operation,
                              const std::string& suffix) {
    double x;
    if (operation == TLabelsFactorOperation::foMul) {
        // A 32-bit product: computed in 64 bits and wrapped, so that no value
        // overflows into undefined behaviour.
        const auto product = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * static_cast<std::int64_t>(factor)));
        x = product;
    } else {
        // Dividing as doubles keeps the fraction for the rounding: 5 / 2 shows 2 and 7 / 2 shows
        // 4. The factor must not be 0.
        x = static_cast<double>(v) / static_cast<double>(factor);
    }
    // Only the lowest value divided by -1 leaves the 32-bit range, and that
    // quotient is a whole number already.
    const std::int64_t rounded =
        std::fabs(x) < 2147483647.0 ? std::int64_t{RoundHalfEven(x)} : static_cast<std::int64_t>(x);
    return std::to_string(rounded) + suffix;
}

std::vector<TrackBarLabel> PlaceTrackBarLabels(TCanvas& canvas, const TrackBarGeometry& geometry,
                                               const TrackBarLabelSettings& settings) {
    const TrackBarState& s = geometry.State();
    const bool horizontal = s.Orientation == TTrackBarOrientation::trHorizontal;
    const TRect channel = geometry.ChannelRect();
    const TRect thumb = geometry.ThumbRect();
    std::vector<TrackBarLabel> labels;
    auto make = [&](int v) {
        TrackBarLabel label;
        label.Value = v;
        label.Text = TrackBarLabelText(v, settings.Factor, settings.FactorOperation, settings.Text);
        return label;
    };

    // Interior labels: every multiple of the interval strictly between Min
    // and Max, at its own value's pixel.
    const std::int64_t interval = std::max(1, settings.Interval);
    // Min itself is left to the end labels. The sum is made in 64 bits, so a Min at the top of the
    // int range does not overflow.
    const std::int64_t first = CeilToMultiple(std::int64_t{s.Min} + 1, interval);
    ForEachSpaced(s, geometry, first, interval, std::int64_t{s.Max} - 1, [&](int v) {
        TrackBarLabel label = make(v);
        const int p = geometry.PixelOfValue(v);
        if (horizontal) {
            label.X = p - canvas.TextWidth(label.Text) / 2;
            label.Y = settings.LeftTop;
        } else {
            label.X = settings.LeftTop;
            label.Y = p - canvas.TextHeight(label.Text) / 2;
        }
        labels.push_back(std::move(label));
    });

    if (settings.FirstLast) {
        // Half the thumb's breadth, 5, moves the end labels in from the channel's ends toward
        // where the thumb's middle stops.
        const int half = horizontal ? (thumb.Right - thumb.Left) / 2 : (thumb.Bottom - thumb.Top) / 2;
        const int extent = horizontal ? s.Width : s.Height;
        auto size = [&](const std::string& t) {
            return horizontal ? canvas.TextWidth(t) : canvas.TextHeight(t);
        };

        TrackBarLabel low = make(s.Min);
        const int lowSize = size(low.Text);
        int lowStart = channel.Left + half - lowSize / 2;
        // A wide label is pushed inward to stay on the control: 30 pixels centred on 13 would
        // start at -2, so it starts at 1.
        if (lowStart < 1) lowStart = 1;

        TrackBarLabel high = make(s.Max);
        const int highSize = size(high.Text);
        int highStart = channel.Right - half - highSize / 2;
        // At the far end one pixel stays free. On a 150-pixel bar a 30-pixel label would start at
        // 122 and end at 152, so it moves to 119.
        if (highStart + highSize >= extent) highStart = extent - highSize - 1;

        // The list's elements are const copies, so the pairs hold pointers through which the
        // labels themselves can be positioned and then moved out.
        for (auto [label, start] : {std::pair{&low, lowStart}, std::pair{&high, highStart}}) {
            label->X = horizontal ? start : settings.LeftTop;
            label->Y = horizontal ? settings.LeftTop : start;
            labels.push_back(std::move(*label));
        }
    }
    return labels;
}

void DrawTrackBarLabels(TCanvas& canvas, const TrackBarGeometry& geometry,
                        const TrackBarLabelSettings& settings, bool enabled, TColor color,
                        const TFont& font) {
    canvas.Brush.Color = color;
    // The clear style keeps the second engraved text from filling its background over the
    // highlight drawn just before.
    canvas.Brush.Style = TBrushStyle::bsClear;
    // This must precede PlaceTrackBarLabels, which measures the texts with whatever font the
    // canvas holds.
    canvas.Font = font;
    for (const TrackBarLabel& label : PlaceTrackBarLabels(canvas, geometry, settings)) {
        if (enabled) {
            canvas.Font.Color = font.Color;
            canvas.TextOut(label.X, label.Y, label.Text);
        } else {
            // Engraved: the highlight one pixel right and down, the shadow over it.
            canvas.Font.Color = clBtnHighlight;
            canvas.TextOut(label.X + 1, label.Y + 1, label.Text);
            canvas.Font.Color = clBtnShadow;
            canvas.TextOut(label.X, label.Y, label.Text);
        }
    }
}

} // namespace corvelane
