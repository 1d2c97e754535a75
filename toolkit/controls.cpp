/*
 * Implements controls on top of Qt widgets: a control keeps its own bounds, colors, font and
 * flags, and pushes them to the widget it owns. Qt events arrive in HandleEvent, are translated
 * into button, shift and key values, and reach the virtual handlers through Dispatch, which by
 * default call the On... events. Painting comes in separately through PaintWidget. A parent holds
 * plain pointers to its child controls in controls_, apart from component ownership, so SetParent
 * and the destructors must keep parent_ and controls_ in step. Changes of size or parent run
 * through ApplyGeometry and AlignControls, which write the fields first and the widget after.
 */
#include "toolkit/controls.h"

#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/control_widget.h"
#include "toolkit/forms.h"
#include "toolkit/qt_canvas.h"
#include "toolkit/qt_text.h"
#include "toolkit/std_controls.h"

namespace corvelane {

TControl* ControlOfWidget(QWidget* widget) {
    // A widget whose control has been detached does not end the search; the climb goes on to its
    // parents.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* link = dynamic_cast<ControlWidgetLink*>(w))
            if (link->LinkedControl()) return link->LinkedControl();
    return nullptr;
}

// Letters, digits and function keys are mapped by offset from the first of their range: F11 is ten
// past F1, so 0x70 + 10 gives 0x7A, which is VK_F11. Keys not listed give 0, which HandleEvent
// takes as "leave it to Qt".
std::uint16_t VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint16_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::uint16_t>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; here it is the same key as Tab, and only the shift
    // state tells them apart.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

// Each modifier and button adds its own bit, so Ctrl with the left button gives 4 + 8 = 12.
// ssDouble does not come from here; HandleEvent adds it.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

namespace {
// On false, out is left unset, so the caller must not read it.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
    switch (b) {
    case Qt::LeftButton:
        out = TMouseButton::mbLeft;
        return true;
    case Qt::RightButton:
        out = TMouseButton::mbRight;
        return true;
    case Qt::MiddleButton:
        out = TMouseButton::mbMiddle;
        return true;
    default:
        return false;
    }
}

Qt::CursorShape QtCursor(TCursor c) {
    switch (c) {
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crHourGlass:
        return Qt::WaitCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    case crNo:
        return Qt::ForbiddenCursor;
    case crNone:
        return Qt::BlankCursor;
    // crArrow ends here too. crDefault does not come from SetCursor, which unsets the widget's
    // cursor instead.
    default:
        return Qt::ArrowCursor;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// For a TWinControl, its own destructor has already cut the children loose. Owned components are
// destroyed only afterwards, in the TComponent destructor; a child whose widget went with this one
// then finds its QPointer null and does not delete it twice.
TControl::~TControl() {
    if (parent_) parent_->RemoveControl(this);
    if (QWidget* w = widget_.data()) {
        // Detached first, so that events Qt sends while the widget is being deleted do not reach a
        // half-destroyed control.
        if (auto* link = dynamic_cast<ControlWidgetLink*>(w)) link->DetachControl();
        delete w;
    }
}

void TControl::SetWidget(QWidget* widget) {
    widget_ = widget;
    widget->hide();
    UpdateToolTip();
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    // The control must be in the parent's list before ParentChanged, since aligning walks that
    // list.
    if (parent_) parent_->InsertControl(this);
    ParentChanged();
}

void TControl::ParentChanged() {
    QWidget* w = widget_.data();
    if (!w) return;
    if (parent_ && parent_->ClientWidget()) {
        w->setParent(parent_->ClientWidget());
        // Windowed controls lie above the graphic controls of their parent,
        // whatever the order in which they were made.
        if (IsWindowed()) {
            // Being raised on joining, windowed siblings normally stack in list order. The first
            // one found below is then the lowest, and going under it puts a graphic control under
            // them all.
            w->raise();
        } else {
            for (TControl* sibling : parent_->controls_)
                if (sibling != this && sibling->IsWindowed() && sibling->Widget()) {
                    w->stackUnder(sibling->Widget());
                    break;
                }
        }
        if (parentFont_) font_ = parent_->Font();
        if (parentColor_) color_ = parent_->Color();
        if (parentShowHint_) UpdateToolTip();
    } else {
        w->setParent(nullptr);
    }
    // Qt hides a widget when its parent is changed, so geometry and visibility have to be applied
    // again here.
    ApplyGeometry();
    if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
}

// Forms are left out, so this never moves or shows a form's widget. Negative sizes are cut to 0
// for the widget only; the fields keep them. A control without a parent stays hidden, as Qt would
// otherwise show its widget as a window of its own.
void TControl::ApplyGeometry() {
    QWidget* w = widget_.data();
    if (!w || dynamic_cast<TForm*>(this)) return;
    w->setGeometry(left_, top_, std::max(0, width_), std::max(0, height_));
    w->setVisible(visible_ && parent_ != nullptr);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // CanAutoSize takes the size by reference and may replace it, so the comparison below must
    // come after it. A pure move does not ask.
    if (autoSize_ && (width != width_ || height != height_)) CanAutoSize(width, height);
    bool resized = width != width_ || height != height_;
    bool moved = left != left_ || top != top_;
    if (!resized && !moved) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyGeometry();
    if (resized) {
        Resize();
        // Only a new size makes the parent lay out again. AlignControls writes the bounds fields
        // itself instead of calling SetBounds, so this does not loop back here.
        if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
    }
}

TPoint TControl::ClientToScreen(TPoint p) const {
    if (QWidget* w = widget_.data()) {
        QPoint q = w->mapToGlobal(QPoint(p.X, p.Y));
        return TPoint{q.x(), q.y()};
    }
    return p;
}

TPoint TControl::ScreenToClient(TPoint p) const {
    if (QWidget* w = widget_.data()) {
        QPoint q = w->mapFromGlobal(QPoint(p.X, p.Y));
        return TPoint{q.x(), q.y()};
    }
    return p;
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    align_ = align;
    // Also needed on a change to alNone: the control keeps its bounds, but its siblings take over
    // the space it had.
    if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    ApplyGeometry();
    VisibleChanged();
}

bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (QWidget* w = widget_.data()) w->setEnabled(enabled);
}

void TControl::SetColor(TColor color) {
    // Setting a color, even the present one, ends following the parent.
    parentColor_ = false;
    if (color == color_) return;
    color_ = color;
    ColorChanged();
}

void TControl::SetParentColor(bool value) {
    parentColor_ = value;
    if (value && parent_ && color_ != parent_->Color()) {
        color_ = parent_->Color();
        ColorChanged();
    }
}

void TControl::ColorChanged() {
    Invalidate();
    if (auto* win = dynamic_cast<TWinControl*>(this))
        for (TControl* child : win->controls_)
            if (child->parentColor_) {
                // Written directly, since SetColor would clear parentColor_ and the child would
                // stop following. The recursion carries the color down until it meets a child with
                // a color of its own.
                child->color_ = color_;
                child->ColorChanged();
            }
}

void TControl::SetFont(const TFont& font) {
    parentFont_ = false;
    font_ = font;
    FontChanged();
}

void TControl::SetParentFont(bool value) {
    parentFont_ = value;
    if (value && parent_) {
        font_ = parent_->Font();
        FontChanged();
    }
}

void TControl::FontChanged() {
    if (QWidget* w = widget_.data()) w->setFont(ToQFont(font_));
    Invalidate();
    if (auto* win = dynamic_cast<TWinControl*>(this))
        for (TControl* child : win->controls_)
            if (child->parentFont_) {
                // Written directly for the same reason as the color: SetFont would clear
                // parentFont_.
                child->font_ = font_;
                child->FontChanged();
            }
}

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    if (QWidget* w = widget_.data()) {
        if (cursor == crDefault)
            w->unsetCursor();
        else
            w->setCursor(QtCursor(cursor));
    }
}

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    UpdateToolTip();
}

