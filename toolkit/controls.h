#pragma once
// Controls: TControl and its two kinds, TGraphicControl (painted through a
// canvas, no focus) and TWinControl (focusable, holds other controls). Each
// control is backed by one QWidget; the layer forwards Qt's paint, mouse,
// key, focus and enter/leave events to the handlers named as on the old
// platform, every one through Dispatch().

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "toolkit/component.h"

class QEvent;
class QPainter;
class QKeyEvent;

namespace corvelane {

class TWinControl;
class TForm;
class TPopupMenu;
class TQtCanvas;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout { tlTop, tlCenter, tlBottom };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeAll = -22;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crNo = -18;
constexpr TCursor crHandPoint = -21;

// Virtual key codes of the keys the program and its tests name.
constexpr std::uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                        VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                        VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                        VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F11 = 0x7A;

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

enum TControlStyleFlag : unsigned {
    csOpaque = 1,
    csReplicatable = 2,
    csClickEvents = 4,
    csCaptureMouse = 8,
    csDoubleClicks = 16,
};

// The Qt key of a key event as a virtual key code (0 when it has none) and
// the modifiers as a shift state.
std::uint16_t VirtualKeyOf(const QKeyEvent& event);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    // The widget that shows the control.
    QWidget* Widget() const { return widget_.data(); }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    virtual TRect ClientRect() const { return Rect(0, 0, width_, height_); }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent visible.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool value);
    // Whether the hint shows: ShowHint, or the parent's when ParentShowHint.
    bool EffectiveShowHint() const;

    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);
    int HelpContext = 0;

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    unsigned ControlStyle = csClickEvents | csCaptureMouse | csDoubleClicks;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    void Invalidate();
    // Paints what is invalid at once.
    void Update();
    void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();

    // The form the control lies on (itself for a form), or null.
    TForm* ParentForm() const;

    virtual void Click();
    virtual void DblClick();
    // Asked when AutoSize is on, before a size change; may change the size.
    virtual bool CanAutoSize(int& newWidth, int& newHeight);

    // The layer's entry for every event of the control's widget; returns true
    // when the event was consumed.
    virtual bool HandleEvent(QEvent* event);
    // Called from the widget's paint event.
    virtual void PaintWidget(QPainter& painter);

    std::string ClassName() const override { return "TControl"; }

protected:
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    // The mouse-enter and mouse-leave notifications (CM_MOUSEENTER, CM_MOUSELEAVE).
    virtual void MouseEnter();
    virtual void MouseLeave();
    // After a change of size.
    virtual void Resize() {}
    virtual void ColorChanged();
    virtual void FontChanged();
    virtual void VisibleChanged() {}
    void AdjustSize();
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    // Installs the widget the control shows itself through (takes ownership).
    void SetWidget(QWidget* widget);
    // True for windowed controls (stacked above graphic controls).
    virtual bool IsWindowed() const { return false; }
    void ApplyGeometry();
    void ParentChanged();

private:
    friend class TWinControl;
    friend class TForm;
    void UpdateToolTip();
    QPointer<QWidget> widget_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = TAlign::alNone;
    bool visible_ = true;
    bool enabled_ = true;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    TFont font_;
    bool parentFont_ = true;
    TCursor cursor_ = crDefault;
    std::string hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TPopupMenu* popupMenu_ = nullptr;
    bool autoSize_ = false;
    bool leftPressed_ = false;
};

// A control without focus that paints itself through Canvas() in Paint().
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    // The control's canvas; it draws on the widget while Paint runs.
    TCanvas& Canvas();
    void PaintWidget(QPainter& painter) override;
    std::string ClassName() const override { return "TGraphicControl"; }

protected:
    virtual void Paint() {}

private:
    std::unique_ptr<TQtCanvas> canvas_;
};

// A focusable control that can hold other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    // Where child controls' widgets go (the client area).
    virtual QWidget* ClientWidget() const { return Widget(); }
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int value) { tabOrder_ = value; }
    bool TabStop = false;
    bool CanFocus() const;
    bool Focused() const;
    virtual void SetFocus();

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // Places the aligned child controls in the client area.
    void AlignControls();
    bool HandleEvent(QEvent* event) override;

    std::string ClassName() const override { return "TWinControl"; }

protected:
    virtual void DoEnter();
    virtual void DoExit();
    virtual void KeyDown(std::uint16_t& key, TShiftState shift);
    virtual void KeyUp(std::uint16_t& key, TShiftState shift);
    virtual void KeyPress(char& key);
    bool IsWindowed() const override { return true; }
    void Resize() override;

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    std::vector<TControl*> controls_;
    int tabOrder_ = -1;
};

} // namespace corvelane
