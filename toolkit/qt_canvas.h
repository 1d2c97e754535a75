#pragma once
// TQtCanvas: the canvas of widgets and printers, over a QPainter. It keeps
// its brush, pen and font between paints; it draws only while a painter is
// attached (during a paint event or a print job) and ignores drawing calls
// otherwise.

#include <QPainter>

#include "platform/graphics.h"

namespace corvelane {

class TQtCanvas : public TCanvas {
public:
    TQtCanvas() = default;
    explicit TQtCanvas(QPainter* painter) : painter_(painter) {}

    void Attach(QPainter* painter) { painter_ = painter; }
    void Detach() { painter_ = nullptr; }
    QPainter* Painter() const { return painter_; }

    void FillRect(const TRect& r) override;
    void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect, TCopyMode rop) override;
    void StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                  TColor transparentColor) override;
    // Reads the painted pixel where the painter draws into an image; else
    // returns the invalid colour 0xFFFFFFFF, as the platform did for a device
    // it cannot read.
    TColor GetPixel(int x, int y) override;
    void SetPixel(int x, int y, TColor color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(const TRect& r) override;
    void TextOut(int x, int y, const std::string& text) override;
    int TextWidth(const std::string& text) override;
    int TextHeight(const std::string& text) override;
    // Draws text inside r with the font, aligned as Qt's flags say, without background.
    void TextRect(const TRect& r, const std::string& text, int qtAlignmentFlags);

    std::string ClassName() const override { return "TQtCanvas"; }

private:
    // The part of dest that the painter can show, or an empty rectangle.
    TRect VisiblePart(const TRect& dest) const;
    void DrawStretched(const TRect& dest, const TBitmap& src, const TRect& srcRect, TCopyMode rop,
                       const TColor* transparentColor);
    QPainter* painter_ = nullptr;
    TPoint penPos_;
};

} // namespace corvelane
