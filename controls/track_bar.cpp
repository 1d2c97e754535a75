/*
 * Keeps a value within a range, lets keys, wheel and mouse move it, and paints the whole control
 * with QPainter. User input ends in SetPosition, which clamps the value, asks for a repaint and
 * reports a change through Changed to OnChange. Painting and hit testing both take their pixels
 * from a TrackBarGeometry built anew from the current fields, so they agree on where the thumb is.
 * A left press begins either a drag or timed stepping, and the left release ends both. The style
 * bits are derived from the properties and rebuilt by RecreateWnd.
 */
#include "controls/track_bar.h"

#include <QEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/control_widget.h"
#include "toolkit/qt_text.h"

namespace corvelane {

namespace {
// The wait before a held press on the channel repeats, and the repeat rate.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 100;
} // namespace

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
    auto* w = new TControlWidget<QWidget>(this);
    w->setFocusPolicy(Qt::StrongFocus);
    SetWidget(w);
    TabStop = true;
    repeat_ = new QTimer(w);
    // With w as the context object, the connection goes when the widget is destroyed. The first
    // timeout shortens the interval from the long first wait to the repeat rate.
    QObject::connect(repeat_, &QTimer::timeout, w, [this] {
        repeat_->setInterval(kRepeatMs);
        Dispatch([this] { StepTowardPress(); });
    });
    SetBounds(Left(), Top(), 150, 45);
    // During construction this reaches TTrackBar's own CreateParams, even for a subclass that
    // overrides it. The override first counts at a later RecreateWnd.
    RecreateWnd();
}

TTrackBar::~TTrackBar() = default;

// Nothing is cached, so a setter needs no more than a repaint for new values to show.
TrackBarGeometry TTrackBar::Geometry() const {
    TrackBarState s;
    s.Orientation = orientation_;
    s.TickMarks = tickMarks_;
    s.TickStyle = tickStyle_;
    s.Width = Width();
    s.Height = Height();
    s.Min = min_;
    s.Max = max_;
    s.Position = position_;
    s.Frequency = frequency_;
    s.ManualTicks = ticks_;
    return TrackBarGeometry(s);
}

// The default tmBottomRight sets no bit of its own, and neither does a tick style other than
// tsAuto or tsNone.
void TTrackBar::CreateParams(TCreateParams& params) {
    params.Style = 0;
    if (orientation_ == TTrackBarOrientation::trVertical) params.Style |= TBS_VERT;
    if (tickMarks_ == TTickMark::tmTopLeft) params.Style |= TBS_TOP;
    if (tickMarks_ == TTickMark::tmBoth) params.Style |= TBS_BOTH;
    if (tickStyle_ == TTickStyle::tsAuto) params.Style |= TBS_AUTOTICKS;
    if (tickStyle_ == TTickStyle::tsNone) params.Style |= TBS_NOTICKS;
    // The platform's track bar always asks for a selection range.
    params.Style |= TBS_ENABLESELRANGE;
}

// Replaces style_ as a whole, so bits changed through SetWindowStyleBits are lost here. A subclass
// that wants them to last sets them in CreateParams.
void TTrackBar::RecreateWnd() {
    TCreateParams params;
    CreateParams(params);
    style_ = params.Style;
    Invalidate();
}

void TTrackBar::SetWindowStyleBits(std::uint32_t bits, bool on) {
    style_ = on ? (style_ | bits) : (style_ & ~bits);
    Invalidate();
}

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
    if (value == orientation_) return;
    orientation_ = value;
    // Height is passed as the new width and width as the new height: a bar of 150 by 45 becomes 45
    // by 150.
    if (!Loading()) SetBounds(Left(), Top(), Height(), Width());
    RecreateWnd();
}

// std::clamp needs min_ <= max_, so SetMin and SetMax bring the range in order before calling
// this.
void TTrackBar::ClampPosition() {
    position_ = std::clamp(position_, min_, max_);
}

