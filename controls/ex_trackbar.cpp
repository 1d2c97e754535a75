/*
 * Paints value labels over a track bar and manages its selection-range style. The label setters
 * store into settings_ and invalidate only on a real change; PaintWindow then hands settings_,
 * with the bar's current geometry, colour and font, to DrawTrackBarLabels. A change of colour or
 * palette recreates the window instead.
 */
#include "controls/ex_trackbar.h"

#include <QEvent>

#include "toolkit/qt_canvas.h"

namespace corvelane {

TExTrackBar::TExTrackBar(TComponent* owner) : TTrackBar(owner), labelCanvas_(std::make_unique<TQtCanvas>()) {
    settings_.Interval = PageSize();
    SetParentColor(true);
    // Virtual calls inside the base constructor could not reach this class's overrides; now they
    // can, so the new window gets its style from the CreateParams below.
    RecreateWnd();
}

// Defined here because the header only forward-declares TQtCanvas, and unique_ptr needs the
// complete type to delete it.
TExTrackBar::~TExTrackBar() = default;

void TExTrackBar::CreateParams(TCreateParams& params) {
    TTrackBar::CreateParams(params);
    if (selEnable_)
        params.Style |= TBS_ENABLESELRANGE;
    else
        params.Style &= ~TBS_ENABLESELRANGE;
}

void TExTrackBar::SetLabels(bool value) {
    // Labels start out on, so writing true to a new bar returns here and leaves its ticks as they
    // are.
    if (value == labels_) return;
    labels_ = value;
    if (value) {
        if (TickMarks() == TTickMark::tmTopLeft) SetTickMarks(TTickMark::tmBottomRight);
        if (TickStyle() != TTickStyle::tsAuto) SetTickStyle(TTickStyle::tsAuto);
    }
    Invalidate();
}

void TExTrackBar::SetLabelsFirstLast(bool value) {
    if (value == settings_.FirstLast) return;
    settings_.FirstLast = value;
    Invalidate();
}

void TExTrackBar::SetLabelsLeftTop(int value) {
    if (value == settings_.LeftTop) return;
    settings_.LeftTop = value;
    Invalidate();
}

void TExTrackBar::SetLabelsText(const std::string& value) {
    if (value == settings_.Text) return;
    settings_.Text = value;
    Invalidate();
}

void TExTrackBar::SetLabelsFactor(int value) {
    if (value == 0 || value == settings_.Factor) return;
    settings_.Factor = value;
    Invalidate();
}

void TExTrackBar::SetLabelsFactorOperation(TLabelsFactorOperation value) {
    if (value == settings_.FactorOperation) return;
    settings_.FactorOperation = value;
    Invalidate();
}

void TExTrackBar::SetLabelsInterval(int value) {
    // Clamped before the comparison, so writing 0 when the interval is 1 causes no repaint.
    if (value < 1) value = 1;
    if (value == settings_.Interval) return;
    settings_.Interval = value;
    Invalidate();
}

void TExTrackBar::SetSelEnable(bool value) {
    if (value == selEnable_) return;
    selEnable_ = value;
    // Changes the live window; CreateParams reads selEnable_ too, so the style survives a later
    // RecreateWnd.
    SetWindowStyleBits(TBS_ENABLESELRANGE, value);
}

void TExTrackBar::ColorChanged() {
    TTrackBar::ColorChanged();
    RecreateWnd();
}

bool TExTrackBar::HandleEvent(QEvent* event) {
    const bool handled = TTrackBar::HandleEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        Invalidate();
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
        // The system colours changed.
        RecreateWnd();
        break;
    default:
        break;
    }
    return handled;
}

void TExTrackBar::PaintWindow(QPainter& painter) {
    TTrackBar::PaintWindow(painter);
    if (!labels_) return;
    if (TickStyle() != TTickStyle::tsAuto) {
        // Labels go with automatic ticks only; they stay off until written
        // true again.
        labels_ = false;
        return;
    }
    // The painter is borrowed for this call only, so the destructor detaches it even if drawing
    // throws.
    struct CanvasBinding {
        TQtCanvas& canvas;
        CanvasBinding(TQtCanvas& c, QPainter& p) : canvas(c) { canvas.Attach(&p); }
        ~CanvasBinding() { canvas.Detach(); }
    } binding(*labelCanvas_, painter);
    DrawTrackBarLabels(*labelCanvas_, Geometry(), settings_, Enabled(), Color(), Font());
}

} // namespace corvelane
