/*
 * Turns page lengths into printer pixels and decides where a picture lands. PlaceQRImage computes
 * the frame first, then picks one of three cases: nothing to draw, fit through FitRect, or keep
 * the screen size.
 */
#include "print/qr_image_geometry.h"

#include <cmath>

#include "platform/arith.h"

namespace corvelane {

int TPrinterScale::XPos(double tenths) const {
    return RoundHalfEven(tenths * pixelsPerTenthX);
}

int TPrinterScale::YPos(double tenths) const {
    return RoundHalfEven(tenths * pixelsPerTenthY);
}

TPrinterScale TPrinterScale::FromDotsPerInch(int dpiX, int dpiY) {
    // The divisor is a double, so 600 dpi gives about 2.362 pixels per tenth, not 2.
    return {dpiX / kTenthsPerInch, dpiY / kTenthsPerInch};
}

TRect FitRect(const TRect& f, int pw, int ph) {
    if (pw <= 0 || ph <= 0) return f;
    const int dw = f.Right - f.Left;
    const int dh = f.Bottom - f.Top;
    // The products are taken as 32-bit integers, as the layout code did; the
    // ratios compare in double precision.
    if (double(pw) / dw > double(ph) / dh) {
        const auto nh =
            static_cast<int>(std::trunc(double(static_cast<std::int32_t>(static_cast<std::uint32_t>(ph) *
                                                                         static_cast<std::uint32_t>(dw))) /
                                        pw));
        const auto off = static_cast<int>(std::trunc((dh - nh) / 2.0));
        return Rect(f.Left, f.Top + off, f.Left + dw, f.Top + off + nh);
    }
    const auto nw = static_cast<int>(std::trunc(
        double(static_cast<std::int32_t>(static_cast<std::uint32_t>(pw) * static_cast<std::uint32_t>(dh))) /
        ph));
    const auto off = static_cast<int>(std::trunc((dw - nw) / 2.0));
    return Rect(f.Left + off, f.Top, f.Left + off + nw, f.Top + dh);
}

TQRImagePlacement PlaceQRImage(const TQRControlBounds& b, const TPrinterScale& scale, double ox, double oy,
                               bool empty, int pw, int ph, bool stretch, bool center, int screenPpi) {
    TQRImagePlacement placement;
    // Each edge is rounded from its own position, not from the left edge plus a rounded width, so
    // controls that meet on the page share the same pixel edge.
    placement.frame = Rect(scale.XPos(b.left + ox), scale.YPos(b.top + oy), scale.XPos(b.left + b.width + ox),
                           scale.YPos(b.top + b.height + oy));
    if (empty) {
        placement.kind = TQRImagePlacement::Kind::Fill;
        placement.picture = placement.frame;
        return placement;
    }
    // One side too large is enough; a picture exactly the control's size is not scaled to fit.
    if (stretch && (pw > b.screenWidth || ph > b.screenHeight)) {
        placement.kind = TQRImagePlacement::Kind::Stretched;
        placement.picture = FitRect(placement.frame, pw, ph);
        return placement;
    }
    placement.kind = TQRImagePlacement::Kind::ScreenSize;
    // Pixels become inches, then tenths, then printer pixels: 96 pixels at 96 per inch are 254
    // tenths, or 600 pixels on a 600 dpi printer.
    const int w = RoundHalfEven(double(pw) / screenPpi * kTenthsPerInch * scale.pixelsPerTenthX);
    const int h = RoundHalfEven(double(ph) / screenPpi * kTenthsPerInch * scale.pixelsPerTenthY);
    TRect r =
        Rect(placement.frame.Left, placement.frame.Top, placement.frame.Left + w, placement.frame.Top + h);
    if (center) {
        // Negative for a picture larger than the frame, which then overhangs on both sides.
        const int dx = (scale.XPos(b.width) - w) / 2;
        const int dy = (scale.YPos(b.height) - h) / 2;
        r = Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
    }
    placement.picture = r;
    return placement;
}

} // namespace corvelane
