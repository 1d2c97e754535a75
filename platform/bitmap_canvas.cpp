/*
 * Drawing into an in-memory bitmap, together with canvas operations that are composed from a
 * canvas's own primitives. The general path decodes a row to 32-bit values, combines them there
 * and encodes the result in the destination's pixel format, so the blending code needs no branch
 * per format. Unscaled copies between matching formats skip this and move bytes. Rectangles are
 * clipped to the bitmap before a row is touched, and their right and bottom edges are exclusive.
 * Lines start at the pen position left by the previous MoveTo or LineTo, so the order of those
 * calls matters.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/pixel_rows.h"

namespace corvelane {

int TFont::Height() const {
    // -MulDiv(Size, PixelsPerInch, 72): rounded to nearest.
    const long long p = static_cast<long long>(Size) * PixelsPerInch;
    // Division truncates toward zero, so half the divisor is added with the sign of p and halves
    // round away from zero. Size 10 at 96 pixels per inch gives (960 + 36) / 72 = 13, returned as
    // -13.
    const long long q = (p >= 0 ? p + 36 : p - 36) / 72;
    return -static_cast<int>(q);
}

// ---------------------------------------------------------------------------
// TCanvas: the operations built on the primitives

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    if (graphic.Empty()) return;
    graphic.Draw(*this, Bounds(x, y, graphic.Width(), graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic& graphic) {
    if (graphic.Empty()) return;
    graphic.Draw(*this, r);
}

// The copy mode is taken from this canvas, not from the source. A source canvas without a bitmap
// behind it raises an exception instead of drawing nothing.
void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& srcRect) {
    const TBitmap* bitmap = source.SourceBitmap();
    if (bitmap == nullptr) throw EInvalidGraphicOperation("La source de la copie n'est pas une image bitmap");
    StretchBitmap(dest, *bitmap, srcRect, CopyMode);
}

void TCanvas::BrushCopy(const TRect& dest, const TBitmap& src, const TRect& srcRect, TColor color) {
    // A 32-bit copy of the source part with the one colour replaced by the
    // brush colour, then a plain copy: works on every kind of canvas.
    const TRect part = Rect(std::max(0, srcRect.Left), std::max(0, srcRect.Top),
                            std::min(src.Width(), srcRect.Right), std::min(src.Height(), srcRect.Bottom));
    if (part.IsEmpty() || dest.IsEmpty()) return;
    TBitmap copy;
    // With 32 bits per pixel each scan line can be read and written as an array of std::uint32_t,
    // which the cast in the loop relies on.
    copy.SetPixelFormat(TPixelFormat::pf32bit);
    copy.SetSize(part.Width(), part.Height());
    const std::uint32_t key = detail::ToArgb(ColorToRGB(color));
    const std::uint32_t brush = detail::ToArgb(ColorToRGB(Brush.Color));
    const auto& table = src.ColorTable();
    for (int y = 0; y < part.Height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(copy.ScanLine(y));
        // Decoding starts at column part.Left, so row[0] is the leftmost pixel of the clipped part
        // and x below counts from there.
        detail::DecodeRow(src.PixelFormat(), src.ScanLine(part.Top + y), table.data(),
                          static_cast<int>(table.size()), part.Left, part.Width(), row);
        // The pixel's fourth byte is masked off before comparing, so key can only match if its own
        // fourth byte is zero.
        for (int x = 0; x < part.Width(); ++x)
            if ((row[x] & 0xFFFFFFu) == key) row[x] = brush;
    }
    // The destination keeps the proportion of the part that was inside the source.
    StretchBitmap(dest, copy,
                  Rect(part.Left - srcRect.Left, part.Top - srcRect.Top, part.Right - srcRect.Left,
                       part.Bottom - srcRect.Top),
                  cmSrcCopy);
}

// The far corners are at Right - 1 and Bottom - 1: a rectangle 0,0,4,3 is traced through (3,0),
// (3,2) and (0,2). The last segment returns to the start, which leaves the pen position at the top
// left corner.
void TCanvas::FrameRectPen(const TRect& r) {
    if (r.IsEmpty()) return;
    MoveTo(r.Left, r.Top);
    LineTo(r.Right - 1, r.Top);
    LineTo(r.Right - 1, r.Bottom - 1);
    LineTo(r.Left, r.Bottom - 1);
    LineTo(r.Left, r.Top);
}

// ---------------------------------------------------------------------------
// TBitmapCanvas

namespace {

// The raster operations on 0xAARRGGBB values: s source, d destination, p brush.
std::uint32_t ApplyRop(TCopyMode rop, std::uint32_t s, std::uint32_t d, std::uint32_t p) {
    std::uint32_t r;
    switch (rop) {
    case cmSrcCopy:
        // A plain copy is the one named operation that also takes the source's fourth byte.
        return s;
    case cmBlackness:
        return d & 0xFF000000u;
    case cmWhiteness:
        return (d & 0xFF000000u) | 0xFFFFFFu;
    // The complement flips all 32 bits, which is why the final line restores the top byte: d =
    // 0x80FF0000 becomes 0x7F00FFFF and is returned as 0x8000FFFF.
    case cmDstInvert:
        r = ~d;
        break;
    case cmNotSrcCopy:
        r = ~s;
        break;
    case cmNotSrcErase:
        r = ~(s | d);
        break;
    case cmMergeCopy:
        r = s & p;
        break;
    case cmMergePaint:
        r = ~s | d;
        break;
    case cmPatCopy:
        r = p;
        break;
    case cmPatInvert:
        r = p ^ d;
        break;
    case cmPatPaint:
        r = p | ~s | d;
        break;
    case cmSrcAnd:
        r = s & d;
        break;
    case cmSrcErase:
        r = s & ~d;
        break;
    case cmSrcInvert:
        r = s ^ d;
        break;
    case cmSrcPaint:
        r = s | d;
        break;
    default:
        // An unlisted mode behaves like a plain copy.
        return s;
    }
    // The colour follows the operation; the fourth byte stays the destination's.
    return (r & 0xFFFFFFu) | (d & 0xFF000000u);
}

// Walks the destination pixels of a stretch, clipped to the destination
// bitmap and to the source, giving each destination row the source columns.
struct StretchMap {
    int dx0 = 0, dx1 = 0, dy0 = 0, dy1 = 0; // clipped destination, exclusive ends
    // An entry of -1 marks a column whose source position lies outside the source bitmap.
    std::vector<int> srcX;                  // per destination column dx0..dx1-1
    // Returns false when either rectangle is empty or the destination misses the bitmap. The row
    // fields are set only on success, so SourceRow is meaningful only after a true result.
    bool Build(const TRect& dest, const TRect& srcRect, int dstW, int dstH, int srcW, int srcH) {
        const int w = dest.Width(), h = dest.Height();
        const int sw = srcRect.Width(), sh = srcRect.Height();
        if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
        dx0 = std::max(dest.Left, 0);
        dx1 = std::min(dest.Right, dstW);
        dy0 = std::max(dest.Top, 0);
        dy1 = std::min(dest.Bottom, dstH);
        if (dx0 >= dx1 || dy0 >= dy1) return false;
        srcX.resize(static_cast<std::size_t>(dx1 - dx0));
        for (int x = dx0; x < dx1; ++x) {
            // The offset is measured from the unclipped dest.Left, so clipping does not change the
            // scale. Stretching 2 columns over 4 gives 0, 0, 1, 1; with dest.Left = -2 the first
            // visible column has offset 2 and reads source column 1. The product is 64-bit so that
            // large rectangles do not overflow it.
            const auto sx = srcRect.Left + static_cast<int>(std::int64_t(x - dest.Left) * sw / w);
            srcX[static_cast<std::size_t>(x - dx0)] = (sx >= 0 && sx < srcW) ? sx : -1;
        }
        destTop = dest.Top;
        h_ = h;
        sh_ = sh;
        srcTop = srcRect.Top;
        srcHeight = srcH;
        return true;
    }
    // Applies the column formula to one row on demand, with -1 again meaning outside the source.
    int SourceRow(int y) const {
        const auto sy = srcTop + static_cast<int>(std::int64_t(y - destTop) * sh_ / h_);
        return (sy >= 0 && sy < srcHeight) ? sy : -1;
    }
    int destTop = 0, h_ = 1, sh_ = 1, srcTop = 0, srcHeight = 0;
};

} // namespace

namespace {

// The shared loop of StretchBitmap and StretchBitmapTransparent: kernel(s, d)
// returns the new destination value or leaves d by returning it.
template <class Kernel>
void Stretch(TBitmap& dst, const TRect& dest, const TBitmap& src, const TRect& srcRect, Kernel kernel) {
    StretchMap map;
    if (!map.Build(dest, srcRect, dst.Width(), dst.Height(), src.Width(), src.Height())) return;
    // A copy when drawing a bitmap onto itself, so that reads see the old pixels.
    const TBitmap source = &src == &dst ? TBitmap(src) : TBitmap();
    const TBitmap& from = &src == &dst ? source : src;
    const auto& table = from.ColorTable();
    const int tableSize = static_cast<int>(table.size());
    const int n = map.dx1 - map.dx0;
    // The whole source row is decoded, because srcX holds absolute source columns.
    std::vector<std::uint32_t> srcRow(static_cast<std::size_t>(from.Width()));
    std::vector<std::uint32_t> dstRow(static_cast<std::size_t>(n));
    detail::RowEncoder encoder(dst.PixelFormat(), dst.ColorTable());
    int decodedRow = -1;
    for (int y = map.dy0; y < map.dy1; ++y) {
        const int sy = map.SourceRow(y);
        // A destination row with no source row keeps its pixels.
        if (sy < 0) continue;
        // Vertical enlargement maps neighbouring destination rows to the same source row, which is
        // then decoded once. Reuse is valid because from is never the bitmap being written.
        if (sy != decodedRow) {
            detail::DecodeRow(from.PixelFormat(), from.ScanLine(sy), table.data(), tableSize, 0, from.Width(),
                              srcRow.data());
            decodedRow = sy;
        }
        std::uint8_t* out = dst.ScanLine(y);
        // The old destination values are needed twice: as the kernel's second argument, and to
        // write back unchanged the columns that have no source.
        detail::DecodeRow(dst.PixelFormat(), out, dst.ColorTable().data(),
                          static_cast<int>(dst.ColorTable().size()), map.dx0, n, dstRow.data());
        for (int i = 0; i < n; ++i) {
            const int sx = map.srcX[static_cast<std::size_t>(i)];
            if (sx >= 0)
                dstRow[static_cast<std::size_t>(i)] =
                    kernel(srcRow[static_cast<std::size_t>(sx)], dstRow[static_cast<std::size_t>(i)]);
        }
        encoder.Encode(dstRow.data(), out, map.dx0, n);
    }
}

} // namespace

// A clear brush or a rectangle entirely off the bitmap returns early, without a change
// notification.
void TBitmapCanvas::FillRect(const TRect& r) {
    if (Brush.Style == TBrushStyle::bsClear) return;
    const int x0 = std::max(r.Left, 0), x1 = std::min(r.Right, bitmap_.Width());
    const int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom, bitmap_.Height());
    if (x0 >= x1 || y0 >= y1) return;
    // One row of the brush colour is built once and encoded into each scan line.
    const std::vector<std::uint32_t> row(static_cast<std::size_t>(x1 - x0),
                                         detail::ToArgb(ColorToRGB(Brush.Color)));
    detail::RowEncoder encoder(bitmap_.PixelFormat(), bitmap_.ColorTable());
    for (int y = y0; y < y1; ++y)
        encoder.Encode(row.data(), bitmap_.ScanLine(y), x0, x1 - x0);
    bitmap_.NotifyChanged();
}

namespace {

// A plain copy without scaling between bitmaps of one byte-aligned format:
// whole rows of bytes, as a picture is drawn onto a new bitmap of its size.
// Returns false when the copy needs the general loop.
bool CopyRows(TBitmap& dst, const TRect& dest, const TBitmap& src, const TRect& srcRect) {
    // Below 8 bits a pixel may start inside a byte, so whole bytes cannot be moved. At 8 bits the
    // bytes are table indices and mean the same colours only if both tables are equal. Copying a
    // bitmap onto itself is refused because memcpy does not allow overlapping ranges.
    const int bpp = BitsPerPixel(src.PixelFormat());
    if (&src == &dst || bpp < 8 || src.PixelFormat() != dst.PixelFormat() ||
        (bpp == 8 && src.ColorTable() != dst.ColorTable()) || dest.Width() != srcRect.Width() ||
        dest.Height() != srcRect.Height() || dest.IsEmpty())
        return false;
    // Clip against both bitmaps; the offset between the rectangles stays.
    const int dx = srcRect.Left - dest.Left, dy = srcRect.Top - dest.Top;
    // The range is in destination columns and satisfies both bitmaps at once. With srcRect.Left =
    // -5 and dest.Left = 0, dx is -5, so x0 becomes 5 and reads source column 0.
    const int x0 = std::max({dest.Left, 0, -dx}), x1 = std::min({dest.Right, dst.Width(), src.Width() - dx});
    const int y0 = std::max({dest.Top, 0, -dy}),
              y1 = std::min({dest.Bottom, dst.Height(), src.Height() - dy});
    // Nothing is visible, which counts as handled: the general loop would have nothing to draw
    // either.
    if (x0 >= x1 || y0 >= y1) return true;
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(bpp / 8);
    for (int y = y0; y < y1; ++y)
        std::memcpy(dst.ScanLine(y) + static_cast<std::size_t>(x0) * (bpp / 8),
                    src.ScanLine(y + dy) + static_cast<std::size_t>(x0 + dx) * (bpp / 8), bytes);
    return true;
}

} // namespace

void TBitmapCanvas::StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                  TCopyMode rop) {
    // Only a plain copy can take the byte path, since the other modes may need the destination or
    // brush value. This branch returns early and so must send its own notification.
    if (rop == cmSrcCopy && CopyRows(bitmap_, dest, src, srcRect)) {
        bitmap_.NotifyChanged();
        return;
    }
    const std::uint32_t brush = detail::ToArgb(ColorToRGB(Brush.Color));
    Stretch(bitmap_, dest, src, srcRect,
            [rop, brush](std::uint32_t s, std::uint32_t d) { return ApplyRop(rop, s, d, brush); });
    bitmap_.NotifyChanged();
}

void TBitmapCanvas::StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                             TColor transparentColor) {
    const std::uint32_t key = detail::ToArgb(ColorToRGB(transparentColor));
    // Returning d keeps the destination pixel wherever the source has the key colour; the source's
    // fourth byte plays no part in the comparison.
    Stretch(bitmap_, dest, src, srcRect,
            [key](std::uint32_t s, std::uint32_t d) { return (s & 0xFFFFFFu) == key ? d : s; });
    bitmap_.NotifyChanged();
}

TColor TBitmapCanvas::GetPixel(int x, int y) {
    return bitmap_.PixelColor(x, y);
}

void TBitmapCanvas::SetPixel(int x, int y, TColor color) {
    // Pixels outside the bitmap are ignored silently, so callers need not clip.
    if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return;
    const std::uint32_t v = detail::ToArgb(ColorToRGB(color));
    detail::RowEncoder encoder(bitmap_.PixelFormat(), bitmap_.ColorTable());
    encoder.Encode(&v, bitmap_.ScanLine(y), x, 1);
    bitmap_.NotifyChanged();
}

void TBitmapCanvas::MoveTo(int x, int y) {
    penPos_ = TPoint{x, y};
}

void TBitmapCanvas::LineTo(int x, int y) {
    const TPoint from = penPos_;
    // The position moves before the clear-pen test, so an invisible line still sets where the next
    // one starts.
    penPos_ = TPoint{x, y};
    if (Pen.Style == TPenStyle::psClear) return;
    const std::uint32_t v = detail::ToArgb(ColorToRGB(Pen.Color));
    detail::RowEncoder encoder(bitmap_.PixelFormat(), bitmap_.ColorTable());
    const int width = std::max(1, Pen.Width);
    // Width 3 covers offsets -1 to 1 and width 4 covers -1 to 2, so an even width extends one
    // pixel further right and down. Clipping is done per pixel, which lets a line start or end off
    // the bitmap without altering its steps.
    const auto plot = [&](int px, int py) {
        // A wide pen is a square of its width centred on the line.
        for (int yy = py - (width - 1) / 2; yy < py - (width - 1) / 2 + width; ++yy) {
            if (yy < 0 || yy >= bitmap_.Height()) continue;
            std::uint8_t* row = bitmap_.ScanLine(yy);
            for (int xx = px - (width - 1) / 2; xx < px - (width - 1) / 2 + width; ++xx)
                if (xx >= 0 && xx < bitmap_.Width()) encoder.Encode(&v, row, xx, 1);
        }
    };
    // Bresenham; the end point itself is not painted, as on the old platform.
    int x0 = from.X, y0 = from.Y;
    // dy is held as a negative number, so one error term serves every direction. From (0,0) to
    // (4,2), dx = 4, dy = -2 and err starts at 2; the loop paints (0,0), (1,1), (2,1) and (3,2).
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    // A line whose start and end coincide paints nothing.
    while (x0 != x || y0 != y) {
        plot(x0, y0);
        // Both tests use this value, taken before err changes; when both pass, the step is
        // diagonal.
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
    bitmap_.NotifyChanged();
}

void TBitmapCanvas::Rectangle(const TRect& r) {
    if (r.IsEmpty()) return;
    const int inset = Pen.Style == TPenStyle::psClear ? 0 : std::max(1, Pen.Width);
    // With a pen of width 1, a rectangle 0,0,10,10 is filled from 1 to 8 and outlined on 0 and 9.
    // Without a pen the fill covers it all. If the inset leaves no interior, FillRect finds an
    // empty range and returns.
    FillRect(Rect(r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset));
    if (Pen.Style != TPenStyle::psClear) FrameRectPen(r);
}

// This and the two measuring methods throw on every call, so drawing code shared with other
// canvases must avoid text here or handle the exception.
void TBitmapCanvas::TextOut(int, int, const std::string&) {
    throw EInvalidGraphicOperation("Le texte ne peut être dessiné que sur une fenêtre ou une imprimante");
}

int TBitmapCanvas::TextWidth(const std::string&) {
    throw EInvalidGraphicOperation("Le texte ne peut être mesuré que sur une fenêtre ou une imprimante");
}

int TBitmapCanvas::TextHeight(const std::string&) {
    throw EInvalidGraphicOperation("Le texte ne peut être mesuré que sur une fenêtre ou une imprimante");
}

} // namespace corvelane
