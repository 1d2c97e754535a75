#pragma once
// Where the report's picture control puts its picture on the printed page.
// The report keeps lengths in tenths of a millimetre; the printer counts in
// its own pixels, a given number per tenth of a millimetre each way.

#include "platform/types.h"

namespace corvelane {

// Tenths of a millimetre in an inch.
inline constexpr double kTenthsPerInch = 254.0;

struct TPrinterScale {
    double pixelsPerTenthX = 0; // horizontal printer pixels per tenth of a millimetre
    double pixelsPerTenthY = 0;
    // A position or a length in tenths of a millimetre as printer pixels,
    // rounded half to even.
    int XPos(double tenths) const;
    int YPos(double tenths) const;
    // A printer's scale from its resolution in dots per inch.
    static TPrinterScale FromDotsPerInch(int dpiX, int dpiY);
};

// The picture control's stored place and size on the page, in tenths of a
// millimetre, and its size in screen pixels: the size above which a
// stretched picture is scaled to fit the frame.
struct TQRControlBounds {
    double left = 0, top = 0, width = 0, height = 0;
    int screenWidth = 0, screenHeight = 0;
};

// The largest rectangle with the aspect ratio pw : ph that fits f, centred
// in f; f itself when either side of the picture is not positive.
TRect FitRect(const TRect& f, int pw, int ph);

struct TQRImagePlacement {
    enum class Kind {
        Fill,      // no picture: the frame is filled with the control's colour
        Stretched, // scaled into FitRect(frame)
        ScreenSize // drawn at the size it has on the screen, clipped to the frame
    };
    Kind kind = Kind::Fill;
    TRect frame;   // printer pixels
    TRect picture; // printer pixels; the frame for Fill
};

// Where a picture of pw x ph screen pixels goes (empty: no picture), for
// offsets ox, oy in tenths of a millimetre and a screen of screenPpi pixels
// per inch.
TQRImagePlacement PlaceQRImage(const TQRControlBounds& bounds, const TPrinterScale& scale, double ox,
                               double oy, bool empty, int pw, int ph, bool stretch, bool center,
                               int screenPpi);

} // namespace corvelane
