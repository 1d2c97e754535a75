/*
 * Draws on a QPainter with the canvas's brush, pen and font, aiming at the same pixels as the
 * bitmap canvas. Both bitmap calls lead to DrawStretched, which limits the work to VisiblePart,
 * scales by hand and paints the result with a composition mode. Lines and pixels are painted as
 * small filled rectangles instead of through Qt's pen. Without a painter the drawing calls paint
 * nothing, though LineTo still moves the pen position that it shares with MoveTo.
 */
#include "toolkit/qt_canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "toolkit/qt_image.h"
#include "toolkit/qt_text.h"

namespace corvelane {

namespace {

// Maps a copy mode to the Qt raster operation with the same bit formula. With source 1100 and
// destination 1010, cmSrcErase gives 0100. Modes without a case, cmSrcCopy among them, paint the
// source over the destination; DrawStretched handles black, white and inversion before it gets
// here.
QPainter::CompositionMode CompositionFor(TCopyMode rop) {
    switch (rop) {
    case cmSrcAnd:
        return QPainter::RasterOp_SourceAndDestination;
    case cmSrcPaint:
        return QPainter::RasterOp_SourceOrDestination;
    case cmSrcInvert:
        return QPainter::RasterOp_SourceXorDestination;
    case cmNotSrcCopy:
        return QPainter::RasterOp_NotSource;
    case cmSrcErase:
        return QPainter::RasterOp_SourceAndNotDestination;
    case cmNotSrcErase:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case cmMergePaint:
        return QPainter::RasterOp_NotSourceOrDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

// Rounds down for the non-negative values used here, unlike the Windows MulDiv, which rounds to
// nearest. Two factors of int size cannot overflow the 64-bit product.
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
    return c == 0 ? 0 : a * b / c;
}

} // namespace

void TQtCanvas::FillRect(const TRect& r) {
    if (!painter_ || Brush.Style == TBrushStyle::bsClear || r.IsEmpty()) return;
    painter_->fillRect(ToQRect(r), ToQColor(Brush.Color));
}

// Needs a painter, which the caller has checked. The clip's bounds are widened to whole pixels so
// that partly covered ones are kept. A painter with no device gives an empty result, and nothing
// is drawn.
TRect TQtCanvas::VisiblePart(const TRect& dest) const {
    QRect bounds = painter_->hasClipping()
                       ? painter_->clipBoundingRect().toAlignedRect()
                       : QRect(QPoint(0, 0), painter_->device() ? QSize(painter_->device()->width(),
                                                                        painter_->device()->height())
                                                                : QSize());
    QRect visible = ToQRect(dest).intersected(bounds);
    return visible.isEmpty() ? TRect() : FromQRect(visible);
}

void TQtCanvas::DrawStretched(const TRect& dest, const TBitmap& src, const TRect& srcRect, TCopyMode rop,
                              const TColor* transparentColor) {
    if (!painter_ || dest.IsEmpty() || srcRect.IsEmpty() || src.Empty()) return;
    TRect visible = VisiblePart(dest);
    if (visible.IsEmpty()) return;
    const std::int64_t dw = dest.Width(), dh = dest.Height();
    const std::int64_t sw = srcRect.Width(), sh = srcRect.Height();
    // Nearest neighbour: destination pixel (x, y) of the w x h rectangle takes
    // source pixel (x * sw div w, y * sh div h). Only the visible part is made.
    const int vx0 = visible.Left - dest.Left, vy0 = visible.Top - dest.Top;
    const int vw = visible.Width(), vh = visible.Height();
    const int sx0 = static_cast<int>(MulDiv64(vx0, sw, dw));
    const int sy0 = static_cast<int>(MulDiv64(vy0, sh, dh));
    // One past the source column of the last visible pixel. With 5 source columns stretched to 10
    // and pixels 3 to 6 visible, sx0 is 3 * 5 / 10 = 1 and sx1 is 6 * 5 / 10 + 1 = 4, so columns 1
    // to 3 are fetched.
    const int sx1 = static_cast<int>(MulDiv64(vx0 + vw - 1, sw, dw)) + 1;
    const int sy1 = static_cast<int>(MulDiv64(vy0 + vh - 1, sh, dh)) + 1;
    QImage part = BitmapToQImage(
        src, Rect(srcRect.Left + sx0, srcRect.Top + sy0, srcRect.Left + sx1, srcRect.Top + sy1));
    if (part.isNull()) return;
    QImage out;
    // At the original size the fetched part already has the right pixels and is used directly.
    if (vw == part.width() && vh == part.height() && dw == sw && dh == sh) {
        out = part;
    } else {
        out = QImage(vw, vh, QImage::Format_RGB32);
        // The column for each x is the same on every row, so it is worked out once. In the example
        // above the table is 0, 1, 1, 2, counted from sx0. The min keeps the index inside part if
        // that is narrower than asked.
        std::vector<int> columns(static_cast<std::size_t>(vw));
        for (int x = 0; x < vw; ++x)
            columns[static_cast<std::size_t>(x)] =
                std::min(part.width() - 1, static_cast<int>(MulDiv64(vx0 + x, sw, dw)) - sx0);
        for (int y = 0; y < vh; ++y) {
            int sy = std::min(part.height() - 1, static_cast<int>(MulDiv64(vy0 + y, sh, dh)) - sy0);
            // Reads part as 32-bit pixels, so BitmapToQImage has to return an image in such a
            // format.
            const auto* in = reinterpret_cast<const QRgb*>(part.constScanLine(sy));
            auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < vw; ++x)
                o[x] = in[columns[static_cast<std::size_t>(x)]];
        }
    }
    // Tested after the scaling, which is possible because nearest neighbour copies colours without
    // blending them.
    if (transparentColor) {
        TColor t = ColorToRGB(*transparentColor);
        QRgb key = qRgb(GetRValue(t), GetGValue(t), GetBValue(t));
        // The format needs an alpha channel to hold the transparent pixels.
        out = out.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < out.height(); ++y) {
            auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if ((o[x] & 0xFFFFFF) == (key & 0xFFFFFF)) o[x] = 0;
        }
    }
    // Keeps the composition mode set below from leaking into later drawing.
    painter_->save();
    if (rop == cmBlackness || rop == cmWhiteness) {
        painter_->fillRect(ToQRect(visible), rop == cmBlackness ? Qt::black : Qt::white);
    } else if (rop == cmDstInvert) {
        painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
        // The colour does not matter here: this operation depends on the destination alone.
        painter_->fillRect(ToQRect(visible), Qt::white);
    } else {
        // A transparent colour needs source-over, since a raster operation works on the bits and
        // would not let the cleared pixels through as holes.
        painter_->setCompositionMode(transparentColor ? QPainter::CompositionMode_SourceOver
                                                      : CompositionFor(rop));
        painter_->drawImage(QPoint(visible.Left, visible.Top), out);
    }
    painter_->restore();
}