void TControl::SetShowHint(bool value) {
    showHint_ = value;
    parentShowHint_ = false;
    UpdateToolTip();
    if (auto* win = dynamic_cast<TWinControl*>(this))
        for (TControl* child : win->controls_)
            if (child->parentShowHint_) child->UpdateToolTip();
}

void TControl::SetParentShowHint(bool value) {
    parentShowHint_ = value;
    UpdateToolTip();
}

// Climbs until a control has ParentShowHint off and takes that one's ShowHint. If the whole chain
// defers to its parent, as it does by default, the answer is false.
bool TControl::EffectiveShowHint() const {
    if (parentShowHint_) return parent_ ? parent_->EffectiveShowHint() : false;
    return showHint_;
}

void TControl::UpdateToolTip() {
    if (QWidget* w = widget_.data()) {
        // A missing Application object does not hold hints back. When the hint should not show, an
        // empty string removes the tooltip.
        bool show = EffectiveShowHint() && (!Application || Application->ShowHint) && !hint_.empty();
        w->setToolTip(show ? ToQString(hint_) : QString());
    }
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    popupMenu_ = menu;
    // The link makes the menu's destruction arrive in Notification, which clears popupMenu_;
    // without it the pointer would dangle.
    if (menu) menu->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

void TControl::SetAutoSize(bool value) {
    if (value == autoSize_) return;
    autoSize_ = value;
    if (value) AdjustSize();
}

void TControl::AdjustSize() {
    if (!autoSize_) return;
    int w = width_, h = height_;
    if (CanAutoSize(w, h) && (w != width_ || h != height_)) {
        bool saved = autoSize_;
        // With the flag off, SetBounds does not call CanAutoSize a second time on the size just
        // worked out.
        autoSize_ = false; // the size is already the asked one
        SetBounds(left_, top_, w, h);
        autoSize_ = saved;
    }
}

// Leaves the size untouched, so AutoSize has no effect until a derived class overrides this.
bool TControl::CanAutoSize(int&, int&) {
    return true;
}

void TControl::Loaded() {
    TComponent::Loaded();
    AdjustSize();
}

void TControl::Invalidate() {
    if (QWidget* w = widget_.data()) w->update();
}

void TControl::Update() {
    if (QWidget* w = widget_.data())
        if (w->isVisible()) w->repaint();
}

void TControl::Repaint() {
    if (QWidget* w = widget_.data()) {
        if (w->isVisible())
            w->repaint();
        else
            w->update();
    }
}

void TControl::BringToFront() {
    if (QWidget* w = widget_.data()) w->raise();
}

// Climbs to the topmost parent; the result is null if that one is not a form, as for a control not
// yet placed on one.
TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseEnter() {}
void TControl::MouseLeave() {}

void TControl::PaintWidget(QPainter&) {}

// Returning true keeps the event from the Qt base class, and returning false lets the widget
// handle it as well. A disabled control swallows button events without calling a handler.
bool TControl::HandleEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        TMouseButton button;
        if (!ButtonOf(me->button(), button)) return false;
        if (!enabled_) return true;
        const QPoint p = me->position().toPoint();
        // The pressed button is added explicitly, so its bit is set in the state MouseDown gets.
        // On release the state is rebuilt without it: Ctrl with the left button gives 12 on press
        // and 4 on release.
        TShiftState shift = ShiftStateOf(me->modifiers(), me->buttons() | me->button());
        if (event->type() == QEvent::MouseButtonPress) {
            if (button == TMouseButton::mbLeft) leftPressed_ = true;
            Dispatch([&] { MouseDown(button, shift, p.x(), p.y()); });
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // Qt sends press, release, double-click, release. The double-click does not set
            // leftPressed_, so the second release makes no second Click. The handlers run as
            // MouseDown, MouseUp, Click, DblClick, MouseDown with ssDouble, MouseUp.
            if ((ControlStyle & csDoubleClicks) && button == TMouseButton::mbLeft)
                Dispatch([&] { DblClick(); });
            Dispatch([&] { MouseDown(button, shift | ssDouble, p.x(), p.y()); });
        } else {
            shift = ShiftStateOf(me->modifiers(), me->buttons());
            bool click = button == TMouseButton::mbLeft && leftPressed_;
            if (button == TMouseButton::mbLeft) leftPressed_ = false;
            // A MouseUp handler may destroy this control, which deletes the widget and turns this
            // pointer null. It is a local, and must be tested before any member is read below.
            QPointer<QWidget> alive = widget_;
            Dispatch([&] { MouseUp(button, shift, p.x(), p.y()); });
            // Qt keeps sending the mouse to the pressed widget, so the release can fall outside
            // it; that makes no click. The far edges are exclusive: at width 80, x = 79 counts and
            // x = 80 does not.
            if (click && alive && (ControlStyle & csClickEvents) && p.x() >= 0 && p.y() >= 0 &&
                p.x() < width_ && p.y() < height_)
                Dispatch([&] { Click(); });
        }
        event->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        TShiftState shift = ShiftStateOf(me->modifiers(), me->buttons());
        Dispatch([&] { MouseMove(shift, p.x(), p.y()); });
        event->accept();
        return true;
    }
    case QEvent::Enter:
        Dispatch([&] { MouseEnter(); });
        // Not consumed, so the Qt widget still does its own enter and leave handling.
        return false;
    case QEvent::Leave:
        Dispatch([&] { MouseLeave(); });
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TQtCanvas>()) {
    auto* w = new TControlWidget<QWidget>(this);
    SetWidget(w);
}

