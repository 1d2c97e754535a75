#pragma once
// TLabelBorder: a label that draws a rectangular border around itself, on
// top of the label's own painting, with its own pen (colour, width, style).

#include "toolkit/std_controls.h"

namespace corvelane {

class TLabelBorder : public TCustomLabel {
public:
    // Not auto-sized, 145 x 25, text left-aligned and centred vertically; a
    // solid black border 1 pixel wide.
    explicit TLabelBorder(TComponent* owner);

    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor value);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int value);
    bool ShowBorder() const { return showBorder_; }
    void SetShowBorder(bool value);
    TPenStyle Borderpenstyle() const { return penStyle_; }
    void SetBorderpenstyle(TPenStyle value);

    std::string ClassName() const override { return "TLabelBorder"; }

protected:
    void Paint() override;

private:
    TColor borderColor_ = clBlack;
    int borderWidth_ = 1;
    bool showBorder_ = true;
    TPenStyle penStyle_ = TPenStyle::psSolid;
};

} // namespace corvelane
