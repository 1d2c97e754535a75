#pragma once
// The icon window's tint: each colour channel scaled by one component of a
// colour, channel x component div 255, unsigned and truncating.

#include "platform/graphics.h"

namespace corvelane {

// Sets source and target to 24 bits per pixel and target to source's size,
// then writes every pixel of target from the same pixel of source scaled by
// k's red, green and blue. source and target may be the same bitmap: each
// pixel is read before it is written.
void TintBitmap(TBitmap& source, TBitmap& target, TColor k);

} // namespace corvelane
