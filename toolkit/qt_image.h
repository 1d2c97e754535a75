#pragma once
// Pixels between our bitmaps and Qt's images.

#include <QImage>

#include "platform/graphics.h"

namespace corvelane {

// The part srcRect of bitmap as an image (RGB32 for every format; alpha is
// dropped). srcRect is clipped to the bitmap.
QImage BitmapToQImage(const TBitmap& bitmap, const TRect& srcRect);
QImage BitmapToQImage(const TBitmap& bitmap);
// The graphic's pixels as an image: a bitmap directly, every other graphic
// drawn on a 24-bit bitmap of its size filled with background first.
QImage GraphicToQImage(const TGraphic& graphic, TColor background = clWhite);
// The 32-bit bitmap's pixels with their alpha channel, as a premultiplied image.
QImage BitmapToQImageWithAlpha(const TBitmap& bitmap);
// A 24-bit bitmap of the image's pixels (alpha dropped).
void QImageToBitmap(const QImage& image, TBitmap& bitmap);

} // namespace corvelane
