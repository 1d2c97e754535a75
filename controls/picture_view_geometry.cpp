#include "controls/picture_view_geometry.h"

namespace corvelane {

void FitProportional(int pw, int ph, int cw, int ch, int& w, int& h) {
    if (pw > 0 && ph > 0) {
        const double a = static_cast<double>(pw) / static_cast<double>(ph);
        if (pw > ph) {
            w = cw;
            h = static_cast<int>(cw / a);
            if (h > ch) {
                h = ch;
                w = static_cast<int>(ch * a);
            }
        } else {
            h = ch;
            w = static_cast<int>(ch * a);
            if (w > cw) {
                w = cw;
                h = static_cast<int>(cw / a);
            }
        }
    } else {
        w = cw;
        h = ch;
    }
}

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