void TTrackBar::SetMin(int value) {
    min_ = value;
    // The newest limit wins and pushes the other one along: SetMin(20) on 0..10 gives 20..20 and
    // moves the position to 20. OnChange is not raised for that move.
    if (max_ < min_) max_ = min_;
    ClampPosition();
    Invalidate();
}

void TTrackBar::SetMax(int value) {
    max_ = value;
    if (min_ > max_) min_ = max_;
    ClampPosition();
    Invalidate();
}

void TTrackBar::SetPosition(int value) {
    // Clamping comes before the comparison, so a step against either end of the range counts as no
    // change and raises no OnChange.
    value = std::clamp(value, min_, max_);
    if (value == position_) return;
    position_ = value;
    Invalidate();
    Changed();
}

void TTrackBar::Changed() {
    if (OnChange) OnChange(this);
}

void TTrackBar::SetFrequency(int value) {
    if (value == frequency_) return;
    frequency_ = value;
    Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark value) {
    if (value == tickMarks_) return;
    tickMarks_ = value;
    RecreateWnd();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
    if (value == tickStyle_) return;
    tickStyle_ = value;
    RecreateWnd();
}

void TTrackBar::SetTick(int value) {
    // Values are kept in the order given, duplicates included.
    ticks_.push_back(value);
    Invalidate();
}

void TTrackBar::SetSelStart(int value) {
    // The value is not held to Min..Max or to selEnd_; PaintWindow shows a range only when the end
    // lies above the start.
    selStart_ = value;
    Invalidate();
}

void TTrackBar::SetSelEnd(int value) {
    selEnd_ = value;
    Invalidate();
}

int TTrackBar::AlongOf(int x, int y) const {
    return orientation_ == TTrackBarOrientation::trHorizontal ? x : y;
}

void TTrackBar::KeyDown(std::uint16_t& key, TShiftState shift) {
    // The inherited handling comes first. If it sets key to 0, the switch falls to default and the
    // position stays.
    TWinControl::KeyDown(key, shift);
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        SetPosition(position_ - lineSize_);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        SetPosition(position_ + lineSize_);
        break;
    case VK_PRIOR:
        SetPosition(position_ - pageSize_);
        break;
    case VK_NEXT:
        SetPosition(position_ + pageSize_);
        break;
    case VK_HOME:
        SetPosition(min_);
        break;
    case VK_END:
        SetPosition(max_);
        break;
    default:
        return;
    }
    // Marks the key as used, even when the position was already at its limit.
    key = 0;
}

void TTrackBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == TMouseButton::mbLeft) {
        // The press has already given the bar the focus (its focus policy).
        const TrackBarGeometry g = Geometry();
        const TRect thumb = g.ThumbRect();
        const int along = AlongOf(x, y);
        if (x >= thumb.Left && x < thumb.Right && y >= thumb.Top && y < thumb.Bottom) {
            dragging_ = true;
            // Keeps the thumb from jumping to the pointer: if the position lies at pixel 50 and
            // the press at 53, the offset is 3, and a move to 63 asks for the value at pixel 60.
            grabOffset_ = along - g.PixelOfValue(position_);
        } else {
            stepping_ = true;
            pressAlong_ = along;
            StepTowardPress();
            // Starting with the long wait each time also undoes the shorter interval left by an
            // earlier held press.
            repeat_->start(kFirstRepeatMs);
        }
    }
    TWinControl::MouseDown(button, shift, x, y);
}

void TTrackBar::StepTowardPress() {
    const TrackBarGeometry g = Geometry();
    const TRect thumb = g.ThumbRect();
    const bool horizontal = orientation_ == TTrackBarOrientation::trHorizontal;
    const int start = horizontal ? thumb.Left : thumb.Top;
    const int end = horizontal ? thumb.Right : thumb.Bottom;
    // The end of the thumb is exclusive, hence < on one side and >= on the other. Geometry is read
    // afresh for each step because the last step moved the thumb.
    if (pressAlong_ < start)
        SetPosition(position_ - pageSize_);
    else if (pressAlong_ >= end)
        SetPosition(position_ + pageSize_);
    else
        repeat_->stop(); // the thumb has reached the pressed point
}

