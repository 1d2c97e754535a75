/*
 * Draws a label with an optional frame around its client area, using the canvas pen as the working
 * copy of the border settings: the setters for colour, width and style write both their field and
 * the pen, then repaint.
 */
#include "controls/label_border.h"

namespace corvelane {

TLabelBorder::TLabelBorder(TComponent* owner) : TCustomLabel(owner) {
    SetAlignment(TAlignment::taLeftJustify);
    SetLayout(TTextLayout::tlCenter);
    SetAutoSize(false);
    SetBounds(Left(), Top(), 145, 25);
    Canvas().Pen.Width = 1;
    Canvas().Pen.Color = clBlack;
    Canvas().Pen.Style = TPenStyle::psSolid;
}

void TLabelBorder::SetBorderColor(TColor value) {
    borderColor_ = value;
    Canvas().Pen.Color = value;
    Repaint();
}

void TLabelBorder::SetBorderWidth(int value) {
    borderWidth_ = value;
    Canvas().Pen.Width = value;
    Repaint();
}

void TLabelBorder::SetShowBorder(bool value) {
    showBorder_ = value;
    Repaint();
}

void TLabelBorder::SetBorderpenstyle(TPenStyle value) {
    penStyle_ = value;
    Canvas().Pen.Style = value;
    Repaint();
}

void TLabelBorder::Paint() {
    TCustomLabel::Paint();
    // Drawn after the label so the frame lies on top; the pen must already hold the border
    // settings, as nothing sets it here.
    if (showBorder_) Canvas().FrameRectPen(ClientRect());
}

} // namespace corvelane
