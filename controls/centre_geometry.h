#pragma once
// The arithmetic of centring one rectangle in another, and of keeping a
// top-level window on the screen, without any control.

#include "platform/types.h"

namespace corvelane {

// Where a rectangle of the size of bounds lands when centred in reference,
// as an offset from reference's top-left corner: half the difference of the
// widths and of the heights, the divisions truncating toward zero (so a
// larger rectangle gets a negative offset).
TPoint CentreOffset(const TRect& reference, const TRect& bounds);

// The top-left corner of a width x height window at topLeft, moved back onto
// a screenWidth x screenHeight screen: first so that it does not pass the
// right or bottom edge, then so that it does not start left of or above 0.
// A window larger than the screen therefore starts at 0.
TPoint KeepOnScreen(TPoint topLeft, int width, int height, int screenWidth, int screenHeight);

} // namespace corvelane
