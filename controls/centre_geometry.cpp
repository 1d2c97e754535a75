/*
 * Integer arithmetic on sizes and corners, with no state kept between calls.
 */
#include "controls/centre_geometry.h"

namespace corvelane {

TPoint CentreOffset(const TRect& reference, const TRect& bounds) {
    return TPoint{(reference.Width() - bounds.Width()) / 2, (reference.Height() - bounds.Height()) / 2};
}

TPoint KeepOnScreen(TPoint topLeft, int width, int height, int screenWidth, int screenHeight) {
    // At X 900, a window 300 wide on a screen 1000 wide moves to 700.
    if (topLeft.X + width > screenWidth) topLeft.X = screenWidth - width;
    if (topLeft.X < 0) topLeft.X = 0;
    if (topLeft.Y + height > screenHeight) topLeft.Y = screenHeight - height;
    if (topLeft.Y < 0) topLeft.Y = 0;
    return topLeft;
}

} // namespace corvelane