void TQtCanvas::StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect, TCopyMode rop) {
    DrawStretched(dest, src, srcRect, rop, nullptr);
}

void TQtCanvas::StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                         TColor transparentColor) {
    DrawStretched(dest, src, srcRect, cmSrcCopy, &transparentColor);
}

TColor TQtCanvas::GetPixel(int x, int y) {
    // Pixels can be read back only from an image, and the type test is what makes the cast below
    // valid. Other devices give the failure value at the end.
    if (painter_ && painter_->device() && painter_->device()->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(painter_->device());
        // The image is addressed in its own pixels, so the painter's transform is applied first. A
        // point outside the image falls through to the failure value.
        QPoint p = painter_->transform().map(QPoint(x, y));
        if (image->rect().contains(p)) return FromQColor(image->pixelColor(p));
    }
    return 0xFFFFFFFF;
}

void TQtCanvas::SetPixel(int x, int y, TColor color) {
    if (!painter_) return;
    // A one-pixel fill does not depend on the pen and still follows the painter's clip and
    // transform.
    painter_->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void TQtCanvas::MoveTo(int x, int y) {
    penPos_ = TPoint{x, y};
}

void TQtCanvas::LineTo(int x, int y) {
    const TPoint from = penPos_;
    // The position moves even when nothing is drawn, so a following LineTo starts from the right
    // place.
    penPos_ = TPoint{x, y};
    if (!painter_ || Pen.Style == TPenStyle::psClear) return;
    // The pixels the bitmap canvas paints: Bresenham's line without its end
    // point, a wide pen as a square of its width centred on each pixel.
    const int width = std::max(1, Pen.Width);
    const QColor color = ToQColor(Pen.Color);
    int x0 = from.X, y0 = from.Y;
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    // From (0, 0) to (3, 1), err starts at 3 - 1 = 2 and the loop paints (0, 0), (1, 0) and (2,
    // 1), then stops at the end point unpainted. A line to its own start paints nothing, and
    // joined lines do not paint their shared point twice with a thin pen.
    while (x0 != x || y0 != y) {
        // A width of 3 reaches one pixel to each side; a width of 2 covers the pixel and the next
        // one right and down.
        painter_->fillRect(QRect(x0 - (width - 1) / 2, y0 - (width - 1) / 2, width, width), color);
        // Taken once before both tests, because the first may change err and the second must judge
        // the old value.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void TQtCanvas::Rectangle(const TRect& r) {
    if (!painter_ || r.IsEmpty()) return;
    // As the bitmap canvas: the inside filled within the pen's width, the
    // outline drawn with the pen along the rectangle's last pixels.
    const int inset = Pen.Style == TPenStyle::psClear ? 0 : std::max(1, Pen.Width);
    // With a pen of width 2, a rectangle from 0 to 10 is filled from 2 to 8; with a clear pen it
    // is filled whole. FillRect skips a clear brush and an inside that leaves no room.
    FillRect(Rect(r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset));
    if (Pen.Style != TPenStyle::psClear) FrameRectPen(r);
}

void TQtCanvas::TextOut(int x, int y, const std::string& text) {
    if (!painter_) return;
    QFont font = ToQFont(Font);
    QFontMetrics fm(font);
    QString s = ToQString(text);
    // The background is as wide as the text's advance and one font height tall, the same sizes
    // TextWidth and TextHeight report.
    if (Brush.Style != TBrushStyle::bsClear)
        painter_->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(Brush.Color));
    painter_->save();
    painter_->setFont(font);
    painter_->setPen(ToQColor(Font.Color));
    // Here y is the top of the text, while Qt wants the baseline: with y at 20 and an ascent of
    // 12, it draws at 32.
    painter_->drawText(QPoint(x, y + fm.ascent()), s);
    painter_->restore();
}

int TQtCanvas::TextWidth(const std::string& text) {
    return QFontMetrics(ToQFont(Font)).horizontalAdvance(ToQString(text));
}

int TQtCanvas::TextHeight(const std::string&) {
    // Depends on the font alone, so an empty text has the full height too.
    return QFontMetrics(ToQFont(Font)).height();
}

void TQtCanvas::TextRect(const TRect& r, const std::string& text, int flags) {
    if (!painter_) return;
    painter_->save();
    painter_->setFont(ToQFont(Font));
    painter_->setPen(ToQColor(Font.Color));
    // The flags go straight to Qt, so they must be Qt's alignment and text flags. Unlike TextOut,
    // no background is filled.
    painter_->drawText(ToQRect(r), flags, ToQString(text));
    painter_->restore();
}

} // namespace corvelane
