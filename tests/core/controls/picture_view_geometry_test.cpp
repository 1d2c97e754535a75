/*
 * Checks where a picture lands in its view by running a table of sizes and options through
 * PictureViewDestRect and comparing whole rectangles. The rows cover shrinking, centring, zoom,
 * stretch and empty sizes.
 */
#include <gtest/gtest.h>

#include "controls/picture_view_geometry.h"

namespace corvelane {
void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}
namespace {

struct GeometryCase {
    const char* what;
    int pw, ph, cw, ch;
    TPictureViewOptions options;
    TRect expected;
};

// A zoom of 100 leaves the size unchanged, so rows that don't test zoom omit it.
TPictureViewOptions With(bool center, bool proportional, bool stretch, int zoomX = 100, int zoomY = 100) {
    TPictureViewOptions o;
    o.Center = center;
    o.Proportional = proportional;
    o.Stretch = stretch;
    o.ZoomX = zoomX;
    o.ZoomY = zoomY;
    return o;
}

TEST(PictureViewDestRect, PlacesThePicture) {
    const TPictureViewOptions usual = With(true, true, false);
    // Sizes and offsets truncate: 640 by 480 in 321 becomes 321 by 240, and (321 - 240) / 2 puts
    // the top at 40. An overhang truncates toward zero, so (321 - 640) / 2 is -159. Zoom moves
    // opposite sides of a centred picture equally: height 51 at 150 gains 25, 12 on each side,
    // hence 75 and not 76.
    const GeometryCase cases[] = {
        {"landscape shrinks", 640, 480, 321, 321, usual, Rect(0, 40, 321, 280)},
        {"portrait shrinks", 480, 640, 321, 321, usual, Rect(40, 0, 280, 321)},
        {"square shrinks", 1000, 1000, 321, 321, usual, Rect(0, 0, 321, 321)},
        {"thin strip", 3000, 100, 321, 321, usual, Rect(0, 155, 321, 165)},
        {"small is not enlarged", 100, 50, 321, 321, usual, Rect(110, 135, 210, 185)},
        {"zoom 200 grows on both sides", 100, 50, 321, 321, With(true, true, false, 200, 200),
         Rect(60, 110, 260, 210)},
        {"zoom 150 on odd sizes", 101, 51, 321, 321, With(true, true, false, 150, 150),
         Rect(85, 123, 236, 198)},
        {"not centred keeps the natural size", 640, 480, 321, 321, With(false, true, false),
         Rect(0, 0, 640, 480)},
        {"stretch fills", 100, 50, 321, 321, With(true, true, true), Rect(0, 0, 321, 321)},
        {"stretch fills a large one", 640, 480, 321, 321, With(true, true, true), Rect(0, 0, 321, 321)},
        {"full screen", 1920, 1080, 1900, 1060, usual, Rect(8, 0, 1892, 1060)},
        {"empty picture", 0, 0, 321, 321, usual, Rect(160, 160, 160, 160)},
        {"not proportional keeps a large one whole", 640, 480, 321, 321, With(true, false, false),
         Rect(-159, -79, 481, 401)},
        {"zoom without centre grows right and down", 100, 50, 321, 321, With(false, true, false, 150, 120),
         Rect(0, 0, 150, 60)},
        {"zoom below 100 shrinks", 100, 50, 321, 321, With(true, true, false, 50, 50),
         Rect(135, 147, 185, 173)},
        {"a picture of zero height fills", 50, 0, 20, 20, usual, Rect(0, 0, 20, 20)},
    };
    // The row's text is printed with a mismatch, and the remaining rows still run.
    for (const GeometryCase& c : cases)
        EXPECT_EQ(PictureViewDestRect(c.pw, c.ph, c.cw, c.ch, c.options), c.expected) << c.what;
}

} // namespace
} // namespace corvelane
