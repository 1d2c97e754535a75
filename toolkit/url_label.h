#pragma once
// TAsUrlLabel: a label that holds a link. While the mouse is over it, it
// shows HoverCaption with HoverFont, HoverColor, HoverAlignment and
// HoverLayout; on leaving it restores its own. A click opens Url, trimmed of
// blanks, through the desktop's "open" operation. The cursor is the hand.

#include <string>

#include "toolkit/std_controls.h"

namespace corvelane {

class TAsUrlLabel : public TCustomLabel {
public:
    explicit TAsUrlLabel(TComponent* owner);

    std::string Url;
    std::string HoverCaption;
    TFont HoverFont;
    TColor HoverColor = clBtnFace;
    TAlignment HoverAlignment = TAlignment::taLeftJustify;
    TTextLayout HoverLayout = TTextLayout::tlTop;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    bool Hovered() const { return hovered_; }
    // The caption shown now (HoverCaption while hovered, when it has one).
    std::string ShownCaption() const;
    void Click() override;
    std::string ClassName() const override { return "TAsUrlLabel"; }

protected:
    void MouseEnter() override;
    void MouseLeave() override;
    void Paint() override;

private:
    bool hovered_ = false;
    TAlignment savedAlignment_ = TAlignment::taLeftJustify;
    TTextLayout savedLayout_ = TTextLayout::tlTop;
};

} // namespace corvelane
