/*
 * Works out a destination rectangle in two stages, first placing the picture and then adding the
 * zoom, from its arguments alone.
 */
#include "controls/picture_view_geometry.h"

namespace corvelane {

TRect PictureViewDestRect(int pw, int ph, int cw, int ch, const TPictureViewOptions& o) {
    int w = pw, h = ph;
    if (o.Proportional && (pw > cw || ph > ch)) FitProportional(pw, ph, cw, ch, w, h);
    TRect r = Rect(0, 0, w, h);
    if (o.Stretch) {
        r = Rect(0, 0, cw, ch);
    } else if (o.Center) {
        const int dx = (cw - w) / 2, dy = (ch - h) / 2;
        r = Rect(dx, dy, dx + w, dy + h);
    } else {
        r = Rect(0, 0, pw, ph);
    }
    // The zoom is measured on the natural size, whatever the steps above did.
    const int dx = static_cast<int>(pw * (o.ZoomX / 100.0)) - pw;
    const int dy = static_cast<int>(ph * (o.ZoomY / 100.0)) - ph;
    // A 100 x 50 picture centred in 200 x 200 starts as (50, 75, 150, 125); zoom 150 gives dx 50
    // and dy 25, so the result is (25, 63, 175, 137).
    if (o.Center) {
        r.Left -= dx / 2;
        r.Right += dx / 2;
        r.Top -= dy / 2;
        r.Bottom += dy / 2;
    } else {
        r.Right += dx;
        r.Bottom += dy;
    }
    return r;
}

} // namespace corvelane