void TTrackBar::MouseMove(TShiftState shift, int x, int y) {
    if (dragging_) SetPosition(Geometry().ValueAtPixel(AlongOf(x, y) - grabOffset_));
    // The repeat follows the pointer, so a held press heads for where the pointer is now.
    if (stepping_) pressAlong_ = AlongOf(x, y);
    TWinControl::MouseMove(shift, x, y);
}

void TTrackBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == TMouseButton::mbLeft) {
        dragging_ = false;
        stepping_ = false;
        repeat_->stop();
    }
    TWinControl::MouseUp(button, shift, x, y);
}

bool TTrackBar::HandleEvent(QEvent* event) {
    // The dotted focus frame is drawn only while focused, so both changes need a repaint.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) Invalidate();
    if (event->type() == QEvent::Wheel) {
        // One notch (120 eighths of a degree) is one line step, toward the
        // larger values when turned away from the user; a fine-grained wheel
        // adds its small turns up until they make a notch. The change takes
        // the same road as a drag, through SetPosition and OnChange.
        auto* we = static_cast<QWheelEvent*>(event);
        const QPoint turn = we->angleDelta();
        wheelTurn_ += turn.y() != 0 ? turn.y() : turn.x();
        // Division truncates toward zero, so both directions behave alike: a sum of 150 gives one
        // notch and leaves 30, and -150 gives -1 and leaves -30.
        const int notches = wheelTurn_ / 120;
        wheelTurn_ -= notches * 120;
        // The whole notches are already taken off, so turns made while the bar is disabled are not
        // replayed later.
        if (notches != 0 && Enabled()) Dispatch([&] { SetPosition(position_ + notches * lineSize_); });
        event->accept();
        return true;
    }
    return TWinControl::HandleEvent(event);
}

void TTrackBar::PaintWidget(QPainter& painter) {
    Dispatch([&] { PaintWindow(painter); });
}

namespace {
// Maps a point given along and across the bar to the control's coordinates.
struct AxisMap {
    bool horizontal;
    QPoint operator()(int along, int cross) const {
        return horizontal ? QPoint(along, cross) : QPoint(cross, along);
    }
    // The ends are exclusive, while a QRect made from two points includes both, hence the - 1: 10
    // to 20 covers pixels 10 to 19.
    QRect Rect(int alongStart, int crossStart, int alongEnd, int crossEnd) const {
        return QRect(operator()(alongStart, crossStart), operator()(alongEnd - 1, crossEnd - 1));
    }
};
} // namespace

