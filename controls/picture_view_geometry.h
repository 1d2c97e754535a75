#pragma once
// Where a picture view draws its picture: the destination rectangle from the
// picture's natural size, the control's client size and its options.

#include "platform/types.h" // FitProportional

namespace corvelane {

struct TPictureViewOptions {
    bool Stretch = false;
    bool Center = true;
    bool Proportional = true;
    int ZoomX = 100;
    int ZoomY = 100;
};

// The rectangle, in client coordinates, into which a pw x ph picture is
// stretched in a cw x ch client area (pw = ph = 0 for an empty picture):
//  1. a picture larger than the client area in one direction shrinks, with
//     its aspect ratio, when Proportional is on (never enlarged);
//  2. Stretch fills the client area; else Center centres the rectangle; else
//     the picture keeps its natural size at the top-left corner (the shrink
//     is then dropped);
//  3. the zoom grows the rectangle by the natural size times (zoom / 100)
//     minus the natural size: on both sides (half each) when centred, to the
//     right and bottom otherwise.
TRect PictureViewDestRect(int pw, int ph, int cw, int ch, const TPictureViewOptions& options);

} // namespace corvelane
