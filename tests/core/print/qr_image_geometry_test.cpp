// Where the report's picture control puts a picture on the A4 page.

#include <gtest/gtest.h>

#include "print/qr_image_geometry.h"

namespace corvelane {
namespace {

// The report's picture control: 20.37 mm from the left and top of the page,
// 169.33 x 254 mm, 640 x 960 screen pixels.
const TQRControlBounds kQRImage1{203.7292, 203.7292, 1693.3333, 2540.0, 640, 960};
const TPrinterScale k600Dpi = TPrinterScale::FromDotsPerInch(600, 600);

TEST(QRImageGeometryTest, PlacesEachPictureAsOnTheScreenOrScaledToTheFrame) {
    using Kind = TQRImagePlacement::Kind;
    struct Case {
        const char* name;
        int pw, ph;
        bool stretch, center;
        Kind kind;
        TRect picture; // 600 dpi: 23.622 pixels a millimetre
    };
    const Case cases[] = {
        // 169.33 x 127 mm with 63.5 mm above and below.
        {"640 x 480 at its screen size, centred",
         640,
         480,
         true,
         true,
         Kind::ScreenSize,
         {481, 1981, 4481, 4981}},
        // Larger than 640 x 960: the frame's width, 127 mm high, centred.
        {"4000 x 3000 scaled to the frame's width",
         4000,
         3000,
         true,
         true,
         Kind::Stretched,
         {481, 1981, 4481, 4981}},
        // 63.5 mm wide and the frame's 254 mm high, centred across.
        {"500 x 2000 scaled to the frame's height",
         500,
         2000,
         true,
         true,
         Kind::Stretched,
         {1731, 481, 3231, 6481}},
        // 84.67 x 63.5 mm, not enlarged.
        {"320 x 240 at its screen size", 320, 240, true, true, Kind::ScreenSize, {1481, 2731, 3481, 4231}},
        {"320 x 240 not centred", 320, 240, true, false, Kind::ScreenSize, {481, 481, 2481, 1981}},
        // Wider than the frame without Stretch: 4019 pixels, moved left by
        // -19 div 2 = -9 (the division truncates toward zero).
        {"643 x 480 without stretch", 643, 480, false, true, Kind::ScreenSize, {472, 1981, 4491, 4981}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TQRImagePlacement p =
            PlaceQRImage(kQRImage1, k600Dpi, 0, 0, false, c.pw, c.ph, c.stretch, c.center, 96);
        EXPECT_EQ(p.frame, Rect(481, 481, 4481, 6481));
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.picture, c.picture);
    }
}

TEST(QRImageGeometryTest, NoPictureFillsTheFrameAndOffsetsMoveIt) {
    const TQRImagePlacement p = PlaceQRImage(kQRImage1, k600Dpi, 100, 200, true, 0, 0, true, true, 96);
    EXPECT_EQ(p.kind, TQRImagePlacement::Kind::Fill);
    // (203.7292 + 100) x 2.3622 = 717.47; (203.7292 + 200) x 2.3622 = 953.69.
    EXPECT_EQ(p.frame, Rect(717, 954, 4717, 6954));
    EXPECT_EQ(p.picture, p.frame);
}

TEST(QRImageGeometryTest, FitRectKeepsTheAspectRatioInsideTheRectangle) {
    const TRect f = Rect(10, 20, 110, 220); // 100 x 200
    EXPECT_EQ(FitRect(f, 0, 50), f);
    EXPECT_EQ(FitRect(f, 50, -1), f);
    EXPECT_EQ(FitRect(f, 300, 100), Rect(10, 103, 110, 136)); // 33 high, (200 - 33) / 2 = 83.5 -> 83
    EXPECT_EQ(FitRect(f, 100, 600), Rect(43, 20, 76, 220));   // 33 wide
    EXPECT_EQ(FitRect(f, 1, 2), f);                           // equal ratios
}

TEST(QRImageGeometryTest, ConvertsTenthsOfAMillimetreRoundingHalfToEven) {
    const TPrinterScale unit{0.5, 1.5};
    EXPECT_EQ(unit.XPos(5), 2); // 2.5 -> 2
    EXPECT_EQ(unit.XPos(7), 4); // 3.5 -> 4
    EXPECT_EQ(unit.YPos(3), 4); // 4.5 -> 4
    EXPECT_EQ(unit.YPos(2970), 4455);
}

} // namespace
} // namespace corvelane