void TTrackBar::PaintWindow(QPainter& painter) {
    using M = TrackBarMetrics;
    const TrackBarGeometry g = Geometry();
    const AxisMap map{orientation_ == TTrackBarOrientation::trHorizontal};
    const QColor face = ToQColor(clBtnFace), shadow = ToQColor(clBtnShadow), light = ToQColor(clBtnHighlight),
                 dark = ToQColor(cl3DDkShadow), window = ToQColor(clWindow), text = ToQColor(clBtnText);

    painter.fillRect(0, 0, Width(), Height(), ToQColor(Color()));

    // The channel: a sunken groove, with the selection range marked in it.
    const TRect ch = g.ChannelRect();
    // ChannelRect is in horizontal layout even for a vertical bar, so its left and right run along
    // the bar and map turns them.
    const QRect groove = map.Rect(ch.Left, ch.Top, ch.Right, ch.Bottom);
    if (!groove.isEmpty()) {
        painter.fillRect(groove, window);
        painter.setPen(shadow);
        painter.drawLine(map(ch.Left, ch.Top), map(ch.Right - 1, ch.Top));
        painter.drawLine(map(ch.Left, ch.Top), map(ch.Left, ch.Bottom - 1));
        painter.setPen(light);
        painter.drawLine(map(ch.Left, ch.Bottom - 1), map(ch.Right - 1, ch.Bottom - 1));
        painter.drawLine(map(ch.Right - 1, ch.Top), map(ch.Right - 1, ch.Bottom - 1));
        if ((style_ & TBS_ENABLESELRANGE) && selEnd_ > selStart_) {
            const int a = g.PixelOfValue(selStart_), b = g.PixelOfValue(selEnd_);
            // The end pixel b is included, and the channel's edge lines above and below stay
            // visible.
            painter.fillRect(map.Rect(a, ch.Top + 1, b + 1, ch.Bottom - 1), ToQColor(clHighlight));
        }
    }

    // The tick marks, on the side or sides TickMarks names.
    painter.setPen(text);
    const std::vector<int> ticks = g.TickValues();
    // tmBoth passes both tests, so it gets marks on both sides.
    const bool after = tickMarks_ != TTickMark::tmTopLeft, before = tickMarks_ != TTickMark::tmBottomRight;
    for (int v : ticks) {
        const int p = g.PixelOfValue(v);
        if (after)
            painter.drawLine(map(p, g.TicksAfterStart()), map(p, g.TicksAfterStart() + M::kTickLength - 1));
        if (before)
            painter.drawLine(map(p, g.TicksBeforeStart()), map(p, g.TicksBeforeStart() + M::kTickLength - 1));
    }

    // The thumb: a raised button, pointed toward the ticks when they lie on
    // one side only.
    const TRect t = g.ThumbRect();
    // Unlike the channel, the thumb comes in the control's real coordinates, so it is taken apart
    // into along (a) and across (c), with inclusive ends.
    const int a0 = map.horizontal ? t.Left : t.Top, a1 = (map.horizontal ? t.Right : t.Bottom) - 1;
    const int c0 = map.horizontal ? t.Top : t.Left, c1 = (map.horizontal ? t.Bottom : t.Right) - 1;
    if (a1 > a0 && c1 > c0) {
        // The point is as deep as half the thumb's length along the bar, which gives slanted edges
        // of about 45 degrees: from 10 to 20, mid is 15 and tip is 5.
        const int mid = (a0 + a1) / 2, tip = (a1 - a0) / 2;
        QPolygon body;
        if (tickMarks_ == TTickMark::tmBottomRight)
            body << map(a0, c0) << map(a1, c0) << map(a1, c1 - tip) << map(mid, c1) << map(a0, c1 - tip);
        else if (tickMarks_ == TTickMark::tmTopLeft)
            body << map(mid, c0) << map(a1, c0 + tip) << map(a1, c1) << map(a0, c1) << map(a0, c0 + tip);
        else
            body << map(a0, c0) << map(a1, c0) << map(a1, c1) << map(a0, c1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Enabled() ? QBrush(face) : QBrush(light, Qt::Dense4Pattern));
        painter.drawPolygon(body);
        // Without this the focus frame's drawRect would fill the whole control.
        painter.setBrush(Qt::NoBrush);
        // Light edges face up and left, dark ones down and right.
        const int n = body.size();
        for (int i = 0; i < n; ++i) {
            const QPoint p = body[i], q = body[(i + 1) % n];
            // The test reads an edge's side from its direction, so the corners above must keep
            // their order. Turning the bar swaps x and y, and the vertical case swaps them in the
            // test too.
            const bool lit = map.horizontal
                                 ? (q.x() > p.x() && q.y() <= p.y()) || (q.x() == p.x() && q.y() < p.y())
                                 : (q.y() > p.y() && q.x() <= p.x()) || (q.y() == p.y() && q.x() < p.x());
            painter.setPen(lit ? light : dark);
            painter.drawLine(p, q);
        }
    }

    if (Focused()) {
        QPen pen(text, 1, Qt::DotLine);
        painter.setPen(pen);
        // An outline drawn with a one-pixel pen reaches one pixel beyond the given size, so the -
        // 1 keeps it inside.
        painter.drawRect(0, 0, Width() - 1, Height() - 1);
    }
}

} // namespace corvelane
