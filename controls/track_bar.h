#pragma once
// TTrackBar: the platform's track bar, painted by the layer itself as the
// old native control looked (a sunken channel, a raised thumb pointing at
// its tick marks, short tick lines), driven by the mouse (drag the thumb, or
// press on the channel to step by PageSize, repeated while held) and by the
// keys (arrows by LineSize, Page Up/Down by PageSize, Home, End).
//
// Its window style is kept as the old control's bits (TBS_...), computed by
// CreateParams each time the window is (re)created, so that subclasses can
// change them as they did there.

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/ex_trackbar_geometry.h"
#include "toolkit/controls.h"

class QTimer;

namespace corvelane {

constexpr std::uint32_t TBS_AUTOTICKS = 0x0001;
constexpr std::uint32_t TBS_VERT = 0x0002;
constexpr std::uint32_t TBS_TOP = 0x0004; // also TBS_LEFT
constexpr std::uint32_t TBS_BOTH = 0x0008;
constexpr std::uint32_t TBS_NOTICKS = 0x0010;
constexpr std::uint32_t TBS_ENABLESELRANGE = 0x0020;

struct TCreateParams {
    std::uint32_t Style = 0;
};

class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* owner);
    ~TTrackBar() override;

    TTrackBarOrientation Orientation() const { return orientation_; }
    // A change swaps width and height (outside loading) and recreates the window.
    void SetOrientation(TTrackBarOrientation value);
    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    int Position() const { return position_; }
    // Clamped to Min..Max; a change raises OnChange.
    void SetPosition(int value);
    int LineSize() const { return lineSize_; }
    void SetLineSize(int value) { lineSize_ = value; }
    int PageSize() const { return pageSize_; }
    void SetPageSize(int value) { pageSize_ = value; }
    int Frequency() const { return frequency_; }
    void SetFrequency(int value);
    TTickMark TickMarks() const { return tickMarks_; }
    void SetTickMarks(TTickMark value);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle value);
    // A tick mark at value, for the manual tick style.
    void SetTick(int value);
    int SelStart() const { return selStart_; }
    void SetSelStart(int value);
    int SelEnd() const { return selEnd_; }
    void SetSelEnd(int value);

    TNotifyEvent OnChange;

    // The old control's queries: the channel (always in horizontal layout),
    // the thumb, and the pixel of an interior tick mark (-1 for none).
    TRect ChannelRect() const { return Geometry().ChannelRect(); }
    TRect ThumbRect() const { return Geometry().ThumbRect(); }
    int TickPixel(int index) const { return Geometry().TickPixel(index); }
    TrackBarGeometry Geometry() const;

    std::uint32_t WindowStyle() const { return style_; }
    // Creates the window again: the style from CreateParams, then a repaint.
    void RecreateWnd();

    bool HandleEvent(QEvent* event) override;
    void PaintWidget(QPainter& painter) override;
    std::string ClassName() const override { return "TTrackBar"; }

protected:
    virtual void CreateParams(TCreateParams& params);
    // Paints the bar itself into the painter (the native control's paint).
    virtual void PaintWindow(QPainter& painter);
    virtual void Changed();
    void SetWindowStyleBits(std::uint32_t bits, bool on);
    void KeyDown(std::uint16_t& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    int AlongOf(int x, int y) const;
    void StepTowardPress();
    void ClampPosition();
    TTrackBarOrientation orientation_ = TTrackBarOrientation::trHorizontal;
    int min_ = 0, max_ = 10, position_ = 0;
    int lineSize_ = 1, pageSize_ = 2, frequency_ = 1;
    TTickMark tickMarks_ = TTickMark::tmBottomRight;
    TTickStyle tickStyle_ = TTickStyle::tsAuto;
    std::vector<int> ticks_;
    int selStart_ = 0, selEnd_ = 0;
    std::uint32_t style_ = 0;
    // Mouse state: dragging the thumb (with the grab offset) or stepping
    // toward the pressed point.
    bool dragging_ = false;
    int grabOffset_ = 0;
    bool stepping_ = false;
    int pressAlong_ = 0;
    QTimer* repeat_ = nullptr; // owned by the widget
    int wheelTurn_ = 0;        // wheel turns short of a notch, in eighths of a degree
};

} // namespace corvelane
