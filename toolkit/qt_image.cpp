/*
 * Copies pixels between TBitmap and QImage row by row, so neither side shares memory with the
 * other afterwards. Reading a bitmap goes through one converter that clips the rectangle, turns
 * any palette into a lookup table and decodes each depth to opaque RGB32. A separate path keeps
 * the alpha of 32-bit bitmaps, and graphics that are not bitmaps are first painted on a temporary
 * bitmap and then converted.
 */
#include "toolkit/qt_image.h"

#include <algorithm>
#include <cstring>

namespace corvelane {

namespace {
TRect ClipToBitmap(const TBitmap& bitmap, const TRect& r) {
    // For a 10 by 10 bitmap, the rectangle (-2, 3, 20, 8) becomes (0, 3, 10, 8). The caller tests
    // the result for emptiness before using it.
    return Rect(std::max(0, r.Left), std::max(0, r.Top), std::min(bitmap.Width(), r.Right),
                std::min(bitmap.Height(), r.Bottom));
}
} // namespace

QImage BitmapToQImage(const TBitmap& bitmap) {
    return BitmapToQImage(bitmap, Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

QImage BitmapToQImage(const TBitmap& bitmap, const TRect& srcRect) {
    TRect r = ClipToBitmap(bitmap, srcRect);
    if (r.IsEmpty()) return QImage();
    QImage image(r.Width(), r.Height(), QImage::Format_RGB32);
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    std::vector<QRgb> table;
    if (bits <= 8) {
        for (const TRGBQuad& q : bitmap.ColorTable())
            table.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
        // Pads a short palette with black, so every index that the depth can hold is in range: 16
        // entries at 4 bits, 256 at 8.
        table.resize(std::size_t(1) << bits, qRgb(0, 0, 0));
    }
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint8_t* src = bitmap.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y - r.Top));
        for (int x = r.Left; x < r.Right; ++x) {
            QRgb c;
            switch (bits) {
            case 32: {
                const std::uint8_t* p = src + 4 * x;
                c = qRgb(p[2], p[1], p[0]);
                break;
            }
            case 24: {
                const std::uint8_t* p = src + 3 * x;
                c = qRgb(p[2], p[1], p[0]);
                break;
            }
            case 8:
                c = table[src[x]];
                break;
            case 4:
                // Two pixels share a byte, the even one in the high half: x = 5 reads the low half
                // of byte 2.
                c = table[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
                break;
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                c = table[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            default: {
                // Depths without a case above are read pixel by pixel through the bitmap's own
                // colour lookup.
                TColor t = bitmap.PixelColor(x, y);
                c = qRgb(GetRValue(t), GetGValue(t), GetBValue(t));
            }
            }
            dst[x - r.Left] = c;
        }
    }
    return image;
}

QImage BitmapToQImageWithAlpha(const TBitmap& bitmap) {
    if (bitmap.Empty()) return QImage();
    if (BitsPerPixel(bitmap.PixelFormat()) != 32) return BitmapToQImage(bitmap);
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* src = bitmap.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            dst[x] = qRgba(src[4 * x + 2], src[4 * x + 1], src[4 * x], src[4 * x + 3]);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void QImageToBitmap(const QImage& source, TBitmap& bitmap) {
    // A fixed 32-bit layout lets the loop read each pixel as a QRgb, whatever format the source
    // had.
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* dst = bitmap.ScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            dst[3 * x] = static_cast<std::uint8_t>(qBlue(src[x]));
            dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(src[x]));
            dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(src[x]));
        }
    }
}

QImage GraphicToQImage(const TGraphic& graphic, TColor background) {
    if (auto* bitmap = dynamic_cast<const TBitmap*>(&graphic)) return BitmapToQImage(*bitmap);
    TBitmap drawn;
    drawn.SetPixelFormat(TPixelFormat::pf24bit);
    drawn.SetSize(graphic.Width(), graphic.Height());
    // Pixels that the graphic leaves untouched keep this background.
    drawn.Canvas().Brush.Color = background;
    drawn.Canvas().FillRect(Rect(0, 0, graphic.Width(), graphic.Height()));
    drawn.Canvas().Draw(0, 0, graphic);
    return BitmapToQImage(drawn);
}

} // namespace corvelane
