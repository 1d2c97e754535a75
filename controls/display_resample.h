#pragma once
// Resampling a picture for the screen. Along an axis that shrinks, each
// destination pixel is the average of the source area it covers (source
// pixels cut by its edges count in proportion); along an axis that keeps
// its size or grows, it takes the nearest source pixel, x * sw div w as the
// canvas does. Averages round to the nearest level.

#include "platform/graphics.h"

namespace corvelane {

// src: a 24-bit bitmap. dst becomes a 24-bit bitmap of width x height.
void ResampleForDisplay(const TBitmap& src, int width, int height, TBitmap& dst);

} // namespace corvelane