// Defined here because the header only declares TQtCanvas, and destroying the unique_ptr needs the
// complete type.
TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas() {
    return *canvas_;
}

void TGraphicControl::PaintWidget(QPainter& painter) {
    canvas_->Attach(&painter);
    // Set again for each paint, so a font that Paint chooses on the canvas does not carry over to
    // the next one.
    canvas_->Font = Font();
    Dispatch([&] { Paint(); });
    // The painter is a local of the widget's paint event, so the canvas must let go of it before
    // returning.
    canvas_->Detach();
}

// ---------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Children may outlive this object. With parent_ cleared, their destructors do not call
// RemoveControl on a parent that is gone.
TWinControl::~TWinControl() {
    for (TControl* child : controls_)
        child->parent_ = nullptr;
    controls_.clear();
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

// One hidden or disabled parent anywhere up the chain is enough to refuse. TabStop plays no part.
bool TWinControl::CanFocus() const {
    const TControl* c = this;
    for (; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return Widget() != nullptr;
}

bool TWinControl::Focused() const {
    return Widget() && Widget()->hasFocus();
}

void TWinControl::SetFocus() {
    if (QWidget* w = Widget()) {
        // The form is told before Qt moves the focus. The FocusIn event reports it as well, which
        // covers focus moved by a click or by Tab, so the form can hear of the same control twice.
        if (TForm* form = ParentForm()) form->FocusChanged(this);
        w->setFocus(Qt::OtherFocusReason);
    }
}

// Each pass cuts its strip off what is left of the area, so top and bottom span the full width and
// left and right fit between them. In a 200 by 100 area, a top control 20 high takes 200 by 20, a
// left one 50 wide gets 50 by 80 at (0, 20), and the client control gets 150 by 80 at (50, 20).
// Within a pass, list order decides who is nearest the edge. Controls with alNone match no pass
// and stay put.
void TWinControl::AlignControls() {
    TRect area = ClientRect();
    area = Rect(0, 0, area.Width(), area.Height());
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (TControl* c : controls_) {
            if (c->align_ != pass || !c->visible_) continue;
            int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
            switch (pass) {
            case TAlign::alTop:
                l = area.Left, t = area.Top, w = area.Width();
                area.Top += h;
                break;
            case TAlign::alBottom:
                l = area.Left, t = area.Bottom - h, w = area.Width();
                area.Bottom -= h;
                break;
            case TAlign::alLeft:
                l = area.Left, t = area.Top, h = area.Height();
                area.Left += w;
                break;
            case TAlign::alRight:
                l = area.Right - w, t = area.Top, h = area.Height();
                area.Right -= w;
                break;
            default:
                // The area is not reduced here, so several alClient controls all get the same
                // rectangle.
                l = area.Left, t = area.Top, w = area.Width(), h = area.Height();
                break;
            }
            if (l != c->left_ || t != c->top_ || w != c->width_ || h != c->height_) {
                bool resized = w != c->width_ || h != c->height_;
                c->left_ = l, c->top_ = t, c->width_ = w, c->height_ = h;
                c->ApplyGeometry();
                // A nested TWinControl aligns its own children from Resize, so the layout runs
                // down the tree. Resize must not add or remove children of this control, as the
                // loop is still walking controls_.
                if (resized) c->Resize();
            }
        }
    }
}

void TWinControl::Resize() {
    AlignControls();
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

// The key is passed by reference: a handler that sets it to 0 consumes the event, and HandleEvent
// then neither calls KeyPress nor lets the Qt widget see the key.
void TWinControl::KeyDown(std::uint16_t& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(std::uint16_t& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}

bool TWinControl::HandleEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        // A form that gets the focus itself does not report to itself.
        if (TForm* form = ParentForm(); form && form != this) form->FocusChanged(this);
        Dispatch([&] { DoEnter(); });
        return false;
    case QEvent::FocusOut:
        Dispatch([&] { DoExit(); });
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        std::uint16_t key = VirtualKeyOf(*ke);
        TShiftState shift = ShiftStateOf(ke->modifiers(), Qt::NoButton);
        if (key == 0) return false;
        if (event->type() == QEvent::KeyPress) {
            Dispatch([&] { KeyDown(key, shift); });
            if (key == 0) return true;
            QString text = ke->text();
            // KeyPress takes a single char, so only one-character ASCII text gets there; arrow
            // keys, which have no text, stop at KeyDown.
            if (text.size() == 1 && text[0].unicode() < 0x80) {
                char c = static_cast<char>(text[0].unicode());
                Dispatch([&] { KeyPress(c); });
                // Only a 0 is read back from the handler; the Qt widget gets the original event,
                // not a changed character.
                if (c == 0) return true;
            }
        } else {
            Dispatch([&] { KeyUp(key, shift); });
            if (key == 0) return true;
        }
        // Keys the handlers let through go on to the Qt widget, which does its own editing or
        // navigation with them.
        return false;
    }
    default:
        return TControl::HandleEvent(event);
    }
}

} // namespace corvelane
