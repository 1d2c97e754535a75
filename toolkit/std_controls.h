/*
 * Declares controls of two kinds: the image and the label are graphic controls that paint on a
 * canvas, while the panel and the edit box are window controls backed by a Qt widget. Properties
 * with setters refresh the control when they change, whereas public fields are simply read the
 * next time they are needed. Menus are plain components, shown on demand from a list of items.
 */
#pragma once
// The standard controls: picture (TImage), label (TCustomLabel, TLabel),
// panel (TPanel), edit box (TEdit) and popup menu (TPopupMenu).

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "toolkit/controls.h"

class QLineEdit;

namespace corvelane {

class TQtCanvas;

// Draws graphic into r: icons with an alpha channel blend it; every other
// graphic draws itself through the canvas.
void DrawGraphic(TCanvas& canvas, const TRect& r, const TGraphic& graphic);

// Shows one picture, which it owns for its whole life. The four display flags start off, so a
// picture is first drawn at its own size in the top left corner.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;

    TPicture& Picture() { return *picture_; }
    const TPicture& Picture() const { return *picture_; }
    // Assigns into the owned picture instead of replacing it, so references obtained from
    // Picture() stay valid.
    void SetPicture(const TPicture* picture) { picture_->Assign(picture); }

    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool IncrementalDisplay = false;

    // Where the picture is drawn, in client coordinates. It may reach beyond the client area, with
    // negative edges when a large picture is centred.
    TRect DestRect() const;
    bool CanAutoSize(int& newWidth, int& newHeight) override;
    std::string ClassName() const override { return "TImage"; }

protected:
    void Paint() override;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> picture_;
    bool center_ = false;
    bool stretch_ = false;
    bool proportional_ = false;
    bool transparent_ = false;
};

// Draws a caption with alignment, vertical layout and optional wrapping. Changes to caption, font
// or wrapping also adjust the size; alignment, layout and transparency only need a repaint.
class TCustomLabel : public TGraphicControl {
public:
    explicit TCustomLabel(TComponent* owner);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout l);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    // When true, "&" marks the accelerator letter; when false it is shown literally. As a plain
    // field it triggers no measuring or repainting by itself.
    bool ShowAccelChar = true;
    TWinControl* FocusControl = nullptr;

    bool CanAutoSize(int& newWidth, int& newHeight) override;
    std::string ClassName() const override { return "TCustomLabel"; }

protected:
    void Paint() override;
    // Draws the caption (the label's own painting, without the background).
    void DrawCaption(const std::string& text, const TFont& font);
    // Measures again after the base class has handled the change, since the text's extent depends
    // on the font.
    void FontChanged() override;

private:
    std::string caption_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool transparent_ = false;
    bool wordWrap_ = false;
};

class TLabel : public TCustomLabel {
public:
    explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
    std::string ClassName() const override { return "TLabel"; }
};

// Lowered puts the shadow colour at the top and left and the highlight at the bottom and right;
// raised does the reverse. bvSpace leaves an undrawn margin, and bvNone takes no room.
enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut b);
    // Thickness in pixels of each bevel, outer and inner alike. With both set and a width of 2,
    // the caption area loses 4 pixels on every side.
    int BevelWidth = 1;
    void PaintWidget(QPainter& painter) override;
    std::string ClassName() const override { return "TPanel"; }

private:
    std::string caption_;
    TBevelCut bevelOuter_ = TBevelCut::bvRaised;
    TBevelCut bevelInner_ = TBevelCut::bvNone;
};

// The text and the read-only state live in the QLineEdit, not in this class. Without a widget the
// getters return an empty string and false, and the setters do nothing.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    TNotifyEvent OnChange;
    bool HandleEvent(QEvent* event) override;
    std::string ClassName() const override { return "TEdit"; }

private:
    QLineEdit* Edit() const;
};

// One entry of a popup menu. The caption "-" makes it a separator, for which Enabled and OnClick
// are ignored.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner) : TComponent(owner) {}
    std::string Caption;
    bool Enabled = true;
    TNotifyEvent OnClick;
    std::string ClassName() const override { return "TMenuItem"; }
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner) : TComponent(owner) {}
    // Plain pointers in display order; this class does not delete them. Captions and enabled
    // states are read afresh at each popup.
    std::vector<TMenuItem*> Items;
    bool AutoPopup = true;
    // The control that was right-clicked for the last popup.
    TControl* PopupComponent = nullptr;
    TNotifyEvent OnPopup;
    // Raises OnPopup, then shows the items (if any) at the screen point.
    void Popup(int x, int y);
    std::string ClassName() const override { return "TPopupMenu"; }
};

} // namespace corvelane
