// Centring a rectangle in a reference and keeping a window on the screen.

#include <gtest/gtest.h>

#include "controls/centre_geometry.h"
#include "controls/picture_view_geometry.h"

namespace corvelane {
namespace {

TEST(CentreOffset, HalvesTheDifferenceTruncatingTowardZero) {
    struct Case {
        TRect reference, bounds;
        TPoint expected;
    } cases[] = {
        {Rect(0, 0, 754, 554), Bounds(3, 4, 738, 538), {8, 8}},
        {Rect(0, 0, 754, 554), Bounds(0, 0, 739, 539), {7, 7}},
        {Rect(0, 0, 1920, 1080), Bounds(8, 8, 1900, 1060), {10, 10}},
        // Larger than the reference: -1.5 truncates to -1, not -2.
        {Rect(0, 0, 100, 100), Bounds(0, 0, 103, 100), {-1, 0}},
        // Only the reference's size counts, not where it lies.
        {Rect(200, 300, 600, 500), Bounds(0, 0, 100, 50), {150, 75}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentreOffset(c.reference, c.bounds), c.expected)
            << c.bounds.Width() << " x " << c.bounds.Height() << " in " << c.reference.Width() << " x "
            << c.reference.Height();
    }
}

TEST(KeepOnScreen, ClampsRightAndBottomFirstThenLeftAndTop) {
    struct Case {
        TPoint at;
        int width, height;
        TPoint expected;
    } cases[] = {
        {{100, 100}, 300, 200, {100, 100}}, // inside
        {{900, 700}, 300, 200, {724, 568}}, // past the right and bottom edges
        {{-50, -20}, 300, 200, {0, 0}},     // left of and above the screen
        {{-200, 10}, 1100, 900, {0, 0}},    // wider and taller than the screen
        {{500, 100}, 1100, 200, {0, 100}},  // wider: right clamp gives -76, then 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepOnScreen(c.at, c.width, c.height, 1024, 768), c.expected) << c.at.X << ", " << c.at.Y;
}

// The zoom window on a 1920 x 1080 screen: its picture view, 20 pixels
// narrower and lower than the screen, centred at (10, 10), shrinks a large
// picture to fit and shows a small one at its natural size in the middle.
TEST(ZoomGeometry, PictureViewAndPicturesOnAFullHdScreen) {
    const TRect screen = Rect(0, 0, 1920, 1080);
    const TRect view = Bounds(8, 8, 1920 - 20, 1080 - 20);
    EXPECT_EQ(CentreOffset(screen, view), (TPoint{10, 10}));
    TPictureViewOptions options;
    options.Center = true;
    options.Proportional = true;
    EXPECT_EQ(PictureViewDestRect(4000, 3000, 1900, 1060, options), Rect(243, 0, 1656, 1060));
    EXPECT_EQ(PictureViewDestRect(640, 480, 1900, 1060, options), Rect(630, 290, 1270, 770));
}

} // namespace
} // namespace corvelane
